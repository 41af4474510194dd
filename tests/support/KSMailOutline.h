// A mail's outline as a reader sees it, to check that a mail the system wrote reads as intended: one
// line per part, its type, indented by depth; then each header field "| Name: value" (value decoded, white
// space runs one blank; address fields as "display <address>" entries joined by ", "; Content-Type and
// Content-Disposition as their value and each parameter '; name="value"'); "! Defect" for each
// defect the reader found; and for a part without sub-parts "= " and the last line of its decoded body.
// An attached mail (message/rfc822) is outlined one level deeper.
#pragma once

#include <filesystem>
#include <string>

namespace kstest {

// Python's email package (policy=default) as a mail program reads the file; raises std::runtime_error
// when python3 cannot be run.
std::string PythonMailOutline(const std::filesystem::path& mail);

}  // namespace kstest
