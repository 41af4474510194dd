#!/usr/bin/env bash
# The house rules that lint adds refuse their examples: a system call outside rtl/ in product code and an
# include that climbs a folder; the run-time layer, tests, members named like calls and comments pass. The
# symbols rule is shown objects that the C++ compiler given (default c++) makes of small sources.
# Usage: house-rules-test.sh [compiler]
set -euo pipefail
rules="$(cd "$(dirname "$0")/.." && pwd)/house-rules.sh"
compiler=${1:-c++}
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/installer/tests" "$tree/rtl" "$tree/gui" "$tree/engine/filters"
cat > "$tree/installer/Bad.cpp" <<'CPP'
#include <unistd.h>

#include "KSFiles.h"

int Pid() { return ::getpid(); }
void Wait() { nanosleep(nullptr, nullptr); }
const char* Home() { return std::getenv("HOME"); }
int Open(const char* name) { return ::open(name, 0); }
CPP
printf '#include "../core/KSMain.h"\n' > "$tree/engine/filters/Climbs.cpp"
printf '#include <unistd.h>\nint Pid() { return ::getpid(); }\n' > "$tree/rtl/Allowed.cpp"
cp "$tree/rtl/Allowed.cpp" "$tree/installer/tests/AllowedTest.cpp"
cat > "$tree/gui/Fine.cpp" <<'CPP'
#include <sys/types.h>

// ::getpid() is named in a comment only.
void TForm::Finish() {
  close();
  file.open(QIODevice::ReadOnly);
  QFile::remove(name);
  ksrtl::SleepMilliseconds(10);
}
CPP
expected="engine/filters/Climbs.cpp:1: include climbs a folder: #include \"../core/KSMain.h\"
installer/Bad.cpp:1: system call outside rtl/: #include <unistd.h>
installer/Bad.cpp:5: system call outside rtl/: int Pid() { return ::getpid(); }
installer/Bad.cpp:6: system call outside rtl/: void Wait() { nanosleep(nullptr, nullptr); }
installer/Bad.cpp:7: system call outside rtl/: const char* Home() { return std::getenv(\"HOME\"); }
installer/Bad.cpp:8: system call outside rtl/: int Open(const char* name) { return ::open(name, 0); }"
set +e
found=$(bash "$rules" --root "$tree" engine/filters/Climbs.cpp installer/Bad.cpp rtl/Allowed.cpp \
  installer/tests/AllowedTest.cpp gui/Fine.cpp)
status=$?
set -e
if [ "$status" -ne 1 ] || [ "$found" != "$expected" ]; then
  echo "house rules answered $status with:"
  echo "$found"
  echo "expected 1 with:"
  echo "$expected"
  exit 1
fi
bash "$rules" --root "$tree" rtl/Allowed.cpp gui/Fine.cpp installer/tests/AllowedTest.cpp

# The objects: what the text cannot see (an unqualified call, the C++ library's own calls) is refused in
# product code; threads, locks, members named like calls and the standard streams pass, and so does any call
# in the run-time layer or a test. An object the build did not make is said, not passed over.
cat > "$tree/engine/filters/Unseen.cpp" <<'CPP'
#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include <unistd.h>

void Put(int fd) {
  write(fd, "x", 1);
  close(fd);
}
void Nap() { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }
bool Here() { return std::filesystem::exists("x"); }
unsigned Seed() { return std::random_device{}(); }
long Ticks() { return std::chrono::steady_clock::now().time_since_epoch().count(); }
CPP
cat > "$tree/gui/Clean.cpp" <<'CPP'
#include <cstdio>
#include <mutex>
#include <thread>

struct TForm {
  void close();
  void write(int);
};
std::mutex Lock;
void Finish(TForm& form) {
  std::thread worker([&form] {
    const std::lock_guard<std::mutex> guard(Lock);
    form.close();
    form.write(1);
  });
  worker.join();
  std::fprintf(stderr, "closed\n");
}
CPP
cp "$tree/engine/filters/Unseen.cpp" "$tree/rtl/AllowedToo.cpp"
mkdir -p "$tree/build"
{
  echo "["
  for source in engine/filters/Unseen.cpp gui/Clean.cpp rtl/AllowedToo.cpp engine/NeverBuilt.cpp; do
    object=objects/${source%.cpp}.o
    if [ "$source" != engine/NeverBuilt.cpp ]; then
      mkdir -p "$(dirname "$tree/build/$object")"
      "$compiler" -std=c++20 -O2 -o "$tree/build/$object" -c "$tree/$source"
    fi
    printf '{\n  "directory": "%s",\n  "command": "%s -O2 -o %s -c %s",\n  "file": "%s"\n},\n' \
      "$tree/build" "$compiler" "$object" "$tree/$source" "$tree/$source"
  done
  printf '{\n  "directory": "%s",\n  "command": "%s -o objects/test.o -c %s",\n  "file": "%s"\n}\n]\n' \
    "$tree/build" "$compiler" "$tree/installer/tests/AllowedTest.cpp" "$tree/installer/tests/AllowedTest.cpp"
} > "$tree/build/compile_commands.json"
set +e
found=$(bash "$rules" --root "$tree" --build "$tree/build" --rule symbols)
status=$?
set -e
expected_lines=(
  "engine/NeverBuilt.cpp: not built, so not checked: $tree/build/objects/engine/NeverBuilt.o"
  "engine/filters/Unseen.cpp: system call outside rtl/: close"
  "engine/filters/Unseen.cpp: system call outside rtl/: nanosleep"
  "engine/filters/Unseen.cpp: system call outside rtl/: std::chrono::_V2::steady_clock::now()"
  "engine/filters/Unseen.cpp: system call outside rtl/: std::filesystem::status("
  "engine/filters/Unseen.cpp: system call outside rtl/: std::random_device::_M_getval()"
  "engine/filters/Unseen.cpp: system call outside rtl/: write"
)
missing=""
for line in "${expected_lines[@]}"; do
  grep -qF -- "$line" <<< "$found" || missing+="  $line"$'\n'
done
unexpected=$(grep -vE '^engine/(filters/Unseen|NeverBuilt)\.cpp: ' <<< "$found" || true)
if [ "$status" -ne 1 ] || [ -n "$missing" ] || [ -n "$unexpected" ]; then
  echo "symbols rule answered $status with:"
  echo "$found"
  [ -z "$missing" ] || printf 'missing:\n%s' "$missing"
  [ -z "$unexpected" ] || printf 'not expected:\n%s\n' "$unexpected"
  exit 1
fi
objects=$(bash "$rules" --root "$tree" --build "$tree/build" --objects engine/filters/Unseen.cpp gui/Clean.cpp)
if [ "$objects" != $'objects/engine/filters/Unseen.o\nobjects/gui/Clean.o' ]; then
  echo "objects of the named sources: $objects"
  exit 1
fi
bash "$rules" --root "$tree" --build "$tree/build" --rule symbols gui/Clean.cpp rtl/AllowedToo.cpp \
  installer/tests/AllowedTest.cpp
echo "house rules refuse their examples"
