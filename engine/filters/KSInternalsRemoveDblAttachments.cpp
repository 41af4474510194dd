// The duplicate-attachment filter: removes every attachment of an incoming mail that repeats an earlier
// one (same line count, type, transfer encoding and encoded body lines; names do not count), so that a
// mail with many copies of one file is scanned and delivered with the first. It works in the Init phase
// and takes no part after it. Its errors stay its own: the mail goes on to the scanners.
//
// Attachments are grouped by a keyed hash of what the comparison looks at and confirmed line by line, so
// the cost grows with the mail, not with the square of its attachment count, and a sender cannot craft
// attachments that share a group. The removals are those of the pairwise rule (each attachment against
// every later one), in its order, with one exception: a copy that an HTML page of a multipart/related
// part shows by a Content-ID of its own stays, or the page would show a broken image.
#include <algorithm>
#include <array>
#include <iterator>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "KSInternals.h"
#include "KSRandom.h"
#include "KSText.h"

namespace {

constexpr int32_t MinAttachmentCount = 10;

// SipHash-2-4 over a stream of bytes: keyed, so that nobody who lacks the key can make two inputs meet.
class TSipHash {
 public:
  explicit TSipHash(const std::array<uint64_t, 2>& key)
      : FV{key[0] ^ 0x736F6D6570736575ull, key[1] ^ 0x646F72616E646F6Dull, key[0] ^ 0x6C7967656E657261ull,
           key[1] ^ 0x7465646279746573ull} {}

  void Update(std::string_view bytes) {
    for (const char c : bytes) {
      FTail |= static_cast<uint64_t>(static_cast<unsigned char>(c)) << (8 * (FLength % 8));
      if (++FLength % 8 == 0) {
        Compress(FTail);
        FTail = 0;
      }
    }
  }
  // A text with its length in front, so that a sequence of texts hashes apart from other cuts of it.
  void UpdateText(std::string_view text) {
    UpdateNumber(text.size());
    Update(text);
  }
  void UpdateNumber(uint64_t n) {
    char bytes[8];
    for (char& b : bytes) {
      b = static_cast<char>(n & 0xFF);
      n >>= 8;
    }
    Update(std::string_view(bytes, sizeof bytes));
  }
  uint64_t Final() {
    const uint64_t last = (FLength << 56) | FTail;
    Compress(last);
    FV[2] ^= 0xFF;
    for (int i = 0; i < 4; ++i) Round();
    return FV[0] ^ FV[1] ^ FV[2] ^ FV[3];
  }

 private:
  static uint64_t Rotl(uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }
  void Round() {
    FV[0] += FV[1];
    FV[1] = Rotl(FV[1], 13) ^ FV[0];
    FV[0] = Rotl(FV[0], 32);
    FV[2] += FV[3];
    FV[3] = Rotl(FV[3], 16) ^ FV[2];
    FV[0] += FV[3];
    FV[3] = Rotl(FV[3], 21) ^ FV[0];
    FV[2] += FV[1];
    FV[1] = Rotl(FV[1], 17) ^ FV[2];
    FV[2] = Rotl(FV[2], 32);
  }
  void Compress(uint64_t m) {
    FV[3] ^= m;
    Round();
    Round();
    FV[0] ^= m;
  }

