/*
 * Defines the log-kind words declared in the contract header.
 */
#include "KSIntf.h"

const char* const PriNames[6] = {"Error", "Warning", "Extended", "Passed", "Debug", ""};
