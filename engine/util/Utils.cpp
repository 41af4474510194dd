#include "Utils.h"

#include <algorithm>
#include <bitset>
#include <cstring>

#include "KSDynLib.h"
#include "KSFiles.h"
#include "KSReadFile.h"
#include "KSText.h"

// ---------------------------------------------------------------------------------------------------
// Text and patterns

bool MatchStr(std::string_view Text, std::string_view Mask) {
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < Text.size()) {
    if (j >= Mask.size()) return false;
    const char m = Mask[j];
    if (m == '*') {
      if (j + 1 == Mask.size()) return true;
      // No backtracking: the first occurrence of the next mask character settles the star, so the scan
      // from i never revisits text and the whole match stays linear.
      const std::size_t found = Text.find(Mask[j + 1], i);
      if (found == std::string_view::npos) return false;
      i = found + 1;
      j += 2;
    } else {
      if (m != '?' && m != Text[i]) return false;
      ++i;
      ++j;
    }
  }
  for (; j < Mask.size(); ++j)
    if (Mask[j] != '*') return false;
  return true;
}

bool MatchText(std::string_view Text, std::string_view Mask) {
  return MatchStr(ksrtl::AnsiLowerCase(Text), ksrtl::AnsiLowerCase(Mask));
}

bool MatchTextInvert(std::string_view Text, std::string_view Mask) {
  return MatchText(InvertString(Text), InvertString(Mask));
}

int32_t CaseStringOf(std::string_view S, const std::vector<std::string>& Strings) {
  for (std::size_t i = 0; i < Strings.size(); ++i)
    if (ksrtl::SameText(S, Strings[i])) return static_cast<int32_t>(i);
  return -1;
}

std::string DelChars(std::string_view S, std::string_view Chars) {
  std::bitset<256> set;
  for (char c : Chars) set.set(static_cast<unsigned char>(c));
  std::string r;
  r.reserve(S.size());
  for (char c : S)
    if (!set.test(static_cast<unsigned char>(c))) r += c;
  return r;
}

std::string IntToNullStr(int32_t Value, uint8_t Digits) {
  // 64 bits so that the lowest Integer has an absolute value.
  const int64_t magnitude = Value < 0 ? -static_cast<int64_t>(Value) : Value;
  std::string digits = std::to_string(magnitude);
  if (digits.size() < Digits) digits.insert(0, Digits - digits.size(), '0');
  return Value < 0 ? "-" + digits : digits;
}

int32_t HexToInt(std::string_view S) noexcept {
  uint32_t value = 0;
  int significant = 0;
  for (char c : S) {
    uint32_t digit;
    if (c >= '0' && c <= '9')
      digit = static_cast<uint32_t>(c - '0');
    else if (c >= 'a' && c <= 'f')
      digit = static_cast<uint32_t>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
      digit = static_cast<uint32_t>(c - 'A' + 10);
    else
      return 0;
    if (significant > 0 || digit != 0) ++significant;
    if (significant > 8) return 0;
    value = (value << 4) | digit;
  }
  return static_cast<int32_t>(value);
}

int32_t CountChar(char C, std::string_view S) noexcept {
  const std::size_t end = S.find('\0');
  if (end != std::string_view::npos) S = S.substr(0, end);
  return static_cast<int32_t>(std::count(S.begin(), S.end(), C));
}

std::string RepeatChar(char C, int32_t N) {
  return N > 0 ? std::string(static_cast<std::size_t>(N), C) : std::string();
}

std::string InvertString(std::string_view S) { return std::string(S.rbegin(), S.rend()); }

int32_t PosLastChar(char C, std::string_view S) noexcept {
  const std::size_t p = S.rfind(C);
  return p == std::string_view::npos ? 0 : static_cast<int32_t>(p + 1);
}

std::string DelQuotes(std::string_view S) {
  if (!S.empty() && (S.front() == '"' || S.front() == '\'') && S.back() == S.front())
    return S.size() == 1 ? std::string() : std::string(S.substr(1, S.size() - 2));
  return std::string(S);
}

