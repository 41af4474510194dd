// Any bytes as an S/MIME signed-data: the content OpenSSL reads is the one a plain BER walk finds there
// (a reader that skips signatures and certificates shows that mail), and a replaced content reads back as
// it was put in.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "KSSignedData.h"

namespace {

struct TItem {
  uint8_t Tag = 0;
  std::string_view Content;
  std::size_t Next = 0;  // where the next item starts
};

// One BER item at at: a one-byte tag, a short, long or indefinite length.
std::optional<TItem> ReadItem(std::string_view data, std::size_t at, int depth = 0);

std::optional<std::size_t> EndOfContents(std::string_view data, std::size_t at, int depth) {
  while (at + 2 <= data.size()) {
    if (data[at] == 0 && data[at + 1] == 0) return at;
    const std::optional<TItem> kid = ReadItem(data, at, depth + 1);
    if (!kid) return std::nullopt;
    at = kid->Next;
  }
  return std::nullopt;
}

std::optional<TItem> ReadItem(std::string_view data, std::size_t at, int depth) {
  if (depth > 64 || at + 2 > data.size()) return std::nullopt;
  TItem item;
  item.Tag = static_cast<uint8_t>(data[at]);
  if ((item.Tag & 0x1F) == 0x1F) return std::nullopt;
  std::size_t length = static_cast<uint8_t>(data[at + 1]);
  at += 2;
  if (length == 0x80) {
    if (!(item.Tag & 0x20)) return std::nullopt;
    const std::optional<std::size_t> end = EndOfContents(data, at, depth);
    if (!end) return std::nullopt;
    item.Content = data.substr(at, *end - at);
    item.Next = *end + 2;
    return item;
  }
  if (length & 0x80) {
    const std::size_t count = length & 0x7F;
    if (count > 4 || at + count > data.size()) return std::nullopt;
    length = 0;
    for (std::size_t i = 0; i < count; ++i) length = length << 8 | static_cast<uint8_t>(data[at + i]);
    at += count;
  }
  if (length > data.size() - at) return std::nullopt;
  item.Content = data.substr(at, length);
  item.Next = at + length;
  return item;
}

// The bytes of an OCTET STRING, primitive or in chunks.
std::optional<std::string> Octets(const TItem& item, int depth = 0) {
  if (item.Tag == 0x04) return std::string(item.Content);
  if (item.Tag != 0x24 || depth > 64) return std::nullopt;
  std::string bytes;
  for (std::size_t at = 0; at < item.Content.size();) {
    const std::optional<TItem> chunk = ReadItem(item.Content, at);
    if (!chunk) return std::nullopt;
    const std::optional<std::string> part = Octets(*chunk, depth + 1);
    if (!part) return std::nullopt;
    bytes += *part;
    at = chunk->Next;
  }
  return bytes;
}

// ContentInfo { signed-data, [0] SignedData { version, digestAlgorithms, EncapsulatedContentInfo {
// eContentType, [0] OCTET STRING } ... } }
std::optional<std::string> PlainContent(std::string_view data) {
  const std::optional<TItem> info = ReadItem(data, 0);
  if (!info || info->Tag != 0x30) return std::nullopt;
  const std::optional<TItem> type = ReadItem(info->Content, 0);
  if (!type || type->Tag != 0x06 || type->Content != std::string_view("\x2a\x86\x48\x86\xf7\x0d\x01\x07\x02", 9))
    return std::nullopt;
  const std::optional<TItem> explicitTag = ReadItem(info->Content, type->Next);
  if (!explicitTag || explicitTag->Tag != 0xA0) return std::nullopt;
  const std::optional<TItem> signedData = ReadItem(explicitTag->Content, 0);
  if (!signedData || signedData->Tag != 0x30) return std::nullopt;
  std::optional<TItem> field = ReadItem(signedData->Content, 0);
  for (int i = 0; i < 2 && field; ++i) field = ReadItem(signedData->Content, field->Next);
  if (!field || field->Tag != 0x30) return std::nullopt;
  const std::optional<TItem> contentType = ReadItem(field->Content, 0);
  if (!contentType) return std::nullopt;
  const std::optional<TItem> content = ReadItem(field->Content, contentType->Next);
  if (!content || content->Tag != 0xA0) return std::nullopt;
  const std::optional<TItem> octets = ReadItem(content->Content, 0);
  return octets ? Octets(*octets) : std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const ksrtl::TSignedData read = ksrtl::ReadSignedData(bytes);
  if (read.Outcome != ksrtl::TSignedDataOutcome::Content) {
    if (!read.Content.empty()) __builtin_trap();
    return 0;
  }
  const std::optional<std::string> plain = PlainContent(bytes);
  if (plain && *plain != read.Content) __builtin_trap();
  // The content replaced, by itself and by other bytes, reads back as it was put in.
  for (const std::string& content : {read.Content, std::string("Content-Type: text/plain\r\n\r\nx") + read.Content}) {
    const ksrtl::TSignedData replaced = ksrtl::ReplaceSignedContent(bytes, content);
    if (replaced.Outcome != ksrtl::TSignedDataOutcome::Content) __builtin_trap();
    const ksrtl::TSignedData again = ksrtl::ReadSignedData(replaced.Content);
    if (again.Outcome != ksrtl::TSignedDataOutcome::Content || again.Content != content) __builtin_trap();
    if (PlainContent(replaced.Content) != content) __builtin_trap();
  }
  return 0;
}
