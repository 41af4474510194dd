// ZLPack: writes, lists and extracts packages from the command line, for the build's packaging step and
// for tests. One command per run; exit code 0 on success, 1 on an error, 2 on a wrong command line.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "KSClock.h"
#include "KSFiles.h"
#include "KSFolderList.h"
#include "KSStopCleanup.h"
#include "KSStreams.h"
#include "KSText.h"
#include "QDCompZLBPackage.h"

using namespace ksrtl;

namespace {

// Each command is turned into calls on one TZLibPackage: ParseOptions collects the options,
// Configure applies them before the package is opened, and StoreFile adds each file and carries
// its execute bit into the entry. Failures travel as exceptions up to main. A usage error ends
// with exit code 2 and this text on stderr; any other std::exception ends with code 1 and its
// message converted to UTF-8. append does not rebuild a package: it opens the package read-only
// only to learn where the package's own bytes begin, then copies raw bytes into an atomic output
// file.
const char* const Usage =
    "usage: ZLPack <command> ...\n"
    "  create <package>                      write an empty package\n"
    "  add <package> [options] <file>...     add files (the package is created when missing)\n"
    "  update <package> [options] <file>...  add or replace files\n"
    "  pack <package> [options] <folder>     write a new package of every file below folder,\n"
    "                                        stored relative to it\n"
    "  delete <package> <name>...            delete entries\n"
    "  list <package>                        list the entries\n"
    "  extract <package> [--flat] <name> <folder>\n"
    "  extract-all <package> [--flat] <folder>\n"
    "  append <program> <package> <output>   write program and package as one file\n"
    "options: --relative-to <folder>  stored paths relative to folder\n"
    "         --level none|fastest|default|maximum (default maximum)\n"
    "         --no-paths              store file names only\n";

// Thrown by Run, ParseOptions and every command's argument check, always before a package is
// opened or created, so a wrong command line changes no file.
KS_DECLARE_EXCEPTION(EUsage, Exception);

// Messages are Windows-1252, the terminal UTF-8.
std::string ToUtf8(const std::string& text) {
  // Bytes below 0x80 stay as they are, 0x80 to 0x9F are looked up here by c - 0x80, and 0xA0 to
  // 0xFF are used as the code point of the same value; no entry is above 0xFFFF, so at most three
  // UTF-8 bytes are needed.
  static const uint16_t high[32] = {0x20AC, 0x81,   0x201A, 0x192,  0x201E, 0x2026, 0x2020, 0x2021,
                                    0x2C6,  0x2030, 0x160,  0x2039, 0x152,  0x8D,   0x17D,  0x8F,
                                    0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                    0x2DC,  0x2122, 0x161,  0x203A, 0x153,  0x9D,   0x17E,  0x178};
  std::string out;
  for (const char ch : text) {
    // The cast to unsigned char keeps bytes from 0x80 on positive, so they index the table and
    // compare correctly instead of turning negative.
    const auto c = static_cast<unsigned char>(ch);
    const uint32_t u = c < 0x80 ? c : (c < 0xA0 ? high[c - 0x80] : c);
    if (u < 0x80) {
      out.push_back(static_cast<char>(u));
    } else if (u < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (u >> 6)));
      out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xE0 | (u >> 12)));
      out.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
    }
  }
  return out;
}

// Filled by ParseOptions; Rest keeps the arguments that are not options in their command line
// order, and Flat becomes extraction without paths in Configure.
struct TOptions {
  std::string RelativeTo;
  TFileCompressionLevel Level = fcMaximum;
  bool SavePaths = true;
  bool Flat = false;
  std::vector<std::string> Rest;
};

