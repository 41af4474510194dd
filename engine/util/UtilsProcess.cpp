// Command macros, starting scanners and spam filters, exit-code lists and program information files.
#include <cerrno>

#include "KSFiles.h"
#include "KSText.h"
#include "Utils.h"

namespace {

// The one scan of '$' pairs; emit(text, isValue) receives the text in order, values apart from the
// text around them so that a caller can keep each value in one piece.
template <class TEmit>
void ScanMacros(const std::string& s, void* data, TMacroCallback callback, TEmit&& emit) {
  std::size_t i = 0;
  std::size_t literalStart = 0;
  while (i < s.size()) {
    if (s[i] != '$') {
      ++i;
      continue;
    }
    const std::size_t close = s.find('$', i + 1);
    if (close == std::string::npos) break;
    std::string macro = s.substr(i, close - i + 1);
    if (callback && callback(macro, data)) {
      emit(std::string_view(s).substr(literalStart, i - literalStart), false);
      emit(std::string_view(macro), true);
      literalStart = close + 1;
    }
    // A rejected span is skipped whole: its closing '$' never opens a macro.
    i = close + 1;
  }
  emit(std::string_view(s).substr(literalStart), false);
}

// -1 for anything but blanks followed by decimal digits.
int32_t NumberItem(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  if (i == text.size()) return -1;
  int32_t value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    if (value <= 65536) value = value * 10 + (text[i] - '0');
  }
  return value;
}

// Walks the items of a number list; visit(a, b) answers true to stop.
template <class TVisit>
bool ScanNumberList(const std::string& s, TVisit&& visit) {
  std::size_t pos = 0;
  while (pos < s.size()) {
    std::size_t end = s.find_first_of(",;-", pos);
    std::string_view first = std::string_view(s).substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    std::string_view second = first;
    if (end != std::string::npos && s[end] == '-') {
      const std::size_t from = end + 1;
      end = s.find_first_of(",;", from);
      second = std::string_view(s).substr(from, end == std::string::npos ? std::string::npos : end - from);
    }
    const int32_t a = NumberItem(first);
    const int32_t b = NumberItem(second);
    if (a < 0 || b < 0 || b < a || b > 65535) throw Exception("Ung\xFCltige Nummernliste");
    if (visit(a, b)) return true;
    if (end == std::string::npos) break;
    pos = end + 1;
  }
  return false;
}

// A program information file for a DOS program in the Windows 95 layout: the basic block, then the
// headed blocks for the 386 enhanced mode and for Windows 4.0.
constexpr std::size_t PifSize = 0x3C7;
constexpr std::size_t PifTitle = 0x02, PifTitleSize = 30;
constexpr std::size_t PifPath = 0x24, PifPathSize = 63;
constexpr std::size_t PifWorkDir = 0x65, PifParams = 0xA5, PifDirSize = 64;

void PutWord(std::string& image, std::size_t offset, uint16_t value) {
  image[offset] = static_cast<char>(value & 0xFF);
  image[offset + 1] = static_cast<char>(value >> 8);
}

void PutHeading(std::string& image, std::size_t offset, std::string_view name, uint16_t next, uint16_t data,
                uint16_t size) {
  image.replace(offset, name.size(), name);
  PutWord(image, offset + 16, next);
  PutWord(image, offset + 18, data);
  PutWord(image, offset + 20, size);
}

const std::string& PifTemplate() {
  static const std::string image = [] {
    std::string t(PifSize, '\0');
    t.replace(PifTitle, PifTitleSize, PifTitleSize, ' ');
    PutWord(t, 0x20, 640);  // conventional memory, at most
    PutWord(t, 0x22, 128);  // and at least
    t[0x63] = 0x10;         // close the window when the program ends
    t[0xE6] = 0x01;         // text pages
    t[0xE8] = static_cast<char>(0xFF);
    t[0xE9] = 25;  // rows
    t[0xEA] = 80;  // columns
    PutHeading(t, 0x171, "MICROSOFT PIFEX", 0x187, 0x0000, 0x0171);
    PutHeading(t, 0x187, "WINDOWS 386 3.0", 0x205, 0x019D, 0x0068);
    PutWord(t, 0x19D, 640);     // memory at most
    PutWord(t, 0x19F, 128);     // at least
    PutWord(t, 0x1A1, 100);     // foreground priority
    PutWord(t, 0x1A3, 50);      // background priority
    PutWord(t, 0x1A5, 1024);    // expanded memory at most
    PutWord(t, 0x1A9, 1024);    // extended memory at most
    PutWord(t, 0x1AD, 0x0008);  // windowed
    PutHeading(t, 0x205, "WINDOWS VMM 4.0", 0xFFFF, 0x021B, 0x01AC);
    uint8_t sum = 0;
    for (std::size_t i = 0x02; i <= 0x170; ++i) sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(t[i]));
    t[1] = static_cast<char>(sum);
    return t;
  }();
  return image;
}

}  // namespace

