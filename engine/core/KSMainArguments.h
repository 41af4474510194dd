// The parsed command line of one check, and the file it names.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "KSIntf.h"
#include "KSStringList.h"

class TArguments : public TInterfaced<IArguments> {
 public:
  // An empty command line takes the process's own parameters (parameter 0 the program's full path).
  explicit TArguments(const std::string& CommandLine);
  ~TArguments() override;

  int32_t GetArgumentCount() override;
  // An index outside 0 to GetArgumentCount raises EListError.
  std::string GetArguments(int32_t Index) override;
  std::string GetFilename() override;
  std::string GetFileExt() override;
  std::string GetShortFileName() override;
  std::string GetName() override;
  // Capped at the largest Integer; GetFileSize64 gives the true size.
  int32_t GetFileSize() override;
  // Only '-' starts a switch: an absolute path is a file.
  bool FindCmdLineSwitch(const std::string& Switch, bool IgnoreCase) override;
  std::string GetCommandLine() override;

  // Size in bytes of the file, 0 when it is not found.
  int64_t GetFileSize64() const;

 private:
  std::string FFilename;
  std::unique_ptr<ksrtl::TStringList> FArgs;
  std::string FCommandLine;
};

// The tokens of a command line: only the blank separates, every double quote toggles a quoted state that
// carries over between tokens, and a token that starts with a quote loses it and a closing one.
void SplitCommandLine(const std::string& CommandLine, ksrtl::TStringList& Args);