// Options may stand anywhere from index from on, mixed with names, and a repeated option's last
// value wins. "--" ends option parsing, so names beginning with '-' can follow it, while a lone
// "-" counts as a name. Example: {"add","p","--level","fastest","a","--","-b"} from 2 gives Level
// fcFastest and Rest {"a","-b"}.
TOptions ParseOptions(const std::vector<std::string>& args, size_t from) {
  TOptions o;
  for (size_t i = from; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--relative-to" || a == "--level") {
      if (i + 1 >= args.size()) throw EUsage(a + " needs a value");
      // The value is consumed here, so "--relative-to --flat" takes "--flat" as the folder rather
      // than as an option.
      const std::string& v = args[++i];
      if (a == "--relative-to") {
        o.RelativeTo = v;
      } else if (v == "none") {
        o.Level = fcNone;
      } else if (v == "fastest") {
        o.Level = fcFastest;
      } else if (v == "default") {
        o.Level = fcDefault;
      } else if (v == "maximum") {
        o.Level = fcMaximum;
      } else {
        throw EUsage("unknown level " + v);
      }
    } else if (a == "--no-paths") {
      o.SavePaths = false;
    } else if (a == "--flat") {
      o.Flat = true;
    } else if (a == "--") {
      o.Rest.insert(o.Rest.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
      break;
    } else if (a.size() > 1 && a[0] == '-') {
      throw EUsage("unknown option " + a);
    } else {
      o.Rest.push_back(a);
    }
  }
  return o;
}

// Called in add, update, pack and the extract commands, each time before the package is opened or
// created.
void Configure(TZLibPackage& package, const TOptions& o) {
  package.SetCompressionLevel(o.Level);
  package.SetSavePaths(o.SavePaths);
  package.SetSavePathsRelativeTo(o.RelativeTo);
  package.SetExtractWithPaths(!o.Flat);
}

// Adds or replaces one file; a file with an execute bit is marked so that it extracts executable.
void StoreFile(TZLibPackage& package, const std::string& path, bool update) {
  // A missing path, a folder or a device is rejected before any stream is opened, with the same
  // message.
  TFileStatus st;
  if (!GetFileStatus(path, st) || !st.IsRegular)
    throw EFOpenError("Cannot open file \"" + path + "\". Not a regular file");
  TFileStream source(path, fmOpenRead | fmShareDenyWrite);
  const int32_t index = update ? package.UpdateFile(path, source) : package.AddFile(path, source);
  // 0111 covers the owner, group and other execute bits; any one of them (e.g. mode 0744) sets
  // faExecutable on the entry whose index AddFile or UpdateFile returned.
  if ((st.Mode & 0111) != 0) {
    TFileInfo& entry = package.Files(index);
    entry.SetAttributes(entry.GetAttributes() | faExecutable);
  }
}

// Exactly the command and one package: options are not parsed here.
int CommandCreate(const std::vector<std::string>& args) {
  if (args.size() != 2) throw EUsage("create takes one package");
  TZLibPackage package;
  package.CreateNew(args[1]);
  return 0;
}

// update replaces by stored name through UpdateFile, add always calls AddFile; files go in in
// command line order, and the first one that fails ends the command with its exception.
int CommandAdd(const std::vector<std::string>& args, bool update) {
  if (args.size() < 2) throw EUsage("no package");
  const TOptions o = ParseOptions(args, 2);
  if (o.Rest.empty()) throw EUsage("no files");
  TZLibPackage package;
  Configure(package, o);
  package.Open(args[1], true);
  for (const std::string& file : o.Rest) StoreFile(package, file, update);
  package.Close();
  return 0;
}

