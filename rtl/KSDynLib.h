// Dynamic libraries: load by full path, find an export, free. Failures answer null or false and leave
// their text for DynLibError.
#pragma once

#include <string>

#include "KSException.h"

namespace ksrtl {

using TLibHandle = void*;

// Only an absolute path is loaded, so no search path decides which file it is. Symbols stay local to the
// library, and every reference is bound at load time.
KS_EXPORT TLibHandle LoadLibrary(const std::string& fileName);
KS_EXPORT void* GetProcAddress(TLibHandle library, const std::string& name);
KS_EXPORT bool FreeLibrary(TLibHandle library);
// The text of this thread's last failure of the three above.
KS_EXPORT std::string DynLibError();
// The file of the loaded module (program or library) that holds Address; empty when none does.
KS_EXPORT std::string ModuleFileName(const void* Address);
// True when the module holding this code carries its own copy of the C++ run-time rather than using the
// system's shared one; a library that brings the shared one may then not meet it across a C++ interface.
KS_EXPORT bool CarriesOwnCxxRunTime();

}  // namespace ksrtl