std::string ReplaceMacrosEx(const std::string& S, void* Data, TMacroCallback Callback) {
  std::string result;
  result.reserve(S.size());
  ScanMacros(S, Data, Callback, [&](std::string_view text, bool) { result += text; });
  return result;
}

bool StartAppMacroValue(std::string& Macro, void* Data) {
  static const std::vector<std::string> macros = {"$FILE$", "$FILE-SP$", "$NAME$", "$NAME-SP$"};
  const std::string& file = *static_cast<const std::string*>(Data);
  switch (CaseStringOf(Macro, macros)) {
    case 0:
    case 1:  // the path is its own short form here
      Macro = file;
      return true;
    case 2:
    case 3:
      Macro = ksrtl::ExtractFileName(file);
      return true;
    default:
      return false;
  }
}

bool RemoveCmdToken(std::string& CommandLine, std::string_view Token) {
  bool found = false;
  for (std::size_t pos; (pos = ksrtl::AnsiPosText(Token, CommandLine)) != 0;) {
    CommandLine.erase(pos - 1, Token.size());
    found = true;
  }
  return found;
}

std::optional<std::string> CheckFileOf(IVarnoKestraneInstance* Instance) {
  if (!Instance) return std::nullopt;
  TRef<IArguments> arguments(Instance->GetArguments());
  std::string file = arguments ? arguments->GetFilename() : std::string();
  // A name without a folder lies in the current folder, as the host handed it over.
  if (file.find('/') == std::string::npos) {
    const std::string cwd = ksrtl::GetCurrentDir();
    if (!cwd.empty()) file = ksrtl::IncludeTrailingPathDelimiter(cwd) + file;
  }
  return file;
}

std::string ReplaceStartAppMacros(const std::string& S, const std::optional<std::string>& CheckFile) {
  if (!CheckFile) return S;
  std::string file = *CheckFile;
  return ReplaceMacrosEx(S, &file, StartAppMacroValue);
}

TCmdParts ScanCmdMacros(const std::string& Text, void* Data, TMacroCallback Callback) {
  TCmdParts parts;
  ScanMacros(Text, Data, Callback, [&](std::string_view text, bool isValue) {
    if (isValue || !text.empty()) parts.push_back({std::string(text), isValue});
  });
  return parts;
}

bool HasCmdMacro(const TCmdParts& Parts, std::string_view Macro) {
  for (const TCmdPart& part : Parts)
    if (!part.IsValue && ksrtl::AnsiPosText(Macro, part.Text) != 0) return true;
  return false;
}

int32_t ReplaceCmdMacro(TCmdParts& Parts, std::string_view Macro, const std::string& Value, bool All) {
  int32_t count = 0;
  TCmdParts result;
  for (TCmdPart& part : Parts) {
    if (part.IsValue || (count > 0 && !All)) {
      result.push_back(std::move(part));
      continue;
    }
    std::string_view rest = part.Text;
    for (std::size_t at; (count == 0 || All) && (at = ksrtl::AnsiPosText(Macro, rest)) != 0;) {
      if (at > 1) result.push_back({std::string(rest.substr(0, at - 1)), false});
      result.push_back({Value, true});
      rest.remove_prefix(at - 1 + Macro.size());
      ++count;
    }
    if (!rest.empty()) result.push_back({std::string(rest), false});
  }
  Parts = std::move(result);
  return count;
}

std::vector<std::string> SplitCmdParts(const TCmdParts& Parts) {
  std::vector<std::string> args;
  std::string current;
  bool open = false;  // an argument has begun (text or a pair of quotes)
  bool quoted = false;
  auto add = [&](char c) {
    if (c != '\0') current += c;
  };
  for (const TCmdPart& part : Parts) {
    if (part.IsValue) {
      for (char c : part.Text) add(c);
      if (!part.Text.empty()) open = true;
      continue;
    }
    for (char c : part.Text) {
      if (c == '"') {
        quoted = !quoted;
        open = true;
      } else if ((c == ' ' || c == '\t') && !quoted) {
        if (open) args.push_back(std::move(current));
        current.clear();
        open = false;
      } else {
        add(c);
        open = true;
      }
    }
  }
  if (open) args.push_back(std::move(current));
  return args;
}

std::vector<std::string> SplitCommandArgs(const std::string& Text, void* Data, TMacroCallback Callback) {
  return SplitCmdParts(ScanCmdMacros(Text, Data, Callback));
}

std::vector<std::string> CommandLineToArgs(const std::string& CommandLine, void* Data, TMacroCallback Callback) {
  std::vector<std::string> args = {ExtractCmdFileName(CommandLine)};
  std::erase(args.front(), '\0');
  for (auto& a : SplitCommandArgs(ExtractCmdArguments(CommandLine), Data, Callback)) args.push_back(std::move(a));
  return args;
}

std::string CmdMacrosToCmd(const std::string& CommandLine, const std::optional<std::string>& CheckFile) {
  std::string program = ExtractCmdFileName(CommandLine);
  if (program.find(' ') != std::string::npos) program = "\"" + program + "\"";
  const std::string arguments = ksrtl::Trim(ReplaceStartAppMacros(ExtractCmdArguments(CommandLine), CheckFile));
  return arguments.empty() ? program : program + " " + arguments;
}