int CommandPack(const std::vector<std::string>& args) {
  if (args.size() < 2) throw EUsage("no package");
  TOptions o = ParseOptions(args, 2);
  if (o.Rest.size() != 1) throw EUsage("pack takes one folder");
  // The folder is made absolute so that the default RelativeTo and the package path removed below
  // are compared as absolute strings.
  const std::string folder = AbsolutePath(o.Rest[0]);
  if (!DirectoryExists(folder)) throw EFOpenError("Cannot open folder \"" + o.Rest[0] + "\". Not a folder");
  std::vector<std::string> files = ListFilesBelow(folder);
  // Writing the package into the folder it packs must not pack itself.
  const std::string own = AbsolutePath(args[1]);
  // Only an exact string match with the absolute package path is dropped.
  files.erase(std::remove(files.begin(), files.end(), own), files.end());
  // An explicit --relative-to wins; otherwise names are stored relative to the packed folder, so
  // folder/sub/a.txt is stored as sub/a.txt.
  if (o.RelativeTo.empty()) o.RelativeTo = folder;
  TZLibPackage package;
  Configure(package, o);
  package.CreateNew(args[1]);
  package.Open(args[1], false);
  for (const std::string& file : files) StoreFile(package, file, false);
  package.Close();
  return 0;
}

// Names are taken literally, without option parsing, so a name beginning with '-' needs no "--".
int CommandDelete(const std::vector<std::string>& args) {
  if (args.size() < 3) throw EUsage("delete takes a package and names");
  TZLibPackage package;
  package.Open(args[1], false);
  for (size_t i = 2; i < args.size(); ++i) package.DeleteFile(args[i]);
  package.Close();
  return 0;
}

int CommandList(const std::vector<std::string>& args) {
  if (args.size() != 2) throw EUsage("list takes one package");
  TZLibPackage package;
  package.SetOpenReadOnly(true);
  package.Open(args[1], false);
  // Tab-separated: one header line, then one line per entry, attributes as eight hexadecimal
  // digits and times as yyyy-mm-dd hh:nn:ss.
  std::printf("Offset\tStoredSize\tCompressed\tSize\tAttributes\tLastWriteTime\tName\n");
  for (int32_t i = 0; i < package.FileCount(); ++i) {
    const TFileInfo& e = package.Files(i);
    std::printf("%" PRIu32 "\t%" PRId32 "\t%d\t%" PRIu32 "\t%08" PRIX32 "\t%s\t%s\n", e.GetOffset(), e.GetStoredSize(),
                e.GetCompressed() ? 1 : 0, e.GetSize(), e.GetAttributes(),
                FormatDateTime("yyyy-mm-dd hh:nn:ss", e.GetLastWriteTime()).c_str(), e.GetStoredName().c_str());
  }
  package.Close();
  return 0;
}

int CommandExtract(const std::vector<std::string>& args, bool all) {
  if (args.size() < 2) throw EUsage("no package");
  const TOptions o = ParseOptions(args, 2);
  // extract needs a name and a folder, extract-all only a folder; in both the folder is the last
  // remaining argument, taken as target below.
  if (o.Rest.size() != (all ? 1u : 2u))
    throw EUsage(all ? "extract-all takes a folder" : "extract takes a name and a folder");
  TZLibPackage package;
  Configure(package, o);
  package.SetOpenReadOnly(true);
  package.Open(args[1], false);
  const std::string& target = o.Rest.back();
  if (all) {
    std::vector<std::string> names;
    names.reserve(static_cast<std::size_t>(package.FileCount()));
    // All stored names are gathered first, then each is extracted by name in the same way as the
    // single-file form.
    for (int32_t i = 0; i < package.FileCount(); ++i) names.push_back(package.Files(i).GetStoredName());
    for (const std::string& name : names) package.ExtractFile(name, target);
  } else {
    package.ExtractFile(o.Rest[0], target);
  }
  package.Close();
  return 0;
}

