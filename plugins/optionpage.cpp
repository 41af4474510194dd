// Test plug-in built against KSIntf.h alone: it describes an option page for the configuration program
// and takes no part in a check. Without files beside it, its page shows every control kind. The files
// "<library>.options" (the whole option text), "<library>.name" (its name) and "<library>.raise" (its
// GetDialogOptions raises) beside the library steer a copy under another name.
#include <dlfcn.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>

#include "KSIntf.h"

extern "C" __attribute__((visibility("default"))) void brpEntryPoint(IPlugin** plugin);

namespace {

const char* const EveryControl =
    "Option Page\r\n"
    "LABEL(\"Every control an option page can hold, one of each kind.\")\r\n"
    "URL(\"Project page\",\"https://www.varnotool.example/\")\r\n"
    "HR\r\n"
    "CHECKBOX(\"Check mails\",,OptionPage,Enabled,1)\r\n"
    "EDIT(\"Server:\",OptionPage.ini,Server,Host,\"localhost\",60)\r\n"
    "EDIT(\"Password:\",OptionPage.ini,Server,Password,,true)\r\n"
    "\r\n"
    "MEMO(OptionPage.ini,Hosts,\"first\\nsecond\",60)\r\n"
    "MEMO(OptionPageNotes.ini,,\"\",40)\r\n"
    "GAUGE(50)\r\n";

std::string LibraryFile() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&brpEntryPoint), &info) && info.dli_fname) return info.dli_fname;
  return std::string();
}

std::optional<std::string> Beside(const std::string& suffix) {
  std::ifstream file(LibraryFile() + suffix, std::ios::binary);
  if (!file) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

class TOptionPagePlugin final : public TInterfaced<IPlugin> {
 public:
  std::string GetFileName() override { return LibraryFile(); }
  std::string GetName() override { return Beside(".name").value_or("Option Page"); }
  int32_t GetVersionMajor() override { return 1; }
  int32_t GetVersionMinor() override { return 0; }
  bool Init(IVarnoKestraneInstance*) override { return false; }
  bool Execute(IVarnoKestraneInstance*) override { return true; }
  void Done(IVarnoKestraneInstance*, bool) override {}
  bool ConfirmResult(IVarnoKestraneInstance*, IPlugin*, bool, bool) override { return true; }
  std::string GetDialogOptions(IVarnoKestraneInstance*) override {
    if (Beside(".raise")) throw std::runtime_error("the option page test plug-in was told to fail");
    return Beside(".options").value_or(EveryControl);
  }
};

}  // namespace

extern "C" void brpEntryPoint(IPlugin** plugin) { *plugin = MakeRef<TOptionPagePlugin>().Detach(); }