std::string TExecuteResult::ErrorText() const {
  switch (Process.Outcome) {
    case ksrtl::TProcessOutcome::NotStarted:
      return ksrtl::SysErrorMessage(Process.Error);
    case ksrtl::TProcessOutcome::TimedOut:
      return "no result within " + std::to_string(TimeOut) + " seconds, process group ended";
    case ksrtl::TProcessOutcome::Signalled:
      return "ended by " + ksrtl::SignalDescription(Process.Signal);
    case ksrtl::TProcessOutcome::StatusLost:
      return "exit status could not be read (" + ksrtl::SysErrorMessage(Process.Error) + ")";
    default:
      return std::string();
  }
}

TExecuteResult ExecuteProcessEx(const std::string& CommandLine, int32_t TimeOut, const std::string& WorkDir,
                                const std::optional<std::string>& CheckFile) {
  // The control token counts only where the administrator wrote it, before any value goes in.
  std::string line = CommandLine;
  const bool noExit = RemoveCmdToken(line, "$noexit$");
  line = ksrtl::Trim(line);

  std::string file = CheckFile.value_or(std::string());
  ksrtl::TSpawnOptions options;
  options.WorkDir = WorkDir;
  options.TimeoutMs = TimeOut > 0 ? int64_t(TimeOut) * 1000 : 0;
  TExecuteResult result =
      StartProgram(CommandLineToArgs(line, &file, CheckFile ? StartAppMacroValue : nullptr), options);
  result.TimeOut = TimeOut;
  result.NoExit = noExit;
  if (result.Completed()) result.ExitCode = noExit ? 0 : static_cast<uint32_t>(result.Process.ExitCode);
  return result;
}

TExecuteResult StartProgram(std::vector<std::string> Arguments, const ksrtl::TSpawnOptions& Options) {
  TExecuteResult result;
  result.Arguments = std::move(Arguments);
  if (result.Arguments.empty()) result.Arguments.emplace_back();
  result.Arguments.front() = ksrtl::StoredPathToLocal(result.Arguments.front());

  int error = 0;
  result.Program = ksrtl::FindProgram(result.Arguments.front(), ksrtl::GetProductDir(), error);
  if (result.Program.empty()) {
    result.Process.Error = error;
    return result;
  }
  // A program information file left beside the program by a start on an older system.
  const std::string pif = ksrtl::ChangeFileExt(result.Program, ".pif");
  if (ksrtl::FileExists(pif)) ksrtl::DeleteFile(pif);
  result.Process = ksrtl::RunProcess(result.Program, result.Arguments, Options);
  return result;
}

bool ExecuteProcess(const std::string& CommandLine, uint32_t& ExitCode, int32_t TimeOut, bool /*Show*/,
                    const std::string& WorkDir, const std::optional<std::string>& CheckFile) {
  const TExecuteResult result = ExecuteProcessEx(CommandLine, TimeOut, WorkDir, CheckFile);
  ExitCode = result.ExitCode;
  switch (result.Process.Outcome) {
    case ksrtl::TProcessOutcome::Exited:
      return true;
    case ksrtl::TProcessOutcome::TimedOut:
      errno = ETIME;
      break;
    case ksrtl::TProcessOutcome::Signalled:
      errno = ECANCELED;
      break;
    default:
      errno = result.Process.Error;
      break;
  }
  return false;
}

void CreatePIFFile(std::string& FileName, const std::string& /*Title*/) {
  std::string image = PifTemplate();
  std::string name = ksrtl::ExtractFileName(FileName);
  name = name.substr(0, name.rfind('.'));
  name = name.substr(0, PifTitleSize - 1);
  image.replace(PifTitle, name.size(), name);
  image[PifTitle + name.size()] = '\0';
  const std::string path = FileName.substr(0, PifPathSize - 1);
  image.replace(PifPath, PifPathSize, PifPathSize, '\0');
  image.replace(PifPath, path.size(), path);
  image.replace(PifWorkDir, PifDirSize, PifDirSize, '\0');
  image.replace(PifParams, PifDirSize, PifDirSize, '\0');

  const std::string pif = ksrtl::ChangeFileExt(FileName, ".pif");
  if (ksrtl::FileExists(pif)) ksrtl::FileSetReadOnly(pif, false);
  ksrtl::WriteWholeFile(pif, image);
  FileName = pif;
}

TWordList ParseNumberList(const std::string& S) {
  TWordList list;
  ScanNumberList(S, [&](int32_t a, int32_t b) {
    for (int32_t n = a; n <= b; ++n) list.push_back(static_cast<uint16_t>(n));
    return false;
  });
  return list;
}

bool IsInNumberList(int32_t N, const std::string& S) {
  return ScanNumberList(S, [&](int32_t a, int32_t b) { return a <= N && N <= b; });
}
