#include "KSSignedData.h"

#include <openssl/cms.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/objects.h>

#include <climits>
#include <memory>

namespace ksrtl {

namespace {

struct TCmsFree {
  void operator()(CMS_ContentInfo* cms) const noexcept { CMS_ContentInfo_free(cms); }
};
using TCms = std::unique_ptr<CMS_ContentInfo, TCmsFree>;

// The engine runs inside its host's process, whose thread may use OpenSSL too: nothing is left in the
// thread's error queue.
struct TErrorQueueGuard {
  TErrorQueueGuard() = default;
  TErrorQueueGuard(const TErrorQueueGuard&) = delete;
  TErrorQueueGuard& operator=(const TErrorQueueGuard&) = delete;
  ~TErrorQueueGuard() { ERR_clear_error(); }
};

TCms Parse(std::string_view bytes) {
  if (bytes.empty() || bytes.size() > static_cast<std::size_t>(INT_MAX)) return nullptr;
  const auto* at = reinterpret_cast<const unsigned char*>(bytes.data());
  return TCms(d2i_CMS_ContentInfo(nullptr, &at, static_cast<long>(bytes.size())));
}

// The signed content's octet string, or null with the outcome that says why there is none.
ASN1_OCTET_STRING* SignedContent(CMS_ContentInfo* cms, TSignedDataOutcome& outcome) {
  if (!cms) {
    outcome = TSignedDataOutcome::Unreadable;
    return nullptr;
  }
  if (OBJ_obj2nid(CMS_get0_type(cms)) != NID_pkcs7_signed) {
    outcome = TSignedDataOutcome::OtherType;
    return nullptr;
  }
  ASN1_OCTET_STRING** content = CMS_get0_content(cms);
  if (!content || !*content) {
    outcome = TSignedDataOutcome::NoContent;
    return nullptr;
  }
  outcome = TSignedDataOutcome::Content;
  return *content;
}

}  // namespace

TSignedData ReadSignedData(std::string_view Bytes) {
  const TErrorQueueGuard guard;
  TSignedData result;
  const TCms cms = Parse(Bytes);
  if (const ASN1_OCTET_STRING* content = SignedContent(cms.get(), result.Outcome))
    result.Content.assign(reinterpret_cast<const char*>(ASN1_STRING_get0_data(content)),
                          static_cast<std::size_t>(ASN1_STRING_length(content)));
  return result;
}

TSignedData ReplaceSignedContent(std::string_view Bytes, std::string_view Content) {
  const TErrorQueueGuard guard;
  TSignedData result;
  const TCms cms = Parse(Bytes);
  ASN1_OCTET_STRING* content = SignedContent(cms.get(), result.Outcome);
  if (!content) return result;
  unsigned char* written = nullptr;
  int size = -1;
  if (Content.size() <= static_cast<std::size_t>(INT_MAX) &&
      ASN1_OCTET_STRING_set(content, reinterpret_cast<const unsigned char*>(Content.data()),
                            static_cast<int>(Content.size())) == 1)
    size = i2d_CMS_ContentInfo(cms.get(), &written);
  if (size > 0 && written) {
    result.Content.assign(reinterpret_cast<const char*>(written), static_cast<std::size_t>(size));
  } else {
    result.Outcome = TSignedDataOutcome::Unreadable;
  }
  OPENSSL_free(written);
  return result;
}

bool LooksLikeSignedData(std::string_view Bytes) noexcept {
  // OBJECT IDENTIFIER 1.2.840.113549.1.7.2, behind the outer SEQUENCE's tag and length.
  constexpr std::string_view SignedDataOid("\x06\x09\x2a\x86\x48\x86\xf7\x0d\x01\x07\x02", 11);
  constexpr std::size_t Reach = 64;
  return Bytes.substr(0, Reach).find(SignedDataOid) != std::string_view::npos;
}

}  // namespace ksrtl
