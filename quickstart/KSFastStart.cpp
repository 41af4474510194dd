// The program the host server's scanner command line names: KSFastStart <file>. Its exit code is the
// verdict: 0 let the file pass, 1 virus found or mail blocked.
#include "KSFastStartClient.h"

int main() { return FastStart(); }
