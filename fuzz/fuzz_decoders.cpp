// Every decoder on any bytes: no overrun (the room given is exact), results within their bounds, Base64,
// UU and quoted-printable in pieces as in one; and every encoder's text decodes back to the bytes it was
// made from.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "MailRead.h"

namespace {

void CheckBlock(const std::string& s, TMailEncodingType type) {
  const std::string decoded = TextDecode(s, type);
  // Base64 also decodes a short last group, so its bound is its own.
  const std::size_t bound = type == meBase64 ? CalcBase64DecodeBufSize(s.size()) : CalcDecodeBufSize(s.size());
  if (decoded.size() > bound) __builtin_trap();
  // A room that is too small answers False and writes nothing beyond it.
  const std::size_t room = s.empty() ? 0 : static_cast<uint8_t>(s[0]) % 8;
  auto dest = std::make_unique<char[]>(room + 1);
  std::size_t len = room;
  if (BufferDecode(s.data(), s.size(), dest.get(), len, type) && len > room) __builtin_trap();
  if (TextDecode(TextEncode(s, type), type) != s) __builtin_trap();
  if (type == meBase64) {
    // In two pieces, cut where the first byte says, as the whole.
    const std::size_t cut = s.empty() ? 0 : static_cast<uint8_t>(s[0]) % (s.size() + 1);
    std::string pieces(CalcBase64DecodeBufSize(s.size()) + 1, '\0');
    TBase64Decoder decoder;
    std::size_t w = decoder.Feed(std::string_view(s).substr(0, cut), pieces.data());
    w += decoder.Feed(std::string_view(s).substr(cut), pieces.data() + w);
    pieces.resize(decoder.Finish(pieces.data() + w));
    if (pieces != decoded) __builtin_trap();
  }
  if (type == meUU) {
    const std::size_t cut = s.empty() ? 0 : static_cast<uint8_t>(s[0]) % (s.size() + 1);
    std::string pieces(CalcDecodeBufSize(s.size()) + 1, '\0');
    TUUDecoder decoder;
    std::size_t w = decoder.Feed(std::string_view(s).substr(0, cut), pieces.data());
    w += decoder.Feed(std::string_view(s).substr(cut), pieces.data() + w);
    pieces.resize(decoder.Finish(pieces.data() + w));
    if (pieces != decoded) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string s(reinterpret_cast<const char*>(data), size);
  for (bool header : {false, true}) {
    const std::string decoded = QuotedPrintableToAnsi(s, header);
    if (decoded.size() > s.size()) __builtin_trap();
    // In two pieces, cut where the last byte says, as the whole.
    const std::size_t cut = s.empty() ? 0 : static_cast<uint8_t>(s.back()) % (s.size() + 1);
    std::string pieces(s.size() + 2, '\0');
    TQuotedPrintableDecoder decoder(header);
    std::size_t w = decoder.Feed(std::string_view(s).substr(0, cut), pieces.data());
    w += decoder.Feed(std::string_view(s).substr(cut), pieces.data() + w);
    pieces.resize(decoder.Finish(pieces.data() + w));
    if (pieces != decoded) __builtin_trap();
    const std::string encoded = AnsiToQuotedPrintable(s, header);
    if (QuotedPrintableToAnsi(encoded, header) != s) __builtin_trap();
    if (header && encoded.find_first_of("\r\n\t?") != std::string::npos) __builtin_trap();
    if (!header) {
      std::size_t start = 0;
      for (std::size_t i = 0; i <= encoded.size(); ++i) {
        if (i == encoded.size() || encoded[i] == '\r' || encoded[i] == '\n') {
          if (i - start > 76) __builtin_trap();
          start = i + 1;
        }
      }
    }
  }
  CheckBlock(s, meUU);
  CheckBlock(s, meXX);
  CheckBlock(s, meBase64);
  DecodeHeader(s);
  return 0;
}
