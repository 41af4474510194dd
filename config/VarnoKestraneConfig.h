// The start and the end of the configuration program, as main() runs them; the tests run the same.
#pragma once

#include <memory>
#include <string>

class TFormMain;

struct TConfigStartOptions {
  std::string ProductFolder;  // empty: the folder of the running program
  bool CheckInstance = true;  // ask a running instance first
};

// The main window while the program runs.
extern std::unique_ptr<TFormMain> FormMain;

// Everything before the event loop, once the QApplication exists: translation, the single-instance check,
// the application title, the splash, the main window and the about box. False when the program must end
// now (another instance took over, or the main window could not be created); then ExitCode tells how.
bool StartConfigProgram(const TConfigStartOptions& options, int& exitCode);
// Everything after the event loop, in reverse order.
void EndConfigProgram();
// The whole program.
int RunConfigProgram(int argc, char** argv);
