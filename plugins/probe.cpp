// Test plug-in built against KSIntf.h alone. It reaches every engine object by table position, the way
// a library built elsewhere would, and is steered by environment variables named after its own file:
// probeB.so answers to PROBEB_EXEC, PROBEB_CONFIRM, ... Each call it receives is logged.
#include <dlfcn.h>

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "KSIntf.h"
#include "SlotCall.h"

namespace {

using namespace slotcall;

// Finds the library that holds this function, keeps its file name without the folder, cuts at the
// first dot and capitalises it: "/usr/lib/x/Plugins/probeB.so" becomes "ProbeB". If dladdr fails,
// the name is "Probe".
std::string OwnName() {
  Dl_info info{};
  std::string file = "probe";
  if (dladdr(reinterpret_cast<void*>(&OwnName), &info) && info.dli_fname) file = info.dli_fname;
  std::string::size_type slash = file.rfind('/');
  if (slash != std::string::npos) file.erase(0, slash + 1);
  std::string::size_type dot = file.find('.');
  if (dot != std::string::npos) file.erase(dot);
  if (!file.empty()) file[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(file[0])));
  return file;
}

// Counts references by hand rather than through TInterfaced. The count starts at 0, and the entry
// point adds the one reference it hands over. The destructor is private, so only Release deletes
// the object.
class TProbe final : public IPlugin {
 public:
  // The prefix is the name upper-cased plus an underscore: "ProbeB" gives "PROBEB_", so
  // Env("EXEC") reads PROBEB_EXEC.
  TProbe() : FName(OwnName()) {
    for (char c : FName) FPrefix += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    FPrefix += '_';
  }

  // A null obj fails without writing anything. Otherwise *obj is cleared first, so a refused
  // interface leaves it null, and a success adds a reference that the caller owns.
  int32_t QueryInterface(const TGUID& iid, void** obj) override {
    if (!obj) return E_NOINTERFACE;
    *obj = nullptr;
    if (!(iid == IPlugin::IID) && !(iid == IInterface::IID)) return E_NOINTERFACE;
    *obj = static_cast<IPlugin*>(this);
    AddRef();
    return S_OK;
  }
  int32_t AddRef() override { return ++FCount; }
  // Returns the count after the decrement. At 0 the object is already deleted, so the caller must
  // not touch it again.
  int32_t Release() override {
    const int32_t count = --FCount;
    if (count == 0) delete this;
    return count;
  }