std::string TextToCText(std::string_view S) {
  std::string r;
  r.reserve(S.size() + S.size() / 8 + 2);
  r += '"';
  for (std::size_t i = 0; i < S.size(); ++i) {
    const char c = S[i];
    if (c == '"') {
      r += "\\\"";
    } else if (c == '\\') {
      r += "\\\\";
    } else if (c == '\r' || c == '\n') {
      const char other = c == '\r' ? '\n' : '\r';
      if (i + 1 < S.size() && S[i + 1] == other) {
        r += "\\n";
        ++i;
      } else if (i + 1 < S.size()) {
        r += "\\m";
      }
    } else {
      r += c;
    }
  }
  r += '"';
  return r;
}

std::string CTextToText(std::string_view S) {
  if (!S.empty() && S.front() == '"' && S.back() == '"')
    S = S.size() == 1 ? std::string_view() : S.substr(1, S.size() - 2);
  std::string r;
  r.reserve(S.size());
  for (std::size_t i = 0; i < S.size(); ++i) {
    if (S[i] != '\\' || i + 1 == S.size()) {
      r += S[i];
      continue;
    }
    const char next = S[++i];
    if (next == 'n')
      r += "\r\n";
    else if (next == 'm')
      r += '\n';
    else
      r += next;
  }
  return r;
}

bool IsEmailFile(std::string_view Text) {
  bool headerWord = false;
  std::size_t start = 0;
  for (std::size_t i = 0; i < Text.size(); ++i) {
    const char c = Text[i];
    if (c != '\r' && c != '\n') continue;
    const std::string_view line = Text.substr(start, i - start);
    if (line.empty()) return headerWord;
    const std::string lower = ksrtl::LowerCase(line);
    if (lower.find("subject:") != std::string::npos || lower.find("to:") != std::string::npos ||
        lower.find("from:") != std::string::npos)
      headerWord = true;
    // A CR LF or LF CR pair ends one line; the same byte twice ends two.
    if (i + 1 < Text.size() && (Text[i + 1] == '\r' || Text[i + 1] == '\n') && Text[i + 1] != c) ++i;
    start = i + 1;
  }
  return false;
}

// ---------------------------------------------------------------------------------------------------
// Files and command lines

int64_t FileGetSize(const std::string& FileName) {
  const int64_t size = ksrtl::FileSize(FileName);
  return size < 0 ? 0 : size;
}

TSearchRec FileGetInfo(const std::string& FileName) {
  TSearchRec rec;
  ksrtl::TFileStatus st;
  if (!ksrtl::GetFileStatus(FileName, st)) return rec;
  rec.Time = static_cast<int64_t>(st.ModTime.tv_sec);
  rec.Size = st.IsDirectory ? 0 : st.Size;
  rec.Name = ksrtl::ExtractFileName(ksrtl::ExcludeTrailingPathDelimiter(FileName));
  if ((st.Mode & 0222) == 0) rec.Attr |= faReadOnly;
  if (!rec.Name.empty() && rec.Name.front() == '.') rec.Attr |= faHidden;
  if (st.IsDirectory) rec.Attr |= faDirectory;
  return rec;
}

bool MoveFile(const std::string& Source, const std::string& Target) {
  if (Source.empty() || Target.empty() || !ksrtl::FileExists(Source)) return false;
  const std::string folder = ksrtl::ExtractFilePath(Target);
  if (!folder.empty() && !ksrtl::ForceDirectories(folder)) return false;
  return ksrtl::MoveFileReplacing(Source, Target);
}

void BackupFile(const std::string& FileName) {
  // Renamed over the old backup, which stays when there is nothing to replace it with.
  if (ksrtl::FileExists(FileName)) ksrtl::RenameFile(FileName, ksrtl::ChangeFileExt(FileName, ".bak"));
}

void RestoreBackupFile(const std::string& FileName) {
  const std::string backup = ksrtl::ChangeFileExt(FileName, ".bak");
  if (ksrtl::FileExists(backup)) ksrtl::RenameFile(backup, FileName);
}

