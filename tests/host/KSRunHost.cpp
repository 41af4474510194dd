// A host program as the main filter program is one: it has the file named on its own command line checked
// through the engine's exported Run and answers with the check's exit code.
#include "KSMain.h"

int main() { return Run(); }