  std::string GetFileName() override {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&OwnName), &info) && info.dli_fname) return info.dli_fname;
    return std::string();
  }
  std::string GetName() override { return FName; }
  int32_t GetVersionMajor() override { return 1; }
  int32_t GetVersionMinor() override { return 0; }

  bool Init(IVarnoKestraneInstance* instance) override {
    Say(instance, "init" + CountText(instance));
    // Only the exact value "0" keeps the probe out of the check; an unset variable or any other
    // value lets it take part.
    return Env("INITRESULT") != "0";
  }

  bool Execute(IVarnoKestraneInstance* instance) override {
    Say(instance, "exec" + CountText(instance));
    // Says also logs through slot 13; SLOT13 only adds a separate line that names the slot it went
    // through.
    if (Env("SLOT13") == "1") LogWarn(instance, this, "slot13");
    // Logs one line through InstLog for each kind 0 to 5 and 7.
    if (Env("KINDS") == "1")
      for (int32_t kind : {0, 1, 2, 3, 4, 5, 7})
        Call<void, IPlugin*, int32_t, const std::string&>(instance, InstLog, this, kind,
                                                          "kind " + std::to_string(kind));
    if (!Env("SAY").empty()) Say(instance, Env("SAY"));
    if (Env("LIST") == "1") Say(instance, "list " + PluginNames(instance));
    if (!Env("FIND").empty()) Say(instance, "find " + Find(instance, Env("FIND")));
    if (!Env("SWITCH").empty()) Say(instance, "sw " + Switches(instance, Env("SWITCH")));
    if (!Env("NEST").empty()) Nest(instance, Env("NEST"));
    if (!Env("SUBJECT").empty()) {
      // The mail belongs to the check: no reference of ours stays behind.
      void* mail = Call<void*>(instance, InstGetMail);
      Call<void, const std::string&>(mail, MailSetSubject, Env("SUBJECT"));
      ReleaseRef(mail);
    }
    // Uses Raw, so a variable that is set but empty still passes an empty value. The Env checks
    // elsewhere treat an empty value as unset.
    if (const char* ignore = Raw("IGNORE"))
      Call<void, const std::string&, const std::string&>(instance, InstSetGlobalData, "IgnoreResult", ignore);
    // As with INITRESULT, only "0" blocks the file.
    return Env("EXEC") != "0";
  }

  void Done(IVarnoKestraneInstance* instance, bool result) override {
    Say(instance, std::string("done result=") + (result ? "1" : "0") + CountText(instance));
  }

  bool ConfirmResult(IVarnoKestraneInstance* instance, IPlugin* plugin, bool after, bool result) override {
    // Only the probes' own verdicts are steered, so the built-in chain runs undisturbed.
    const std::string other = Call<std::string>(plugin, PluginGetName);
    // This is a prefix test, so ProbeCpp and ProbeMail count as probes too.
    if (other.rfind("Probe", 0) != 0) return true;
    Say(instance, std::string("confirm after=") + (after ? "1" : "0") + " result=" + (result ? "1" : "0"));
    return Env("CONFIRM") != "0";
  }

  // The configuration program gets a one-label page naming this copy.
  std::string GetDialogOptions(IVarnoKestraneInstance*) override { return "LABEL=" + FName; }

 private:
  ~TProbe() = default;

  // Null when the variable is unset.
  const char* Raw(const char* what) const { return std::getenv((FPrefix + what).c_str()); }
  std::string Env(const char* what) const {
    const char* value = Raw(what);
    return value ? value : "";
  }

  void Say(IVarnoKestraneInstance* instance, const std::string& text) { LogWarn(instance, this, text); }

  // Empty unless COUNT is "1". Each call fetches the plug-in list, reads its count and gives the
  // list back.
  std::string CountText(IVarnoKestraneInstance* instance) {
    if (Env("COUNT") != "1") return std::string();
    void* list = Call<void*>(instance, InstGetPlugins);
    const int32_t count = Call<int32_t>(list, ListGetCount);
    ReleaseRef(list);
    return " count=" + std::to_string(count);
  }

  // Names are joined with commas in list order, as in "Example,ProbeB". Each plug-in reference is
  // given back after its name is read.
  std::string PluginNames(IVarnoKestraneInstance* instance) {
    void* list = Call<void*>(instance, InstGetPlugins);
    std::string names;
    const int32_t count = Call<int32_t>(list, ListGetCount);
    for (int32_t i = 0; i < count; ++i) {
      void* plugin = Call<void*, int32_t>(list, ListGetPlugins, i);
      if (i > 0) names += ',';
      names += Call<std::string>(plugin, PluginGetName);
      ReleaseRef(plugin);
    }
    ReleaseRef(list);
    return names;
  }

  std::string Find(IVarnoKestraneInstance* instance, const std::string& name) {
    void* list = Call<void*>(instance, InstGetPlugins);
    // A name that is not found gives "null". ReleaseRef skips null, so both releases below run in
    // every case.
    void* plugin = Call<void*, const std::string&>(list, ListFindPlugin, name);
    std::string found = plugin ? Call<std::string>(plugin, PluginGetName) : "null";
    ReleaseRef(plugin);
    ReleaseRef(list);
    return found;
  }

  std::string Switches(IVarnoKestraneInstance* instance, const std::string& name) {
    void* args = Call<void*>(instance, InstGetArguments);
    // Asks the same switch once with false and once with true, reporting "exact folded", as in "0
    // 1".
    const bool exact = Call<bool, const std::string&, bool>(args, ArgsFindCmdLineSwitch, name, false);
    const bool folded = Call<bool, const std::string&, bool>(args, ArgsFindCmdLineSwitch, name, true);
    ReleaseRef(args);
    return std::string(exact ? "1" : "0") + " " + (folded ? "1" : "0");
  }

  // A nested check of another file through the same application, as embedded mails are checked.
  void Nest(IVarnoKestraneInstance* instance, const std::string& file) {
    void* app = Call<void*>(instance, InstGetApp);
    // The nested check runs with the same environment and would nest again. The instance count of
    // 1 limits this to the outermost check.
    if (Call<int32_t>(app, AppGetInstanceCount) == 1) {
      void* args = Call<void*>(instance, InstGetArguments);
      // Argument 0 is the running program. The nested command line quotes it and the file, as in
      // "\"/opt/ks/KSFastStart\" \"/tmp/inner.eml\"".
      const std::string program = Call<std::string, int32_t>(args, ArgsGetArguments, 0);
      ReleaseRef(args);
      const int32_t code =
          Call<int32_t, const std::string&>(app, AppRunInstance, "\"" + program + "\" \"" + file + "\"");
      Say(instance, "nest rc=" + std::to_string(code));
    }
    ReleaseRef(app);
  }

  std::atomic<int32_t> FCount{0};
  std::string FName;
  std::string FPrefix;
};

}  // namespace

// Builds the same upper-cased prefix as the constructor. PREFIX_ENTRY=none returns without writing
// to *plugin.
extern "C" __attribute__((visibility("default"))) void brpEntryPoint(IPlugin** plugin) {
  std::string prefix;
  for (char c : OwnName()) prefix += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const char* entry = std::getenv((prefix + "_ENTRY").c_str());
  const std::string mode = entry ? entry : "";
  if (mode == "none") return;
  auto* probe = new TProbe();
  // The count becomes 1; this is the reference the engine receives.
  probe->AddRef();
  *plugin = probe;
  // Hands the plug-in over and fails anyway: the engine must release it before unloading us.
  if (mode == "throw") throw std::runtime_error("probe entry refused");
}
