// A scratch copy of the assembled product folder, and running its programs as the host server would.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "KSTestSupport.h"

class TProductFolder {
 public:
  // A fresh copy (files, not links) of the build's product folder in a scratch folder of its own, in the
  // tests' temporary folder or in parent.
  TProductFolder();
  explicit TProductFolder(const std::filesystem::path& parent);
  TProductFolder(const TProductFolder&) = delete;
  TProductFolder& operator=(const TProductFolder&) = delete;

  const std::string& Dir() const { return FDir; }
  std::string Path(const std::string& relative) const;

  void WriteFile(const std::string& relative, const std::string& content) const;
  std::string ReadFile(const std::string& relative) const;
  bool Exists(const std::string& relative) const;
  // Copies a file of the product folder (e.g. a plug-in library under another name).
  void CopyFile(const std::string& from, const std::string& to) const;

  // VarnoKestrane.ini from lines joined with CR LF.
  void WriteIni(const std::vector<std::string>& lines) const;
  // A small clean mail at mails/<name>.
  std::string WriteMail(const std::string& name) const;

  // Runs <folder>/KSFastStart with the arguments and extra environment, in the folder workingDir of the
  // product folder (empty: the test's own); the exit code (-1 for a signal).
  int RunFastStart(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {},
                   const std::string& workingDir = {}) const;
  // The same without waiting: the process id, -1 when it could not be started.
  int StartFastStart(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {},
                     const std::string& workingDir = {}) const;
  // The same for another program of the folder (a host program a test put there).
  int RunProgram(const std::string& program, const std::vector<std::string>& args,
                 const std::map<std::string, std::string>& env = {}, const std::string& workingDir = {}) const;
  int StartProgram(const std::string& program, const std::vector<std::string>& args,
                   const std::map<std::string, std::string>& env = {}, const std::string& workingDir = {}) const;

  // The log's lines without their line ends, and split at TAB.
  std::vector<std::string> LogLines() const;
  std::vector<std::vector<std::string>> LogFields() const;
  // The text fields (source + " " + text) of single-line entries whose source starts with prefix.
  std::vector<std::string> LogTexts(const std::string& sourcePrefix) const;

 private:
  kstest::TScratchDir FScratch;
  std::string FDir;
};

// A product test that checks one incoming mail at a time in its own product folder, logging every line as
// one line.
class TMailCheckProduct : public ::testing::Test {
 protected:
  // VarnoKestrane.ini from the lines behind the logging settings.
  void Settings(std::vector<std::string> lines) const {
    lines.insert(lines.begin(), {"[Logging]", "LogMode=4", "LogSingleLine=1"});
    P.WriteIni(lines);
  }
  // Checks an incoming mail as mails/<name>; the exit code.
  int Check(const std::string& mail, const std::string& name = "in_00001.inp") const {
    P.WriteFile("mails/" + name, mail);
    return P.RunFastStart({P.Path("mails/" + name)});
  }
  // The mail as the check left it.
  std::string Written(const std::string& name = "in_00001.inp") const { return P.ReadFile("mails/" + name); }

  TProductFolder P;
};

std::vector<std::string> SplitLines(const std::string& text);
// The lines, each ended by CR LF.
std::string CrlfLines(const std::vector<std::string>& lines);

// Base64 as a mail body carries it: with lineLength 0 one run of characters, else CR LF after every
// lineLength characters and after the last line.
std::string Base64Encode(const std::string& bytes, std::size_t lineLength = 0);
