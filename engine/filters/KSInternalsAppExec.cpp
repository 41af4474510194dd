// The program lists: the administrator's own programs of VarnoKestrane.app, started at five points of
// every check through StartApplication. Their results are ignored; the filter never changes a verdict.
// An error before the scanners (a list file that cannot be read, a program list that raises) is logged
// and the check goes on, so nothing here keeps the virus scanners from running.
#include <string>

#include "KSFiles.h"
#include "KSInternals.h"
#include "Utils.h"

namespace {

const char* const ListFileName = "VarnoKestrane.app";
const char* const FreshListFile =
    "[Before All]\r\n\r\n[Before VirusScan]\r\n\r\n[After All]\r\n\r\n[Normal Exit]\r\n\r\n[Virus Exit]\r\n\r\n";

}  // namespace

TPluginAppExec::TPluginAppExec() : TPlugin("AppExec", 1, 0) {}

TPluginAppExec::~TPluginAppExec() = default;

bool TPluginAppExec::Init(IVarnoKestraneInstance* Instance) {
  try {
    const std::string fileName = ksrtl::JoinPath(Instance->GetVarnoKestranePath(), ListFileName);
    if (!ksrtl::FileExists(fileName)) ksrtl::WriteWholeFile(fileName, FreshListFile);
    TRef<IConfig> config(Instance->GetConfig());
    TRef<IConfigFile> file(config->OpenConfigFile(ListFileName));
    std::erase_if(FFiles, [&](const auto& entry) { return entry.first == Instance; });
    FFiles.emplace_back(Instance, std::move(file));
    StartApps(Instance, "Before All");
  } catch (...) {
    // The rest of the section is not started, but the chain and its scanners are.
    LogCaughtException(Instance, this);
  }
  return true;
}

bool TPluginAppExec::DoExecute(IVarnoKestraneInstance* Instance) {
  StartApps(Instance, "Before VirusScan");
  return true;
}

void TPluginAppExec::Done(IVarnoKestraneInstance* Instance, bool Result) {
  // Only this check's file goes, however the lists end; an enclosing check keeps its own.
  struct TRelease {
    TPluginAppExec& Plugin;
    IVarnoKestraneInstance* Check;
    ~TRelease() {
      std::erase_if(Plugin.FFiles, [this](const auto& entry) { return entry.first == Check; });
    }
  } release{*this, Instance};
  StartApps(Instance, "After All");
  StartApps(Instance, Result ? "Normal Exit" : "Virus Exit");
}

void TPluginAppExec::StartApps(IVarnoKestraneInstance* Instance, const std::string& Section) {
  TRef<IConfigFile> file;
  for (const auto& [check, open] : FFiles)
    if (check == Instance) file = open;
  if (!file) return;
  TRef<IStringList> lines(file->ReadSection(Section));
  if (!lines) return;
  lines->EraseEmptyLines();
  for (int32_t i = 0; i < lines->GetCount(); ++i) StartApplication(Instance, this, lines->GetStrings(i));
}
