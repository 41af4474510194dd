// VarnoKestraneConfig: the administrator's window over the engine's settings.
#include "VarnoKestraneConfig.h"

int main(int argc, char** argv) { return RunConfigProgram(argc, argv); }
