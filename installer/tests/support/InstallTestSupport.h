// A scratch scene for the installer: a host server folder, the registry stand-in and the system folder
// in a folder of their own, and packages built from a source tree with ZLPack, appended to a program.
#pragma once

#include <string>
#include <vector>

#include "InstallProcedure.h"
#include "KSTestSupport.h"
#include "PackageTestSupport.h"

namespace insttest {

// The built stand-in library and its test variants ("", "recording/", "withoutget/").
std::string HostLibrary(const std::string& variant);

class TInstallScene {
 public:
  TInstallScene();

  // reg.ini with the given host keys ("3.0" -> folder, or "3.0" -> "REG_EXPAND_SZ:folder").
  void Registry(const std::vector<std::pair<std::string, std::string>>& hosts, const std::string& programFiles = "");
  // $T/<name> with "Varno.ini" (when ini is not empty) and "DLL/" holding the library variant (none when
  // variant is "-", an empty "DLL" folder when variant is "empty").
  std::string MakeHost(const std::string& name, const std::string& ini, const std::string& variant = "recording/");
  // A file of the package source tree $T/src ("Program/Readme.txt"); executable when asked.
  void Source(const std::string& relative, const std::string& content, bool executable = false);
  // The usual product: KSFastStart, a configuration program stub, Readme.txt, two plug-ins, a shared file.
  void UsualSource();
  // $T/prog/Install: a program with the package of $T/src appended.
  std::string BuildInstaller();
  // Runs ZLPack with the arguments; its exit code.
  static int ZLPack(const std::vector<std::string>& args);

  // An environment that records what the installer opens and shows.
  TInstallEnvironment Environment(TVarnoConfBinding& binding);

  kstest::TScratchDir T;
  std::string RegistryFile;
  std::string SystemDir;
  std::string ProgramFile;
  std::vector<std::string> Opened, Errors, Infos;
  int Finished = 0;
  std::vector<bool> BusyStates;
  int ProgressMax = 0, ProgressPosition = 0;
};

// "Varno.ini" calls of a recording library in host's "DLL" folder, one line each.
std::string Calls(const std::string& host);

}  // namespace insttest
