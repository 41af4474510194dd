#!/usr/bin/env bash
# The house rules that lint adds refuse their examples: a system call outside rtl/ in product code and an
# include that climbs a folder; the run-time layer, tests, members named like calls and comments pass.
set -euo pipefail
rules="$(cd "$(dirname "$0")/.." && pwd)/house-rules.sh"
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
echo "house rules refuse their examples"
