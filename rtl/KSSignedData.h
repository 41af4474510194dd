// The content of a CMS signed-data (an S/MIME opaque-signed mail, RFC 5652), read and replaced through
// OpenSSL without verifying any signature: mail programs show the content whether or not it verifies.
// DER and BER are read alike (indefinite lengths, octet strings in chunks); a structure is at most what
// fits a mail part (below 2 GiB), and OpenSSL bounds how deeply its items nest. OpenSSL's library is
// loaded at the first call; where it is missing, every structure reads as Unreadable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "KSException.h"

namespace ksrtl {

enum class TSignedDataOutcome : uint8_t {
  Content,    // a signed-data that carries content: Content holds it
  NoContent,  // a signed-data without content (a detached signature, certificates only)
  OtherType,  // a CMS structure of another type (enveloped-data cannot be read without its key)
  Unreadable  // no CMS structure that OpenSSL reads
};

struct TSignedData {
  TSignedDataOutcome Outcome = TSignedDataOutcome::Unreadable;
  std::string Content;
};

KS_EXPORT TSignedData ReadSignedData(std::string_view Bytes);
// Bytes (a signed-data with content, as ReadSignedData reads it) with its content replaced by Content,
// written as DER; its signatures then no longer match, as they must not. Outcome Content holds the new
// structure in Content; any other outcome is Bytes' own, and Content is empty.
KS_EXPORT TSignedData ReplaceSignedContent(std::string_view Bytes, std::string_view Content);
// True when Bytes begin as a signed-data does: the object identifier of signed-data among the first
// bytes, where a reader that skips what it does not know would still find it.
KS_EXPORT bool LooksLikeSignedData(std::string_view Bytes) noexcept;
// The first bytes LooksLikeSignedData looks at.
constexpr std::size_t SignedDataReach = 64;

}  // namespace ksrtl