int CommandAppend(const std::vector<std::string>& args) {
  if (args.size() != 4) throw EUsage("append takes a program, a package and an output file");
  // The package may itself stand behind a program: only its own bytes are taken.
  uint32_t base = 0;
  {
    TZLibPackage check;
    check.SetOpenReadOnly(true);
    check.Open(args[2], false);
    // A package that already stands behind a program reports a nonzero base offset; only the bytes
    // from there on are copied, so appending to a combined file drops the earlier program.
    base = check.GetBaseOffset();
    check.Close();
  }
  TFileStream program(args[1], fmOpenRead | fmShareDenyWrite);
  TFileStream package(args[2], fmOpenRead | fmShareDenyWrite);
  const int64_t programSize = program.GetSize();
  const int64_t packageSize = package.GetSize() - base;
  // The program's size must fit the 4-byte field written below, so a larger program is refused
  // before the output file is created.
  if (programSize > static_cast<int64_t>(UINT32_MAX))
    throw EZLibPackage("Das Programm ist zu gro\337 f\374r ein angeh\344ngtes Package");
  TFileStatus st;
  if (!GetFileStatus(args[1], st)) throw EFOpenError("Cannot open file \"" + args[1] + "\".");
  // A new file beside the output with the program's mode, renamed over it when complete.
  TAtomicFile out(args[3], 0600, false);
  out.SetMode(st.Mode & 0777);
  // One 64 KiB buffer serves every copy; the lambda moves count bytes in chunks of at most 65536.
  std::string buffer(1 << 16, '\0');
  auto copy = [&](TStream& from, int64_t count) {
    while (count > 0) {
      const int64_t n = std::min<int64_t>(count, static_cast<int64_t>(buffer.size()));
      from.ReadBuffer(buffer.data(), n);
      out.Write(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
      count -= n;
    }
  };
  program.SetPosition(0);
  copy(program, programSize);
  package.SetPosition(base);
  // All package bytes except its last eight are copied unchanged; of those eight, the first four
  // are replaced by the program's size and the last four are copied from the end of the package.
  copy(package, packageSize - 8);
  // Example: a program of 70000 bytes (0x11170) gives the field bytes 0x70 0x11 0x01 0x00, least
  // significant first, and that is also the offset at which the package's bytes begin in the
  // output.
  const auto b = static_cast<uint32_t>(programSize);
  const char field[4] = {static_cast<char>(b & 0xFF), static_cast<char>((b >> 8) & 0xFF),
                         static_cast<char>((b >> 16) & 0xFF), static_cast<char>(b >> 24)};
  out.Write(std::string_view(field, 4));
  package.SetPosition(package.GetSize() - 4);
  copy(package, 4);
  out.Commit();
  return 0;
}

// args[0] is the command and each command reads its operands from index 1, so the command word
// counts in their size checks: create needs exactly 2 entries.
int Run(const std::vector<std::string>& args) {
  if (args.empty()) throw EUsage("no command");
  const std::string& command = args[0];
  if (command == "create") return CommandCreate(args);
  if (command == "add") return CommandAdd(args, false);
  if (command == "update") return CommandAdd(args, true);
  if (command == "pack") return CommandPack(args);
  if (command == "delete") return CommandDelete(args);
  if (command == "list") return CommandList(args);
  if (command == "extract") return CommandExtract(args, false);
  if (command == "extract-all") return CommandExtract(args, true);
  if (command == "append") return CommandAppend(args);
  // Help goes to stdout with exit code 0, unlike the usage text printed after an error.
  if (command == "--help" || command == "-h" || command == "help") {
    std::fputs(Usage, stdout);
    return 0;
  }
  throw EUsage("unknown command " + command);
}

}  // namespace

int main(int argc, char** argv) {
  // Stopped in the middle of a file, it leaves no partial file behind.
  ksrtl::RemoveFilesOnStop();
  // argv[0] is skipped, so args begins with the command.
  const std::vector<std::string> args(argv + 1, argv + argc);
  try {
    return Run(args);
  } catch (const EUsage& e) {
    std::fprintf(stderr, "ZLPack: %s\n%s", e.what(), Usage);
    return 2;
  } catch (const std::exception& e) {
    // Only the message goes through ToUtf8; ExceptionClassName supplies the type's name.
    std::fprintf(stderr, "ZLPack: %s: %s\n", ExceptionClassName(e).c_str(), ToUtf8(e.what()).c_str());
    return 1;
  }
}
