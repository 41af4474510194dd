// Files under numbered names in a folder that several processes share ("Temp0001.txt"): the name is
// chosen and the file created in one step (O_CREAT|O_EXCL, the next number when the name is taken), so
// no two checks ever get the same file. Mode 0600, since such files hold mail content; close-on-exec.
// Limits: numbers from 1 up to 99,999,999; the search tries each in turn.
#pragma once

#include <string>
#include <string_view>

#include "KSException.h"

namespace ksrtl {

// Creates Folder + '/' + Prefix + number (at least Width digits, more when it grows past them) + Suffix
// holding Data, for the first number whose name is free, and answers its path. Raises EFCreateError when
// no name is free or the folder takes no file, EInOutError when writing fails (the file is removed then).
KS_EXPORT std::string CreateNumberedFile(const std::string& Folder, std::string_view Prefix, int Width,
                                         std::string_view Suffix, std::string_view Data);

}  // namespace ksrtl
