// The outline of KSMailOutline.h as the system's own mail reader sees the file.
#pragma once

#include <filesystem>
#include <string>

namespace kstest {

std::string MailOutline(const std::filesystem::path& mail);

}  // namespace kstest