  std::array<uint64_t, 4> FV;
  uint64_t FTail = 0;
  uint64_t FLength = 0;
};

struct TAttachmentKey {
  bool Readable = false;
  uint64_t Hash = 0;
  int32_t LineCount = 0;
  std::string ContentType;
  std::string Encoding;
  std::string ContentID;  // without its angle brackets
};

std::string BareContentID(const std::string& id) {
  std::string bare = ksrtl::Trim(id);
  if (bare.size() >= 2 && bare.front() == '<' && bare.back() == '>') bare = bare.substr(1, bare.size() - 2);
  return bare;
}

TAttachmentKey KeyOf(IMailAttachment* attachment, const std::array<uint64_t, 2>& hashKey) {
  TAttachmentKey key;
  if (!attachment) return key;
  key.ContentType = attachment->GetContentType();
  key.Encoding = attachment->GetContentTransferEncoding();
  key.ContentID = BareContentID(attachment->GetContentID());
  TRef<IStringList> body(attachment->GetBody());
  key.LineCount = body ? body->GetCount() : 0;
  TSipHash hash(hashKey);
  hash.UpdateText(key.ContentType);
  hash.UpdateText(key.Encoding);
  hash.UpdateNumber(static_cast<uint64_t>(key.LineCount));
  for (int32_t i = 0; i < key.LineCount; ++i) hash.UpdateText(body->GetStrings(i));
  key.Hash = hash.Final();
  key.Readable = true;
  return key;
}

bool SameLines(IStringList* a, IStringList* b) {
  if (!a || !b) return a == b;
  const int32_t count = a->GetCount();
  if (b->GetCount() != count) return false;
  for (int32_t i = 0; i < count; ++i)
    if (a->GetStrings(i) != b->GetStrings(i)) return false;
  return true;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The Content-IDs that "cid:" addresses in the page name, percent escapes decoded.
void CollectCidReferences(const std::string& html, std::unordered_set<std::string>& ids) {
  const std::string lower = ksrtl::LowerCase(html);
  constexpr std::string_view Ends = " \t\r\n\"'<>()";
  for (std::size_t at = lower.find("cid:"); at != std::string::npos; at = lower.find("cid:", at)) {
    std::string id;
    for (at += 4; at < html.size() && Ends.find(html[at]) == std::string_view::npos; ++at) {
      if (html[at] == '%' && at + 2 < html.size() && HexDigit(html[at + 1]) >= 0 && HexDigit(html[at + 2]) >= 0) {
        id += static_cast<char>(HexDigit(html[at + 1]) * 16 + HexDigit(html[at + 2]));
        at += 2;
      } else {
        id += html[at];
      }
    }
    if (!id.empty()) ids.insert(id);
  }
}

bool InRelatedPart(IMailPart* part) {
  for (TRef<IMailPart> owner(part->GetOwner()); owner; owner = TRef<IMailPart>(owner->GetOwner()))
    if (ksrtl::SameText(owner->GetContentType(), "multipart/related")) return true;
  return false;
}

void CollectPageReferences(IMailPart* part, std::unordered_set<std::string>& ids) {
  if (!part || !ksrtl::SameText(part->GetContentType(), "text/html") || !InRelatedPart(part)) return;
  std::string html(static_cast<std::size_t>(std::max(part->DecodedContent(nullptr), 0)), '\0');
  html.resize(static_cast<std::size_t>(std::max(part->DecodedContent(html.data()), 0)));
  CollectCidReferences(html, ids);
}

// The Content-IDs that the HTML pages of multipart/related parts show.
std::unordered_set<std::string> ShownContentIDs(IMail* mail) {
  std::unordered_set<std::string> ids;
  for (int32_t i = 0; i < mail->GetTextCount(); ++i)
    CollectPageReferences(TRef<IMailText>(mail->GetTexts(i)).Get(), ids);
  for (int32_t i = 0; i < mail->GetAttachmentCount(); ++i)
    CollectPageReferences(TRef<IMailAttachment>(mail->GetAttachments(i)).Get(), ids);
  return ids;
}

// Attachments of one hash, by their original numbers in mail order. A "free" one may go as a copy of
// any earlier equal one; one that a page shows by its Content-ID only as a copy of one with that ID.
struct TGroup {
  std::vector<int32_t> Free;
  std::unordered_map<std::string, std::vector<int32_t>> Shown;
};

class TDuplicateRemover {
 public:
  TDuplicateRemover(IVarnoKestraneInstance* instance, IPlugin* plugin, IMail* mail)
      : FInstance(instance), FPlugin(plugin), FMail(mail) {}

  void Run() {
    ReadKeys();
    // FAlive holds the original numbers of the attachments still in the mail, in mail order, so an
    // attachment's place in the mail is its place in FAlive.
    for (std::size_t place = 0; place < FAlive.size(); ++place) {
      const int32_t kept = FAlive[place];
      const TAttachmentKey& key = FKeys[static_cast<std::size_t>(kept)];
      if (!key.Readable) continue;
      TGroup& group = FGroups[FGroupOf.at(key.Hash)];
      const auto own = group.Shown.find(key.ContentID);
      std::vector<int32_t>* sameID = own != group.Shown.end() ? &own->second : nullptr;

      std::vector<int32_t> later = MembersAfter(group.Free, kept);
      if (sameID) {
        const std::vector<int32_t> withID = MembersAfter(*sameID, kept);
        std::vector<int32_t> merged;
        std::merge(later.begin(), later.end(), withID.begin(), withID.end(), std::back_inserter(merged));
        later.swap(merged);
      }
      RemoveCopiesOf(kept, later);

      std::erase_if(group.Free, [this](int32_t n) { return !IsStill(n); });
      if (sameID) std::erase_if(*sameID, [this](int32_t n) { return !IsStill(n); });
    }
    FInstance->LogOK(FPlugin, "passed");
  }

 private:
  void ReadKeys() {
    const std::array<uint64_t, 2> hashKey = {ksrtl::RandomNumber(), ksrtl::RandomNumber()};
    const int32_t count = FMail->GetAttachmentCount();
    bool anyContentID = false;
    for (int32_t i = 0; i < count; ++i) {
      FKeys.push_back(KeyOf(TRef<IMailAttachment>(FMail->GetAttachments(i)).Get(), hashKey));
      anyContentID = anyContentID || !FKeys.back().ContentID.empty();
      FAlive.push_back(i);
    }
    const std::unordered_set<std::string> shown =
        anyContentID ? ShownContentIDs(FMail) : std::unordered_set<std::string>();
    for (int32_t i = 0; i < count; ++i) {
      const TAttachmentKey& key = FKeys[static_cast<std::size_t>(i)];
      if (!key.Readable) continue;
      const auto [at, added] = FGroupOf.emplace(key.Hash, FGroups.size());
      if (added) FGroups.emplace_back();
      TGroup& group = FGroups[at->second];
      if (!key.ContentID.empty() && shown.contains(key.ContentID))
        group.Shown[key.ContentID].push_back(i);
      else
        group.Free.push_back(i);
    }
  }

  static std::vector<int32_t> MembersAfter(const std::vector<int32_t>& members, int32_t kept) {
    return std::vector<int32_t>(std::upper_bound(members.begin(), members.end(), kept), members.end());
  }

  void RemoveCopiesOf(int32_t kept, const std::vector<int32_t>& later) {
    TRef<IStringList> keptBody;
    for (const int32_t candidate : later) {
      if (!IsStill(candidate) || !SameKey(kept, candidate)) continue;
      if (!keptBody) keptBody = BodyOf(kept);
      if (SameLines(keptBody.Get(), BodyOf(candidate).Get())) Remove(candidate);
    }
  }

  bool SameKey(int32_t a, int32_t b) const {
    const TAttachmentKey& x = FKeys[static_cast<std::size_t>(a)];
    const TAttachmentKey& y = FKeys[static_cast<std::size_t>(b)];
    return x.LineCount == y.LineCount && x.ContentType == y.ContentType && x.Encoding == y.Encoding;
  }

  TRef<IStringList> BodyOf(int32_t original) const {
    TRef<IMailAttachment> attachment(FMail->GetAttachments(Place(original)));
    return TRef<IStringList>(attachment->GetBody());
  }

  bool IsStill(int32_t original) const { return std::binary_search(FAlive.begin(), FAlive.end(), original); }
  int32_t Place(int32_t original) const {
    return static_cast<int32_t>(std::lower_bound(FAlive.begin(), FAlive.end(), original) - FAlive.begin());
  }

  void Remove(int32_t original) {
    const int32_t place = Place(original);
    FInstance->LogWarn(FPlugin, "Double attachment removed");
    FMail->DeleteAttachment(place);
    // A part with parts of its own takes them along; they follow it in the list.
    const auto left = static_cast<std::size_t>(std::max(FMail->GetAttachmentCount(), 0));
    const std::size_t gone = std::min(FAlive.size() > left ? FAlive.size() - left : 0, FAlive.size() - place);
    const auto first = FAlive.begin() + place;
    FAlive.erase(first, first + static_cast<std::ptrdiff_t>(gone));
  }

  IVarnoKestraneInstance* FInstance;
  IPlugin* FPlugin;
  IMail* FMail;
  std::vector<TAttachmentKey> FKeys;
  std::vector<int32_t> FAlive;
  std::vector<TGroup> FGroups;
  std::unordered_map<uint64_t, std::size_t> FGroupOf;
};

}  // namespace

TPluginRemoveDblAttachments::TPluginRemoveDblAttachments() : TPlugin("RemoveDblAttachments", 1, 0) {}

bool TPluginRemoveDblAttachments::Init(IVarnoKestraneInstance* Instance) {
  try {
    TRef<IConfig> config(Instance->GetConfig());
    if (!config->GetIntelliVirusScan() || Instance->GetFileType() != ftInMail) return false;
    TRef<IMail> mail(Instance->GetMail());
    if (!mail || mail->GetAttachmentCount() < MinAttachmentCount) return false;
    TDuplicateRemover(Instance, this, mail.Get()).Run();
  } catch (...) {
    // An error in the mail (also one of its reading, which GetMail raises to the first filter that asks) must
    // not keep the scanners from running.
    LogCaughtException(Instance, this);
  }
  return false;
}

bool TPluginRemoveDblAttachments::DoExecute(IVarnoKestraneInstance*) { return true; }
