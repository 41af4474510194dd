// Calls into engine objects by table position, as a plug-in library built elsewhere against KSIntf.h
// alone would: the object is the first argument, as for any member call under the Itanium ABI. The test
// plug-ins share the slot numbers they call by and the way they give references back.
#pragma once

#include <cstdint>
#include <string>

#include "KSIntf.h"

namespace slotcall {

template <class R, class... A>
R Call(void* object, int slot, A... args) {
  using TFunction = R (*)(void*, A...);
  void** table = *static_cast<void***>(object);
  return reinterpret_cast<TFunction>(table[slot])(object, args...);
}

// Slot numbers of the operations the test plug-ins call, counting the base interface's three from 0.
enum : int {
  SlotRelease = 2,
  InstGetArguments = 3,
  InstGetPlugins = 4,
  InstGetMail = 8,
  InstGetApp = 10,
  InstLog = 11,
  InstLogWarn = 13,
  InstSetGlobalData = 21,
  AppGetInstanceCount = 4,
  AppRunInstance = 8,
  ListGetCount = 3,
  ListGetPlugins = 4,
  ListFindPlugin = 8,
  PluginGetName = 4,
  ArgsGetArguments = 4,
  ArgsFindCmdLineSwitch = 10,
  HeaderAdd = 10,
  PartGetHeader = 3,
  PartGetContentType = 9,
  PartGetCount = 18,
  PartGetParts = 19,
  PartDelete = 23,
  TextGetText = 32,
  TextSetText = 33,
  AttGetFileName = 36,
  MailGetAttachmentCount = 35,
  MailGetTextCount = 36,
  MailGetAttachments = 37,
  MailGetTexts = 38,
  MailGetSubject = 39,
  MailSetSubject = 40,
};

inline void ReleaseRef(void* object) {
  if (object) Call<int32_t>(object, SlotRelease);
}

// One reference, given back when the holder goes.
class THeld {
 public:
  explicit THeld(void* object) : FObject(object) {}
  ~THeld() { ReleaseRef(FObject); }
  THeld(const THeld&) = delete;
  THeld& operator=(const THeld&) = delete;
  void* Get() const { return FObject; }

 private:
  void* FObject;
};

// A warning of Plugin in the log of the check.
inline void LogWarn(IVarnoKestraneInstance* instance, IPlugin* plugin, const std::string& text) {
  Call<void, IPlugin*, const std::string&>(instance, InstLogWarn, plugin, text);
}

}  // namespace slotcall
