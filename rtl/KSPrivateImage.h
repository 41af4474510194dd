// A loaded library's image in memory of this process alone. The loader maps a library's file with the
// file's own pages, so a rewrite of the file in place (cp over it, a rewrite of the same size) reaches the
// loaded code at once, and unloading it then runs what the new bytes say. Once its image is private, a
// rewrite of its file no longer reaches the loaded library, which keeps its handle, its addresses and its
// file name (as dladdr answers a plug-in that looks for files beside itself).
// Limits: the pages are copied as they stand, so call it at once after loading, before the library's own
// code runs again (a thread the library started and that writes its data meanwhile may lose a write); a
// rewrite of the file while it was being loaded is not undone; a system that lets no memory become
// executable once it was writable refuses, and the image stays mapped from the file.
#pragma once

#include <cstdint>
#include <string>

#include "KSDynLib.h"
#include "KSException.h"

namespace ksrtl {

enum class TPrivateImageOutcome : uint8_t {
  Done,
  NotFound,  // no loaded object has the handle's load address
  Refused    // a page could not be read, copied or given its protection; Error and Text say why
};

struct TPrivateImageResult {
  TPrivateImageOutcome Outcome = TPrivateImageOutcome::Refused;
  int Error = 0;
  std::string Text;
  bool Ok() const noexcept { return Outcome == TPrivateImageOutcome::Done; }
};

// Replaces every page of the library that is mapped from its file by a private copy with the same
// protection, in place.
KS_EXPORT TPrivateImageResult MakeImagePrivate(TLibHandle library);

}  // namespace ksrtl
