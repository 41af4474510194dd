#include "KSSignedData.h"

#include <dlfcn.h>
#include <openssl/cms.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/objects.h>

#include <climits>

namespace ksrtl {

namespace {

// OpenSSL's crypto library is loaded when the first signed mail comes, not with the engine: it would
// cost every check several milliseconds of loading and binding, and few mails are signed. It is found by
// its SONAME as a library the engine linked against would be, in the system's library folders.
struct TCrypto {
  decltype(&d2i_CMS_ContentInfo) D2iCms = nullptr;
  decltype(&i2d_CMS_ContentInfo) I2dCms = nullptr;
  decltype(&CMS_ContentInfo_free) FreeCms = nullptr;
  decltype(&CMS_get0_type) CmsType = nullptr;
  decltype(&CMS_get0_content) CmsContent = nullptr;
  decltype(&OBJ_obj2nid) ObjToNid = nullptr;
  decltype(&ASN1_STRING_get0_data) StringData = nullptr;
  decltype(&ASN1_STRING_length) StringLength = nullptr;
  decltype(&ASN1_OCTET_STRING_set) SetOctets = nullptr;
  decltype(&CRYPTO_free) Free = nullptr;
  decltype(&ERR_clear_error) ClearErrors = nullptr;
  bool Loaded = false;
};

template <class T>
bool Bind(void* library, const char* name, T& function) {
  function = reinterpret_cast<T>(dlsym(library, name));
  return function != nullptr;
}

TCrypto LoadCrypto() {
  TCrypto crypto;
  void* library = dlopen(KS_CRYPTO_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  if (!library) return crypto;
  crypto.Loaded =
      Bind(library, "d2i_CMS_ContentInfo", crypto.D2iCms) && Bind(library, "i2d_CMS_ContentInfo", crypto.I2dCms) &&
      Bind(library, "CMS_ContentInfo_free", crypto.FreeCms) && Bind(library, "CMS_get0_type", crypto.CmsType) &&
      Bind(library, "CMS_get0_content", crypto.CmsContent) && Bind(library, "OBJ_obj2nid", crypto.ObjToNid) &&
      Bind(library, "ASN1_STRING_get0_data", crypto.StringData) &&
      Bind(library, "ASN1_STRING_length", crypto.StringLength) &&
      Bind(library, "ASN1_OCTET_STRING_set", crypto.SetOctets) && Bind(library, "CRYPTO_free", crypto.Free) &&
      Bind(library, "ERR_clear_error", crypto.ClearErrors);
  // Kept loaded for the process's life once bound: its functions stay in use.
  if (!crypto.Loaded) dlclose(library);
  return crypto;
}

// Null when the library is missing: a signed-data then reads as unreadable.
const TCrypto* Crypto() {
  static const TCrypto crypto = LoadCrypto();
  return crypto.Loaded ? &crypto : nullptr;
}

class TCms {
 public:
  // The structure in bytes; Get() is null when it cannot be read.
  TCms(const TCrypto& crypto, std::string_view bytes) : FCrypto(crypto) {
    if (bytes.empty() || bytes.size() > static_cast<std::size_t>(INT_MAX)) return;
    const auto* at = reinterpret_cast<const unsigned char*>(bytes.data());
    FCms = FCrypto.D2iCms(nullptr, &at, static_cast<long>(bytes.size()));
  }
  // The engine runs inside its host's process, whose thread may use OpenSSL too: nothing is left in the
  // thread's error queue.
  ~TCms() {
    if (FCms) FCrypto.FreeCms(FCms);
    FCrypto.ClearErrors();
  }
  TCms(const TCms&) = delete;
  TCms& operator=(const TCms&) = delete;
  CMS_ContentInfo* Get() const noexcept { return FCms; }

  // The signed content's octet string, or null with the outcome that says why there is none.
  ASN1_OCTET_STRING* SignedContent(TSignedDataOutcome& outcome) const {
    if (!FCms) {
      outcome = TSignedDataOutcome::Unreadable;
      return nullptr;
    }
    if (FCrypto.ObjToNid(FCrypto.CmsType(FCms)) != NID_pkcs7_signed) {
      outcome = TSignedDataOutcome::OtherType;
      return nullptr;
    }
    ASN1_OCTET_STRING** content = FCrypto.CmsContent(FCms);
    if (!content || !*content) {
      outcome = TSignedDataOutcome::NoContent;
      return nullptr;
    }
    outcome = TSignedDataOutcome::Content;
    return *content;
  }

 private:
  const TCrypto& FCrypto;
  CMS_ContentInfo* FCms = nullptr;
};

}  // namespace

TSignedData ReadSignedData(std::string_view Bytes) {
  TSignedData result;
  const TCrypto* crypto = Crypto();
  if (!crypto) return result;
  const TCms cms(*crypto, Bytes);
  if (const ASN1_OCTET_STRING* content = cms.SignedContent(result.Outcome))
    result.Content.assign(reinterpret_cast<const char*>(crypto->StringData(content)),
                          static_cast<std::size_t>(crypto->StringLength(content)));
  return result;
}

TSignedData ReplaceSignedContent(std::string_view Bytes, std::string_view Content) {
  TSignedData result;
  const TCrypto* crypto = Crypto();
  if (!crypto) return result;
  const TCms cms(*crypto, Bytes);
  ASN1_OCTET_STRING* content = cms.SignedContent(result.Outcome);
  if (!content) return result;
  unsigned char* written = nullptr;
  int size = -1;
  if (Content.size() <= static_cast<std::size_t>(INT_MAX) &&
      crypto->SetOctets(content, reinterpret_cast<const unsigned char*>(Content.data()),
                        static_cast<int>(Content.size())) == 1)
    size = crypto->I2dCms(cms.Get(), &written);
  if (size > 0 && written) {
    result.Content.assign(reinterpret_cast<const char*>(written), static_cast<std::size_t>(size));
  } else {
    result.Outcome = TSignedDataOutcome::Unreadable;
  }
  if (written) crypto->Free(written, __FILE__, __LINE__);
  return result;
}

bool LooksLikeSignedData(std::string_view Bytes) noexcept {
  // OBJECT IDENTIFIER 1.2.840.113549.1.7.2, behind the outer SEQUENCE's tag and length.
  constexpr std::string_view SignedDataOid("\x06\x09\x2a\x86\x48\x86\xf7\x0d\x01\x07\x02", 11);
  return Bytes.substr(0, SignedDataReach).find(SignedDataOid) != std::string_view::npos;
}

}  // namespace ksrtl
