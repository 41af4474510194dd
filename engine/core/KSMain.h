// What the engine offers the programs that link it (engine/core/KSEngine.map lists exactly this, the
// plug-in base of KSPlugin.h and the helpers of Utils.h and KSStringsAdapters.h that are marked KS_EXPORT):
// the check entries of host programs, and the application object with a check of its own for the
// configuration program.
#pragma once

#include <cstdint>
#include <string>

#include "KSIntf.h"

// Checks the file named on the process command line (or goes resident with -daemon); the exit code.
// RunWithNote without a note: nothing is raised to the host program.
KS_EXPORT int32_t Run();
// Run for a program that loads the engine only when it needs it (the quick-start program): with -daemon
// resident mode, else the check of the process's own file with Note (when not empty) as a log line of kind
// Debug once the check has accepted its file: where and why the check runs in this process. Nothing is
// raised across it: an error of resident mode goes to standard error and answers 1.
extern "C" KS_EXPORT int32_t RunWithNote(const char* Note);
// RunWithNote for a program that has just read VarnoKestrane.ini: ConfigText (ConfigLength bytes) stands
// for the file's bytes, which the check then does not read again; null, the check reads the file.
extern "C" KS_EXPORT int32_t RunWithNoteAndConfig(const char* Note, const char* ConfigText, int64_t ConfigLength);

// The application object over the configuration of EngineFolder (empty: the folder of the running
// program), made the current one; raises when it cannot be built.
KS_EXPORT TRef<IVarnoKestraneApp> NewVarnoKestraneApp(const std::string& EngineFolder);
// Drops the engine's own reference to the application object, as the engine's end does; a program
// that created one may call it before its own end, while everything the object uses still stands.
KS_EXPORT void EndVarnoKestraneApp();
// A check of App that runs no chain, for asking plug-ins about themselves; CommandLine as for IArguments
// (empty: the process's own parameters).
KS_EXPORT TRef<IVarnoKestraneInstance> NewVarnoKestraneInstance(const std::string& CommandLine, IVarnoKestraneApp* App);
// Loads the plug-in libraries of the configuration into the plug-in list of Instance's application, as
// the Init phase of a check does.
KS_EXPORT void LoadPluginLibraries(IVarnoKestraneInstance* Instance);
// A command line as a check reads it; empty: the process's own parameters, parameter 0 the program's
// full path.
KS_EXPORT TRef<IArguments> NewArguments(const std::string& CommandLine);
