// Resident mode: the engine stays in the host's process and checks the command lines clients hand over.
#include "KSMain.h"

// Not built yet: a resident start checks nothing and answers 0, as a second resident start does.
int32_t RunResident() { return 0; }
