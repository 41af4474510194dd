// The "open" verb over RunProcess.
#include "KSShell.h"

#include <unistd.h>

#include <cerrno>

#include "KSFiles.h"
#include "KSText.h"

namespace ksrtl {

namespace {

// Matched as a prefix only, so an address that appears later in the text does not count.
bool IsAddress(const std::string& target) {
  return StartsText("http://", target) || StartsText("https://", target) || StartsText("mailto:", target);
}

// "name:" before any '/' reads as a scheme, as an opener would read it.
bool HasScheme(const std::string& target) {
  const std::size_t colon = target.find(':');
  // Example: "ftp:x" has no '/' (npos) and reads as a scheme; "/tmp/a:b" has its '/' at 0, before
  // the colon, and does not; a colon at 0 never counts.
  return colon != std::string::npos && colon > 0 && target.find('/') > colon;
}

TProcessResult Refused(int error) {
  TProcessResult result;
  result.Error = error;
  return result;
}

// With Wait off, RunProcess returns once the program has started and leaves it running.
TProcessResult Detached(const std::string& path, const std::vector<std::string>& argv) {
  TSpawnOptions options;
  options.Wait = false;
  return RunProcess(path, argv, options);
}

TProcessResult HandToOpener(const std::string& target) {
  int error = 0;
  // When xdg-open is not found, the error FindProgram set becomes the refusal's reason.
  const std::string opener = FindProgram("xdg-open", "", error);
  if (opener.empty()) return Refused(error);
  return Detached(opener, {"xdg-open", target});
}

}  // namespace

TProcessResult ShellOpen(const std::string& target) {
  if (target.empty()) return Refused(ENOENT);
  if (IsAddress(target)) return HandToOpener(target);
  if (HasScheme(target) || !IsAbsolutePath(target)) return Refused(EINVAL);
  TFileStatus status;
  if (!GetFileStatus(target, status) || !status.IsRegular) return Refused(ENOENT);
  if (::access(target.c_str(), X_OK) == 0) return Detached(target, {target});
  return HandToOpener(target);
}

}  // namespace ksrtl
