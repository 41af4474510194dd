/*
 * Tests wildcard matching, the escaped text form, mail detection, small string helpers,
 * command-line splitting and the file helpers. The UtilsFiles fixture gives each test a scratch
 * folder and writes files with a chosen mode. Bytes, Mz and Pe build minimal executable headers,
 * so GetFileInfo can be probed without real programs.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "KSFiles.h"
#include "KSTestSupport.h"
#include "Utils.h"

namespace {

// Scratch is declared before Dir because Dir is built from Scratch.Path() during construction. Dir
// ends in '/' so names can be appended directly.
struct UtilsFiles : testing::Test {
  std::string Put(const std::string& name, const std::string& content, mode_t mode = 0644) {
    const std::string path = Dir + name;
    ksrtl::ForceDirectories(ksrtl::ExtractFilePath(path));
    ksrtl::WriteWholeFile(path, content);
    ::chmod(path.c_str(), mode);
    return path;
  }
  std::string Get(const std::string& name) {
    std::string s;
    EXPECT_TRUE(ksrtl::TryReadWholeFile(Dir + name, s)) << name;
    return s;
  }
  kstest::TScratchDir Scratch;
  std::string Dir = Scratch.Path().string() + "/";
};

// Returns size zero bytes with each text written over its offset. A text reaching past size would
// lengthen the buffer.
std::string Bytes(std::initializer_list<std::pair<std::size_t, std::string>> parts, std::size_t size) {
  std::string r(size, '\0');
  for (const auto& [at, text] : parts) r.replace(at, text.size(), text);
  return r;
}

// A DOS header whose e_lfanew points at 0x80, followed by the given new-header bytes.
std::string Mz(const std::string& newHeader) {
  // The 32-bit little-endian offset at 0x3C is 0x80, and the header is exactly 0x80 bytes long, so
  // the new header starts where that offset points.
  std::string r = Bytes({{0, "MZ"}, {0x3C, std::string("\x80\0\0\0", 4)}}, 0x80);
  return r + newHeader;
}

std::string Pe(uint16_t subsystem) {
  // 0x5C is where the PE subsystem field sits: 4 signature bytes, plus the 20-byte file header,
  // plus 68 bytes into the optional header.
  std::string h = Bytes({{0, std::string("PE\0\0", 4)}}, 0x100);
  h[0x5C] = static_cast<char>(subsystem & 0xFF);
  h[0x5D] = static_cast<char>(subsystem >> 8);
  return Mz(h);
}

}  // namespace

// A '*' followed by another mask character skips to the first occurrence of that character, taken
// literally even if it is '?' or '*', and is never retried. A final '*' takes the rest. So for
// "aab" against "*ab", the '*' stops at the first 'a', then needs a 'b' where the second 'a'
// stands, and fails.
TEST(UtilsMatch, WildcardsNeverBacktrack) {
  struct Case {
    const char* text;
    const char* mask;
    bool match;
  } cases[] = {
      {"abc", "a?c", true},
      {"abc", "*c", true},
      {"abc", "*b*", true},
      {"abc", "ab", false},
      {"ab", "abc", false},
      {"", "*", true},
      {"", "**", true},
      {"", "", true},
      {"", "a", false},
      {"a", "", false},
      {"aab", "*ab", false},
      {"abcabd", "*abd", false},
      {"a.zip.zip", "*.zip", false},
      {"a.zip", "*.zip", true},
      {"ab", "ab*", true},
      {"ab", "ab**", true},
      {"abc", "*?", false},
      {"ab?", "*?", true},
      {"abc", "**", false},
      {"a*c", "**c", true},
      {"abcx", "*c", false},
      {"abc", "ABC", false},
      {"x.exe", "*.exe*", true},
      {"a", "?", true},
      {"", "?", false},
      {"abc", "a*", true},
  };
  for (const auto& c : cases) EXPECT_EQ(MatchStr(c.text, c.mask), c.match) << c.text << " ~ " << c.mask;
}

// MatchText folds case, 8-bit letters included. MatchTextInvert compares from the end, so the
// mask's '*' comes last there and takes whatever is left.
TEST(UtilsMatch, CaseFoldingAndReversedMatching) {
  EXPECT_TRUE(MatchText("ABC.EXE", "*.exe"));
  EXPECT_TRUE(MatchText("\xC4RGER.TXT", "\xE4rger*"));  // Windows-1252 letters fold too
  EXPECT_FALSE(MatchText("a.zip.zip", "*.zip"));
  EXPECT_TRUE(MatchTextInvert("a.zip.zip", "*.zip"));
  EXPECT_TRUE(MatchTextInvert("A.ZIP.EXE", "*.*.exe"));
  EXPECT_FALSE(MatchTextInvert("a.b.zip", "*.*.exe"));
}

// A CR LF or LF CR pair becomes \n, and a lone CR or LF becomes \m. Backslash and double quote get
// a backslash, and all other bytes stay raw. The result is wrapped in quotes. A single trailing
// break is dropped while a trailing pair is kept, so a CR LF LF ending gives \n, then \m.
TEST(UtilsCText, WritesTheEscapedForm) {
  struct Case {
    std::string text;
    std::string ctext;
  } cases[] = {
      {"a\r\nb", "\"a\\nb\""},
      {"a\n\rb", "\"a\\nb\""},
      {"a\nb", "\"a\\mb\""},
      {"a\rb", "\"a\\mb\""},
      {"a\n\nb", "\"a\\m\\mb\""},
      {"a\r\n\nb", "\"a\\n\\mb\""},
      {"a\n", "\"a\""},  // a lone final break is dropped
      {"a\r", "\"a\""},
      {"a\r\n", "\"a\\n\""},  // a final pair is kept
      {"a\n\n", "\"a\\m\""},
      {"say \"hi\" \\ ok", "\"say \\\"hi\\\" \\\\ ok\""},
      {"", "\"\""},
      {std::string("t\tz\0", 4), std::string("\"t\tz\0\"", 6)},
  };
  for (const auto& c : cases) EXPECT_EQ(TextToCText(c.text), c.ctext) << c.text;
}

// Outer quotes are removed first, only when the text both starts and ends with one; a lone quote
// counts as both. Then \n gives CR LF, \m gives LF, any other escaped character stands for itself,
// and a final lone backslash stays.
TEST(UtilsCText, ReadsTheEscapedForm) {
  struct Case {
    std::string ctext;
    std::string text;
  } cases[] = {
      {"a\\tb", "atb"},     {"\"\"", ""},
      {"\"", ""},           {"ab\\", "ab\\"},
      {"\"ab\\\"", "ab\\"}, {"\"a\\nb\\mc\"", "a\r\nb\nc"},
      {"\\\\\\\"", "\\\""}, {"\"only at start", "\"only at start"},
      {"x\"", "x\""},       {"\\n\\m", "\r\n\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(CTextToText(c.ctext), c.text) << c.ctext;
}

// Only line breaks change in the round trip: LF CR becomes CR LF, a lone CR becomes LF, and a
// single final break is lost.
TEST(UtilsCText, RoundTripNormalisesLineBreaksOnly) {
  struct Case {
    std::string text;
    std::string back;
  } cases[] = {
      {"line1\r\nline2\r\n", "line1\r\nline2\r\n"},
      {"a\n\rb", "a\r\nb"},
      {"a\rb\nc", "a\nb\nc"},
      {"a\n", "a"},
      {"\"quoted\" \\path\\", "\"quoted\" \\path\\"},
      {std::string("\0\xFF\\n", 4), std::string("\0\xFF\\n", 4)},
  };
  for (const auto& c : cases) EXPECT_EQ(CTextToText(TextToCText(c.text)), c.back) << c.text;
}

// A line with a header word such as From:, Subject: or Reply-To:, in any case, must come before
// the first empty line, and that empty line must exist. CR LF, LF CR and a lone CR or LF each end
// a line, so LF CR LF is one line end followed by an empty line.
TEST(UtilsMailTest, NeedsAHeaderWordBeforeTheFirstEmptyLine) {
  struct Case {
    const char* text;
    bool mail;
  } cases[] = {
      {"From: x\r\nSubject: y\r\n\r\nbody", true},
      {"From: x\r\nSubject: y\r\nbody", false},
      {"From: x\r\nSubject: y\r\n", false},  // no empty line reached
      {"\r\nFrom: x\r\n\r\n", false},
      {"Reply-To: x\r\n\r\n", true},
      {"X-A: 1\r\n\r\nFrom: x\r\n\r\n", false},  // the words count only above the first empty line
      {"FROM: X\n\nbody", true},
      {"Subject: y\r\r", true},
      {"Subject: y\n\r\n", true},  // LF CR is one line end, then LF an empty line
      {"Subject: y\r\n\n", true},  // CR LF, then LF: an empty line
      {"Subject: y", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsEmailFile(c.text), c.mail) << c.text;
}

TEST(UtilsStrings, SmallHelpers) {
  // CaseStringOf returns the index of the first entry equal up to ASCII letter case, else -1.
  EXPECT_EQ(CaseStringOf("$file-sp$", {"$FILE$", "$FILE-SP$", "$NAME$"}), 1);
  EXPECT_EQ(CaseStringOf("\xE4", {"\xC4"}), -1);  // ASCII case only
  EXPECT_EQ(CaseStringOf("x", {}), -1);

  EXPECT_EQ(DelChars("aab", "a"), "b");
  EXPECT_EQ(DelChars(std::string("a\0b\r\n", 5), std::string("\0\r\n", 3)), "ab");

  struct {
    int32_t value;
    uint8_t digits;
    const char* text;
  } nulls[] = {{7, 3, "007"}, {1234, 2, "1234"}, {-5, 3, "-005"}, {0, 0, "0"}, {INT_MIN, 12, "-002147483648"}};
  // IntToNullStr zero-pads to the given number of digits after the sign and never cuts a longer
  // number.
  for (const auto& c : nulls) EXPECT_EQ(IntToNullStr(c.value, c.digits), c.text) << c.value;
  EXPECT_EQ(IntToNullStr(1, 255).size(), 255u);

  struct {
    const char* text;
    int32_t value;
  } hex[] = {{"", 0},          {"1F", 31},           {"ff", 255},      {"7FFFFFFF", INT32_MAX},
             {"FFFFFFFF", -1}, {"0000000012", 0x12}, {"123456789", 0}, {"1G", 0},
             {" 1", 0},        {"0x10", 0},          {"-1", 0}};
  // HexToInt gives 0 for any non-hex character, sign or prefix, or for more than eight significant
  // digits; leading zeros do not count. Eight digits wrap into the sign, so FFFFFFFF gives -1.
  for (const auto& c : hex) EXPECT_EQ(HexToInt(c.text), c.value) << c.text;

  EXPECT_EQ(CountChar('a', std::string("aXa\0a", 5)), 2);
  EXPECT_EQ(RepeatChar('-', 3), "---");
  EXPECT_EQ(RepeatChar('-', 0), "");
  EXPECT_EQ(RepeatChar('-', -2), "");
  EXPECT_EQ(InvertString("abc"), "cba");
  // PosLastChar counts from 1 and returns 0 when the character is absent.
  EXPECT_EQ(PosLastChar('/', "a/b/c"), 4);
  EXPECT_EQ(PosLastChar('x', "abc"), 0);

  struct {
    const char* text;
    const char* result;
  } quotes[] = {{"\"a b\"", "a b"}, {"'x'", "x"}, {"\"", ""}, {"'", ""}, {"\"a'", "\"a'"}, {"a\"", "a\""}, {"", ""}};
  // DelQuotes removes a pair only when both ends hold the same quote mark. A quote mark alone
  // gives an empty string.
  for (const auto& c : quotes) EXPECT_EQ(DelQuotes(c.text), c.result) << c.text;
}

TEST(UtilsStrings, OneLineTextsAndLogFields) {
  using std::string_literals::operator""s;
  struct {
    std::string text, oneLine, field;
  } cases[] = {
      {"a\r\nb", "a b", "a b"},
      {"a\n\rb", "a  b", "a  b"},
      {"a\r\n\r\nb", "a  b", "a  b"},
      {"\r\n", " ", " "},
      {"a\tb", "a\tb", "a b"},
      {"a\0b"s, "a\0b"s, "a b"},
      {"\t\0\r\n\t"s, "\t\0 \t"s, "    "},
      {"plain", "plain", "plain"},
      {"", "", ""},
  };
  // MailTextOneLine turns a CR LF pair into one blank and every other CR or LF into a blank, so LF
  // CR gives two. LogLineField does the same and also blanks out tabs and NULs.
  for (const auto& c : cases) {
    EXPECT_EQ(MailTextOneLine(c.text), c.oneLine) << c.text;
    EXPECT_EQ(LogLineField(c.text), c.field) << c.text;
  }
}

// The program ends at the first blank, or, for a line opening with a double quote, at the closing
// quote plus the one character after it. An unclosed quote makes the whole rest the program. The
// arguments are what follows, trimmed at both ends with inner blanks kept.
TEST(UtilsCommandLine, SplitsProgramAndArguments) {
  struct Case {
    const char* line;
    const char* program;
    const char* arguments;
  } cases[] = {
      {"\"/opt/my scanner/scan\" -a  \"$FILE$\" ", "/opt/my scanner/scan", "-a  \"$FILE$\""},
      {"/usr/bin/clamscan", "/usr/bin/clamscan", ""},
      {"scan  -x", "scan", "-x"},
      {" scan", "", "scan"},
      {"", "", ""},
      {"\"\" x", "", "x"},
      {"\"a b\"c d", "a b", "d"},                      // the one character after the closing quote goes with it
      {"\"/opt/a b/scan -x", "/opt/a b/scan -x", ""},  // unclosed quote: the rest is the program
      {"\"", "", ""},
      {"prog\targ", "prog\targ", ""},  // only a blank separates
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ExtractCmdFileName(c.line), c.program) << c.line;
    EXPECT_EQ(ExtractCmdArguments(c.line), c.arguments) << c.line;
  }
}

// The extension decides the check. .exe and .inp, in any case, are probed by their header. .pif,
// .bat and .cmd give 0 whatever their content, and .dll gives -1. Any other file gives 1 only when
// it is executable and starts with an ELF or #! mark. An MZ file that is too short, or points past
// its end, gives 0. A PE header gives 1 for subsystem 3 and 2 otherwise, NE gives 2 and LE gives
// 0.
TEST_F(UtilsFiles, ExecutableKindByTheFirstBytes) {
  struct Case {
    const char* name;
    std::string content;
    mode_t mode;
    int32_t kind;
  } cases[] = {
      {"dos.exe", "MZ", 0644, 0},
      {"short.exe", Bytes({{0, "MZ"}}, 0x30), 0644, 0},
      {"far.exe", Bytes({{0, "MZ"}, {0x3C, "\xFF\xFF\x00\x10"}}, 0x40), 0644, 0},
      {"console.exe", Pe(3), 0644, 1},
      {"gui.exe", Pe(2), 0644, 2},
      {"truncated.exe", Mz(std::string("PE\0\0", 4)), 0644, 2},
      {"win16.EXE", Mz("NE" + std::string(0x40, '\0')), 0644, 2},
      {"dosmz.exe", Mz("LE" + std::string(0x40, '\0')), 0644, 0},
      {"In_00001.inp", Pe(3), 0644, 1},
      {"mail.inp", "MZ\r\nFrom: a\r\n\r\n", 0644, 0},
      {"plain.inp", "From: a\r\n\r\nbody", 0644, -1},
      {"prog.dll", Pe(3), 0644, -1},
      {"x.pif", "anything", 0644, 0},
      {"run.BAT", "@echo off", 0644, 0},
      {"a.cmd", "", 0644, 0},
      {"scanner",
       "\x7F"
       "ELF\x02\x01\x01",
       0755, 1},
      {"script", "#!/bin/sh\nexit 0\n", 0700, 1},
      {"notexec", "#!/bin/sh\n", 0644, -1},
      {"text.txt", "hello", 0755, -1},
      {"empty.exe", "", 0644, -1},
  };
  for (const auto& c : cases) {
    const std::string path = Put(c.name, c.content, c.mode);
    EXPECT_EQ(GetFileInfo(path), c.kind) << c.name;
  }
  EXPECT_EQ(GetFileInfo(Dir + "missing.exe"), -1);
  EXPECT_EQ(GetFileInfo(Dir + "missing.pif"), -1);
  EXPECT_EQ(GetFileInfo(Dir), -1);
  EXPECT_EQ(GetFileInfo(""), -1);
}

TEST_F(UtilsFiles, ProbeLeavesAMailFileAsItWas) {
  const std::string content = Pe(2);
  const std::string path = Put("in_00007.inp", content);
  Put("in_00007.exe", "unrelated");
  const timespec when{1500000000, 0};
  ksrtl::SetFileModTime(path, when);
  struct stat before {};
  ::stat(path.c_str(), &before);

  // Probing keeps the same inode, modification time and bytes, and leaves the .exe with the same
  // base name untouched.
  EXPECT_EQ(GetFileInfo(path), 2);

  struct stat after {};
  ASSERT_EQ(::stat(path.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_sec, when.tv_sec);
  EXPECT_EQ(Get("in_00007.inp"), content);
  EXPECT_EQ(Get("in_00007.exe"), "unrelated");
}

// MoveFile creates the target's folders and replaces an existing target file. It returns false for
// a missing source, an empty path, a folder as the target, or a file standing where the target's
// folder should be. In each of those cases the existing files stay as they were.
TEST_F(UtilsFiles, MoveFileLosesNothing) {
  const std::string src = Put("src.vir", "virus mail");
  EXPECT_TRUE(MoveFile(src, Dir + "new/deep/1.mai"));
  EXPECT_EQ(Get("new/deep/1.mai"), "virus mail");
  EXPECT_FALSE(ksrtl::FileExists(src));

  Put("a", "fresh");
  Put("b", "old");
  EXPECT_TRUE(MoveFile(Dir + "a", Dir + "b"));
  EXPECT_EQ(Get("b"), "fresh");

  EXPECT_FALSE(MoveFile(Dir + "missing", Dir + "b"));
  EXPECT_FALSE(MoveFile("", Dir + "b"));
  EXPECT_FALSE(MoveFile(Dir + "b", ""));
  EXPECT_EQ(Get("b"), "fresh");

  // A target that cannot be replaced keeps both files.
  Put("c", "keep me");
  ::mkdir((Dir + "dir").c_str(), 0700);
  Put("dir/inner", "x");
  EXPECT_FALSE(MoveFile(Dir + "c", Dir + "dir"));
  EXPECT_EQ(Get("c"), "keep me");
  EXPECT_EQ(Get("dir/inner"), "x");
  // A folder in the way of the target's folder.
  EXPECT_FALSE(MoveFile(Dir + "c", Dir + "c/x"));
  EXPECT_EQ(Get("c"), "keep me");
}

// BackupFile moves the file to its .bak, replacing an older one, and does nothing when the file is
// missing. RestoreBackupFile moves the .bak back over the file and does nothing when there is no
// .bak. A name without an extension gets .bak appended.
TEST_F(UtilsFiles, BackupAndRestore) {
  Put("VarnoKestrane.log", "current");
  Put("VarnoKestrane.bak", "older");
  BackupFile(Dir + "VarnoKestrane.log");
  EXPECT_FALSE(ksrtl::FileExists(Dir + "VarnoKestrane.log"));
  EXPECT_EQ(Get("VarnoKestrane.bak"), "current");

  // Nothing to back up: the backup there stays.
  BackupFile(Dir + "VarnoKestrane.log");
  EXPECT_EQ(Get("VarnoKestrane.bak"), "current");

  Put("VarnoKestrane.log", "newer");
  RestoreBackupFile(Dir + "VarnoKestrane.log");
  EXPECT_EQ(Get("VarnoKestrane.log"), "current");
  EXPECT_FALSE(ksrtl::FileExists(Dir + "VarnoKestrane.bak"));
  RestoreBackupFile(Dir + "VarnoKestrane.log");
  EXPECT_EQ(Get("VarnoKestrane.log"), "current");

  Put("noext", "n");
  BackupFile(Dir + "noext");
  EXPECT_EQ(Get("noext.bak"), "n");
}

TEST_F(UtilsFiles, SizesAndSearchRecords) {
  const std::string big = Dir + "big";
  {
    // The file is created read-only, yet this descriptor can still write, because the mode only
    // affects later opens. ftruncate makes a sparse file just over 4 GiB.
    const int fd = ::open(big.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0444);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, (int64_t(1) << 32) + 5), 0);  // the low 32 bits alone would say 5
    ::close(fd);
  }
  // FileGetSize reports the full 64-bit size and gives 0 for a missing path or a folder.
  EXPECT_EQ(FileGetSize(big), (int64_t(1) << 32) + 5);
  EXPECT_EQ(FileGetSize(Dir + "missing"), 0);
  EXPECT_EQ(FileGetSize(Dir), 0);

  ksrtl::SetFileModTime(big, timespec{1234567890, 0});
  // Name holds the file name only and Time the modification seconds. A 0444 file shows faReadOnly,
  // a dot file faHidden, and a folder the faDirectory bit. A missing path leaves every field zero
  // or empty.
  const TSearchRec rec = FileGetInfo(big);
  EXPECT_EQ(rec.Name, "big");
  EXPECT_EQ(rec.Size, (int64_t(1) << 32) + 5);
  EXPECT_EQ(rec.Time, 1234567890);
  EXPECT_EQ(rec.Attr, faReadOnly);

  const TSearchRec dir = FileGetInfo(Dir);
  EXPECT_EQ(dir.Attr & faDirectory, faDirectory);
  EXPECT_EQ(dir.Size, 0);
  Put(".hidden", "h");
  EXPECT_EQ(FileGetInfo(Dir + ".hidden").Attr, faHidden);

  const TSearchRec none = FileGetInfo(Dir + "missing");
  EXPECT_EQ(none.Time, 0);
  EXPECT_EQ(none.Size, 0);
  EXPECT_EQ(none.Attr, 0);
  EXPECT_EQ(none.Name, "");
}

TEST_F(UtilsFiles, TempDirIsPrivate) {
  const char* old = std::getenv("TMPDIR");
  const std::string saved = old ? old : "";
  ::setenv("TMPDIR", Dir.c_str(), 1);
  // TMPDIR is restored before any check runs, so a failing check cannot leave it pointing at the
  // scratch folder.
  const std::string temp = GetTempDir();
  if (old)
    ::setenv("TMPDIR", saved.c_str(), 1);
  else
    ::unsetenv("TMPDIR");
  // GetTempDir adds a folder named from a fixed prefix and the effective user id, created with
  // mode 0700, and ends the path with '/'.
  EXPECT_EQ(temp, Dir + "VarnoKestrane-" + std::to_string(::geteuid()) + "/");
  struct stat st {};
  ASSERT_EQ(::stat(temp.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}