namespace {

uint32_t LittleEndian(const std::string& b, std::size_t at, std::size_t width) {
  uint32_t v = 0;
  for (std::size_t k = 0; k < width; ++k) v |= static_cast<uint32_t>(static_cast<unsigned char>(b[at + k])) << (8 * k);
  return v;
}

// The kind that the header of an MZ file names.
int32_t ProbeMz(const ksrtl::TReadFile& file) {
  const std::string dos = file.ReadAt(0, 0x40);
  if (dos.size() < 2 || dos.compare(0, 2, "MZ") != 0) return -1;
  if (dos.size() < 0x40) return 0;
  const uint32_t newHeader = LittleEndian(dos, 0x3C, 4);
  const std::string sig = file.ReadAt(newHeader, 0x5E);
  if (sig.size() >= 4 && sig.compare(0, 4, std::string("PE\0\0", 4)) == 0) {
    constexpr uint32_t ConsoleSubsystem = 3;
    return sig.size() >= 0x5E && LittleEndian(sig, 0x5C, 2) == ConsoleSubsystem ? 1 : 2;
  }
  if (sig.size() >= 2 && sig.compare(0, 2, "NE") == 0) return 2;
  return 0;
}

}  // namespace

int32_t GetFileInfo(const std::string& FileName) {
  ksrtl::TFileStatus st;
  if (FileName.empty() || !ksrtl::GetFileStatus(FileName, st) || !st.IsRegular) return -1;
  const std::string ext = ksrtl::LowerCase(ksrtl::ExtractFileExt(FileName));
  if (ext == ".pif") return 0;
  if (ext == ".com" || ext == ".bat" || ext == ".cmd") return 0;
  // Read only, never renamed: a probe must not disturb a mail file the host is waiting for.
  ksrtl::TReadFile file;
  if (file.Open(FileName) != ksrtl::TReadFileOutcome::Opened) return -1;
  if (ext == ".exe" || ext == ".inp") {
    const int32_t kind = ProbeMz(file);
    if (kind >= 0) return kind;
  }
  if ((file.Mode() & 0111) != 0) {
    const std::string head = file.ReadAt(0, 4);
    if (head ==
            "\x7F"
            "ELF" ||
        head.compare(0, 2, "#!") == 0)
      return 1;
  }
  return -1;
}

std::string ExtractCmdFileName(std::string_view CommandLine) {
  if (!CommandLine.empty() && CommandLine.front() == '"') {
    const std::size_t close = CommandLine.find('"', 1);
    // An unclosed quote: the rest of the line is the program.
    return std::string(CommandLine.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
  }
  return std::string(CommandLine.substr(0, CommandLine.find(' ')));
}

std::string ExtractCmdArguments(std::string_view CommandLine) {
  std::size_t rest;
  if (!CommandLine.empty() && CommandLine.front() == '"') {
    const std::size_t close = CommandLine.find('"', 1);
    if (close == std::string_view::npos) return {};
    rest = close + 2;
  } else {
    const std::size_t blank = CommandLine.find(' ');
    if (blank == std::string_view::npos) return {};
    rest = blank + 1;
  }
  return rest >= CommandLine.size() ? std::string() : ksrtl::Trim(CommandLine.substr(rest));
}

std::string GetTempDir() { return ksrtl::GetPrivateTempDir(); }

namespace {
std::string OneLine(const std::string& text, bool field) {
  std::string line;
  line.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n' || (field && (c == '\t' || c == '\0'))) {
      line += ' ';
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      line += c;
    }
  }
  return line;
}
}  // namespace

std::string MailTextOneLine(const std::string& Text) { return OneLine(Text, false); }

std::string LogLineField(const std::string& Text) { return OneLine(Text, true); }

std::string EngineLibraryFileName() {
  return ksrtl::ModuleFileName(reinterpret_cast<const void*>(&EngineLibraryFileName));
}

void LogCaughtException(IVarnoKestraneInstance* Instance, IPlugin* Plugin) noexcept {
  if (!Instance) return;
  try {
    std::string className, message;
    CurrentExceptionInfo(className, message);
    Instance->LogError(Plugin, "Exception class " + className + ": " + message);
  } catch (...) {
  }
}

bool BlockUnreadablePart(IVarnoKestraneInstance* Instance, IPlugin* Plugin, const std::string& Name) noexcept {
  LogCaughtException(Instance, Plugin);
  if (!Instance) return false;
  try {
    Instance->VirusReason(Plugin, "Unreadable mail part: \"" + MailTextOneLine(Name) + "\"");
  } catch (...) {
  }
  return false;
}
