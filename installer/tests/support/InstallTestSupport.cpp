/*
 * Builds the scratch scenes the installer tests run in: host folders with a chosen library
 * variant, a reg.ini of host keys, a source tree, and an installer made by packing that tree with
 * ZLPack and appending it to a small program. Environment connects the installer's callbacks to
 * vectors and counters of the scene. It copies ProgramFile at the moment it is called, so
 * BuildInstaller has to run first.
 */
#include "InstallTestSupport.h"

#include <sys/stat.h>

#include <filesystem>

#include "KSProcess.h"

namespace fs = std::filesystem;
using namespace kstest;

namespace insttest {

std::string HostLibrary(const std::string& variant) {
  // The variant is a path prefix. "" names the library in hostlib itself, and "recording/" names
  // the one in its subfolder.
  return std::string(KS_BIN_DIR) + "/hostlib/" + variant + "VarnoConfEx.so";
}

// This is the log that a recording library keeps in the host's DLL folder.
std::string Calls(const std::string& host) { return kstest::ReadFileIfExists(host + "/DLL/calls.log"); }

// T is declared before RegistryFile and SystemDir, so it is built first and both paths can be
// formed from it.
TInstallScene::TInstallScene() : RegistryFile(T / "reg.ini"), SystemDir(T / "sys") {
  fs::create_directories(SystemDir);
}

void TInstallScene::Registry(const std::vector<std::pair<std::string, std::string>>& hosts,
                             const std::string& programFiles) {
  std::string text;
  for (const auto& [version, folder] : hosts) {
    // A folder that already starts with a REG_ type is written as it is, and any other gets
    // REG_SZ: in front. For example, "3.0" -> "/h" gives "ProgramPath=REG_SZ:/h" under the Varno
    // Server\3.0 key.
    const bool typed = folder.rfind("REG_", 0) == 0;
    text += "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Varno Server\\" + version +
            "]\r\nProgramPath=" + (typed ? folder : "REG_SZ:" + folder) + "\r\n";
  }
  if (!programFiles.empty())
    text += "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion]\r\nProgramFilesDir=" + programFiles +
            "\r\n";
  // The file is written whole, so each call replaces the keys of any earlier call.
  WriteFile(RegistryFile, text);
}

std::string TInstallScene::MakeHost(const std::string& name, const std::string& ini, const std::string& variant) {
  const std::string host = T / name;
  fs::create_directories(host);
  if (!ini.empty()) WriteFile(host + "/Varno.ini", ini);
  // "-" gives a host with no DLL folder at all.
  if (variant == "-") return host;
  fs::create_directories(host + "/DLL");
  // "empty" gives a DLL folder that holds no library.
  if (variant != "empty") fs::copy_file(HostLibrary(variant), host + "/DLL/VarnoConfEx.so");
  return host;
}

void TInstallScene::Source(const std::string& relative, const std::string& content, bool executable) {
  const std::string path = T / ("src/" + relative);
  WriteFile(path, content);
  ::chmod(path.c_str(), executable ? 0755 : 0644);
}

void TInstallScene::UsualSource() {
  Source("Program/KSFastStart", "#!/bin/sh\nexit 0\n", true);
  Source("Program/VarnoKestraneConfig", "#!/bin/sh\nexit 0\n", true);
  Source("Program/Readme.txt", "Lies mich.\r\n");
  Source("Program/Plugins/Denyfeed.so", "not really a library", true);
  Source("Program/Plugins/Extra.SO", "nor this one", true);
  Source("System/rt.so", "shared run-time, new");
}

int TInstallScene::ZLPack(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"ZLPack"};
  argv.insert(argv.end(), args.begin(), args.end());
  const ksrtl::TProcessResult r = ksrtl::RunProcess(std::string(KS_BIN_DIR) + "/ZLPack", argv, {});
  // Returns -1 when ZLPack did not exit normally.
  return r.Outcome == ksrtl::TProcessOutcome::Exited ? r.ExitCode : -1;
}

std::string TInstallScene::BuildInstaller() {
  const std::string package = T / "package.zlp";
  fs::remove(package);
  if (ZLPack({"pack", package, T / "src"}) != 0) throw std::runtime_error("ZLPack pack failed");
  // The literal is split because "\x7fELF" would read E and F as further hex digits of the escape.
  WriteFile(T / "program", std::string("\x7f"
                                       "ELF, or so it seems\n"));
  ProgramFile = T / "prog/Install";
  fs::create_directories(T / "prog");
  fs::remove(ProgramFile);
  // Appending the package turns ProgramFile into the installer. The plain program and package.zlp
  // stay in T.
  if (ZLPack({"append", T / "program", package, ProgramFile}) != 0) throw std::runtime_error("ZLPack append failed");
  return ProgramFile;
}

TInstallEnvironment TInstallScene::Environment(TVarnoConfBinding& binding) {
  TInstallEnvironment env;
  env.ProgramFile = ProgramFile;
  env.RegistryFile = RegistryFile;
  env.SystemDir = SystemDir;
  env.HostLibrary = &binding;
  // The embedded library is always the recording variant.
  env.EmbeddedHostLibrary = ReadFile(HostLibrary("recording/"));
  // The callbacks keep this, so the scene must outlive every use of the environment.
  env.Open = [this](const std::string& path) { Opened.push_back(path); };
  env.ShowError = [this](const std::string& text) { Errors.push_back(text); };
  env.ShowInfo = [this](const std::string& text) { Infos.push_back(text); };
  env.Busy = [this](bool busy) { BusyStates.push_back(busy); };
  env.Progress = [this](int32_t position, int32_t max) {
    ProgressPosition = position;
    ProgressMax = max;
  };
  env.Finished = [this] { ++Finished; };
  return env;
}

}  // namespace insttest
