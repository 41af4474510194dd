/*
 * Turns a command line, or the process's own parameters when it is empty, into the argument list
 * of one check and picks the file it names. The constructor chooses that file once, and every file
 * getter derives from the stored name.
 */
#include "KSMainArguments.h"

#include <limits>

#include "KSCommandLine.h"
#include "KSFiles.h"
#include "KSText.h"

namespace {

// The process's parameters as the kernel holds them; parameter 0 becomes the program's full path,
// since nested checks quote it into their own command lines.
void AddProcessParameters(ksrtl::TStringList& args) {
  std::vector<std::string> parameters = ksrtl::GetProcessParameters();
  const std::string program = ksrtl::GetProgramFileName();
  // With no parameters at all the program's path alone becomes parameter 0.
  if (parameters.empty())
    parameters.push_back(program);
  else if (!program.empty())
    parameters.front() = program;
  for (const std::string& parameter : parameters) args.Add(parameter);
}

}  // namespace

void SplitCommandLine(const std::string& CommandLine, ksrtl::TStringList& Args) {
  const std::size_t n = CommandLine.size();
  std::size_t pos = 0;
  bool quoted = false;
  while (pos < n && CommandLine[pos] == ' ') ++pos;
  while (pos < n) {
    const std::size_t start = pos;
    // A quote toggles the state and spaces inside it do not end the token, so for a"b c" d the
    // first token is a"b c" with its quotes kept, since it does not start with one.
    while (pos < n && (quoted || CommandLine[pos] != ' ')) {
      if (CommandLine[pos] == '"') quoted = !quoted;
      ++pos;
    }
    std::string token = CommandLine.substr(start, pos - start);
    // For "a b" the token becomes a b.
    if (!token.empty() && token.front() == '"') {
      token.erase(0, 1);
      if (!token.empty() && token.back() == '"') token.pop_back();
    }
    // A lone "" strips to nothing and adds no argument.
    if (!token.empty()) Args.Add(token);
    while (pos < n && CommandLine[pos] == ' ') ++pos;
  }
}

TArguments::TArguments(const std::string& CommandLine)
    : FArgs(std::make_unique<ksrtl::TStringList>()), FCommandLine(CommandLine) {
  if (CommandLine.empty())
    AddProcessParameters(*FArgs);
  else
    SplitCommandLine(CommandLine, *FArgs);
  // Parameter 0 is the program and is skipped; the first trimmed argument that is no switch and
  // exists wins, and later ones are ignored.
  for (int32_t i = 1; i < FArgs->GetCount(); ++i) {
    const std::string arg = ksrtl::Trim(FArgs->GetStrings(i));
    if (arg.empty() || arg.front() == '-') continue;
    if (ksrtl::FileExists(arg)) {
      FFilename = arg;
      break;
    }
  }
}

TArguments::~TArguments() = default;

int32_t TArguments::GetArgumentCount() { return FArgs->GetCount() - 1; }

std::string TArguments::GetArguments(int32_t Index) { return FArgs->GetStrings(Index); }

std::string TArguments::GetFilename() { return FFilename; }

std::string TArguments::GetFileExt() { return ksrtl::AnsiLowerCase(ksrtl::ExtractFileExt(FFilename)); }

// Linux has no short names: the path itself names the file.
std::string TArguments::GetShortFileName() { return FFilename; }

std::string TArguments::GetName() { return ksrtl::ExtractFileName(FFilename); }

int32_t TArguments::GetFileSize() {
  const int64_t size = GetFileSize64();
  return size > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max() : static_cast<int32_t>(size);
}

int64_t TArguments::GetFileSize64() const {
  if (FFilename.empty()) return 0;
  const int64_t size = ksrtl::FileSize(FFilename);
  // A negative result from FileSize counts as a missing file.
  return size < 0 ? 0 : size;
}

bool TArguments::FindCmdLineSwitch(const std::string& Switch, bool IgnoreCase) {
  // Starting at 1 keeps the program's path from ever matching a switch.
  for (int32_t i = 1; i < FArgs->GetCount(); ++i)
    if (IsCmdLineSwitch(FArgs->GetStrings(i), Switch, IgnoreCase)) return true;
  return false;
}

std::string TArguments::GetCommandLine() { return FCommandLine; }
