// Records appended to a file that many processes write at once (the logs): each record is one write to a
// descriptor opened for appending, so records of parallel writers never interleave.
#pragma once

#include <string>
#include <string_view>

#include "KSException.h"

namespace ksrtl {

// Appends record to fileName, creating the file (mode 0666 less the umask) when it is missing. False
// (errno set) when it cannot be opened or the record was not written whole.
KS_EXPORT bool AppendRecord(const std::string& fileName, std::string_view record);

}  // namespace ksrtl
