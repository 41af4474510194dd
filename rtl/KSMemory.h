// How much physical memory the machine can still give without swapping, so that a large mail is read
// from its file instead of into memory.
#pragma once

#include <cstdint>

#include "KSException.h"

namespace ksrtl {

// Bytes of available physical memory (the kernel's estimate); 0 when it cannot be read.
KS_EXPORT int64_t AvailablePhysicalMemory();

}  // namespace ksrtl
