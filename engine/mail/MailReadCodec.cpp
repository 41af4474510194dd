#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "KSFiles.h"
#include "KSText.h"
#include "MailRead.h"

const char* const EncodeTypeNames[eUnknown + 1] = {"", "8bit", "7bit", "quoted-printable", "base64", "uuencode", ""};

namespace {

using TAlphabet = std::array<char, 64>;

constexpr TAlphabet MakeAlphabet(const char* chars) {
  TAlphabet a{};
  for (int i = 0; i < 64; ++i) a[i] = chars[i];
  return a;
}

constexpr TAlphabet MakeUUAlphabet() {
  TAlphabet a{};
  a[0] = '`';
  for (int i = 1; i < 64; ++i) a[i] = static_cast<char>(0x20 + i);
  return a;
}

constexpr TAlphabet Alphabets[3] = {
    MakeUUAlphabet(),
    MakeAlphabet("+-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"),
    MakeAlphabet("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"),
};

// Decoding tables: the 6-bit value of each alphabet character. UU and XX give every other byte 0;
// Base64 marks "=" with PadMark and every other byte with SkipMark, so that the decoder can pass over
// what a transport added (blanks, line ends).
constexpr uint8_t PadMark = 0x40;
constexpr uint8_t SkipMark = 0x80;

using TDecodeTable = std::array<uint8_t, 256>;

constexpr TDecodeTable MakeDecodeTable(const TAlphabet& alphabet, bool skipping) {
  TDecodeTable t{};
  for (auto& v : t) v = skipping ? SkipMark : 0;
  if (skipping) t['='] = PadMark;
  for (int i = 0; i < 64; ++i) t[static_cast<uint8_t>(alphabet[i])] = static_cast<uint8_t>(i);
  return t;
}

constexpr TDecodeTable DecodeTables[3] = {
    MakeDecodeTable(Alphabets[meUU], false),
    MakeDecodeTable(Alphabets[meXX], false),
    MakeDecodeTable(Alphabets[meBase64], true),
};

// The Base64 fast path: each character's value already shifted to its place in a group of four, and
// FastBad set for every character that needs the careful path ("=" and what is skipped).
constexpr uint32_t FastBad = 0x80000000u;

struct TBase64Fast {
  std::array<uint32_t, 256> Shifted[4];
};

constexpr TBase64Fast MakeBase64Fast() {
  TBase64Fast f{};
  for (int k = 0; k < 4; ++k) {
    for (int c = 0; c < 256; ++c) {
      const uint8_t v = DecodeTables[meBase64][c];
      f.Shifted[k][c] = (v & (PadMark | SkipMark)) ? FastBad : static_cast<uint32_t>(v) << (18 - 6 * k);
    }
  }
  return f;
}
constexpr TBase64Fast Base64Fast = MakeBase64Fast();

constexpr char HexDigits[] = "0123456789ABCDEF";

// Hexadecimal digit value, or -1.
constexpr std::array<int8_t, 256> MakeHexTable() {
  std::array<int8_t, 256> t{};
  for (auto& v : t) v = -1;
  for (int i = 0; i < 10; ++i) t['0' + i] = static_cast<int8_t>(i);
  for (int i = 0; i < 6; ++i) {
    t['A' + i] = static_cast<int8_t>(10 + i);
    t['a' + i] = static_cast<int8_t>(10 + i);
  }
  return t;
}
constexpr auto HexValue = MakeHexTable();

void EncodeBlocks(const uint8_t* s, std::size_t n, char* d, const TAlphabet& a) noexcept {
  std::size_t i = 0;
  for (; i + 3 <= n; i += 3, d += 4) {
    const uint32_t v = (uint32_t{s[i]} << 16) | (uint32_t{s[i + 1]} << 8) | s[i + 2];
    d[0] = a[v >> 18];
    d[1] = a[(v >> 12) & 63];
    d[2] = a[(v >> 6) & 63];
    d[3] = a[v & 63];
  }
  if (n - i == 1) {
    d[0] = a[s[i] >> 2];
    d[1] = a[(s[i] & 3) << 4];
    d[2] = d[3] = '=';
  } else if (n - i == 2) {
    d[0] = a[s[i] >> 2];
    d[1] = a[((s[i] & 3) << 4) | (s[i + 1] >> 4)];
    d[2] = a[(s[i + 1] & 15) << 2];
    d[3] = '=';
  }
}

inline void Put3(uint8_t* d, uint32_t v) noexcept {
  d[0] = static_cast<uint8_t>(v >> 16);
  d[1] = static_cast<uint8_t>(v >> 8);
  d[2] = static_cast<uint8_t>(v);
}

std::size_t DecodeBase64(const uint8_t* s, std::size_t n, uint8_t* d) noexcept {
  TBase64Decoder decoder;
  const std::size_t w = decoder.Feed(std::string_view(reinterpret_cast<const char*>(s), n), reinterpret_cast<char*>(d));
  return decoder.Finish(reinterpret_cast<char*>(d) + w);
}

std::size_t CountBase64Kept(const uint8_t* s, std::size_t n) noexcept {
  const TDecodeTable& t = DecodeTables[meBase64];
  std::size_t kept = 0;
  for (std::size_t i = 0; i < n; ++i) kept += (t[s[i]] & SkipMark) == 0;
  return kept;
}

// How many trailing "=" of a UU text are padding. "=" is also the UU character for 29, so a trailing
// "=" counts as padding only where the bits it stands for were filled with zeros by the encoder.
// end points just past the last of the kept characters (at most three) and total counts the whole text.
std::size_t UUPadding(const uint8_t* s, std::size_t n, std::size_t total) noexcept {
  if (n == 0 || s[n - 1] != '=') return 0;
  const bool two = n >= 2 && s[n - 2] == '=';
  if (total % 4 != 0) return two ? 2 : 1;
  const TDecodeTable& t = DecodeTables[meUU];
  if (two) return n >= 3 && (t[s[n - 3]] & 15) == 0 ? 2 : 0;
  return (t[s[n - 2]] & 3) == 0 ? 1 : 0;
}

std::size_t DecodePlain(const uint8_t* s, std::size_t n, uint8_t* d, TMailEncodingType type) noexcept {
  const TDecodeTable& t = DecodeTables[type];
  const std::size_t groups = n / 4;
  for (std::size_t g = 0; g < groups; ++g) {
    const uint8_t* q = s + g * 4;
    Put3(d + g * 3, (uint32_t{t[q[0]]} << 18) | (uint32_t{t[q[1]]} << 12) | (uint32_t{t[q[2]]} << 6) | t[q[3]]);
  }
  std::size_t pad;
  if (type == meUU) {
    pad = UUPadding(s, n, n);
  } else {
    pad = n > 0 && s[n - 1] == '=' ? (n > 1 && s[n - 2] == '=' ? 2 : 1) : 0;
  }
  const std::size_t w = groups * 3;
  return w > pad ? w - pad : 0;
}

}  // namespace

std::size_t TUUDecoder::Feed(std::string_view Piece, char* Dest) noexcept {
  const TDecodeTable& t = DecodeTables[meUU];
  const auto* s = reinterpret_cast<const uint8_t*>(Piece.data());
  auto* d = reinterpret_cast<uint8_t*>(Dest);
  std::size_t w = 0;
  for (std::size_t i = 0; i < Piece.size(); ++i) {
    FQuad = (FQuad << 6) | t[s[i]];
    if (++FHave == 4) {
      Put3(d + w, FQuad);
      w += 3;
      FQuad = 0;
      FHave = 0;
    }
  }
  // What the padding rule looks at: the last characters of the whole.
  const std::size_t n = Piece.size();
  if (n >= 3) {
    std::memcpy(FLast.data(), s + n - 3, 3);
  } else {
    for (std::size_t i = 0; i < n; ++i) {
      FLast[0] = FLast[1];
      FLast[1] = FLast[2];
      FLast[2] = s[i];
    }
  }
  FCount += n;
  FWritten += w;
  return w;
}

std::size_t TUUDecoder::Finish(char*) noexcept {
  // UUPadding over the last three characters, placed as the end of a text of FCount characters.
  const std::size_t kept = std::min<std::size_t>(FCount, 3);
  const std::size_t pad = UUPadding(FLast.data() + 3 - kept, kept, FCount);
  const std::size_t written = FWritten > pad ? FWritten - pad : 0;
  *this = TUUDecoder();
  return written;
}

namespace {

// Quoted-printable, byte classes of the encoder.
enum TQPClass : uint8_t { qpLiteral, qpEscape, qpLineEnd, qpBlank };

constexpr std::array<uint8_t, 256> MakeQPClasses(bool header) {
  std::array<uint8_t, 256> t{};
  for (int c = 128; c < 256; ++c) t[c] = qpEscape;
  t['='] = qpEscape;
  if (header) {
    // Inside an encoded word nothing may end the header line or close the word early.
    t['_'] = t['?'] = t['\r'] = t['\n'] = t['\t'] = qpEscape;
    t[' '] = qpBlank;
  } else {
    t['\r'] = t['\n'] = qpLineEnd;
  }
  return t;
}
constexpr auto QPBodyClasses = MakeQPClasses(false);
constexpr auto QPHeaderClasses = MakeQPClasses(true);

constexpr int QPMaxLine = 76;

// One pass of the encoder: counting when Write is false, writing to d when true.
template <bool Write>
std::size_t EncodeQP(std::string_view s, bool header, char* d) noexcept {
  const auto& classes = header ? QPHeaderClasses : QPBodyClasses;
  const auto* in = reinterpret_cast<const uint8_t*>(s.data());
  const std::size_t n = s.size();
  std::size_t w = 0;
  int lineLen = 0;
  std::size_t i = 0;
  while (i < n) {
    // A run of literal bytes that fits the line before any break is due.
    const std::size_t limit =
        header ? n : std::min(n, i + static_cast<std::size_t>(std::max(0, QPMaxLine - 1 - lineLen)));
    const std::size_t start = i;
    while (i < limit && classes[in[i]] == qpLiteral) {
      if constexpr (Write) d[w + (i - start)] = static_cast<char>(in[i]);
      ++i;
    }
    w += i - start;
    lineLen += static_cast<int>(i - start);
    if (i >= n) break;
    const uint8_t c = in[i];
    const uint8_t cls = classes[c];
    if (cls == qpLineEnd) {
      if constexpr (Write) d[w] = static_cast<char>(c);
      ++w;
      ++i;
      lineLen = 0;
      continue;
    }
    const int len = cls == qpEscape ? 3 : 1;
    if (!header && lineLen + len > QPMaxLine - 1) {
      // The last piece of a line may use the column that a soft break's "=" would take.
      const bool endsLine = i + 1 == n || in[i + 1] == '\r' || in[i + 1] == '\n';
      if (!endsLine || lineLen + len > QPMaxLine) {
        if constexpr (Write)
          std::memcpy(d + w, "=\r\n", 3);  // NOLINT(bugprone-not-null-terminated-result): no C string
        w += 3;
        lineLen = 0;
      }
    }
    if constexpr (Write) {
      if (cls == qpEscape) {
        d[w] = '=';
        d[w + 1] = HexDigits[c >> 4];
        d[w + 2] = HexDigits[c & 15];
      } else {
        d[w] = cls == qpBlank ? '_' : static_cast<char>(c);
      }
    }
    w += static_cast<std::size_t>(len);
    lineLen += len;
    ++i;
  }
  return w;
}

bool IsHeaderSpecial(uint8_t c) noexcept { return c < 32 || c >= 128; }

// A double quote toggles quoting unless a backslash stands before it.
bool IsQuoteToggle(std::string_view s, std::size_t i) noexcept { return s[i] == '"' && (i == 0 || s[i - 1] != '\\'); }

bool IsAddressDelimiter(char c) noexcept { return c == ' ' || c == '"' || c == '<' || c == '>'; }

}  // namespace

// Base64 over the characters it keeps. A last group of two or three characters gives the one or two
// bytes it holds (mail programs decode unpadded Base64 so); "=" in the final group pads it, and a lone
// "=" behind a complete group pads nothing.
std::size_t TBase64Decoder::Feed(std::string_view Piece, char* Dest) noexcept {
  const TDecodeTable& t = DecodeTables[meBase64];
  const auto* s = reinterpret_cast<const uint8_t*>(Piece.data());
  const std::size_t n = Piece.size();
  auto* d = reinterpret_cast<uint8_t*>(Dest);
  std::size_t i = 0;
  std::size_t w = 0;
  uint32_t quad = FQuad;
  int have = FHave;
  std::size_t groupPads = FGroupPads;
  std::size_t lastGroupPads = FLastGroupPads;
  while (i < n) {
    if (have == 0) {
      // Clean runs go eight and four characters at a time; anything else falls to the loop below.
      const auto& f = Base64Fast.Shifted;
      while (i + 8 <= n) {
        const uint32_t x = f[0][s[i]] | f[1][s[i + 1]] | f[2][s[i + 2]] | f[3][s[i + 3]];
        const uint32_t y = f[0][s[i + 4]] | f[1][s[i + 5]] | f[2][s[i + 6]] | f[3][s[i + 7]];
        if ((x | y) & FastBad) break;
        const uint64_t v = __builtin_bswap64(((uint64_t{x} << 24) | y) << 16);
        std::memcpy(d + w, &v, 6);
        w += 6;
        i += 8;
        lastGroupPads = 0;
      }
      while (i + 4 <= n) {
        const uint32_t x = f[0][s[i]] | f[1][s[i + 1]] | f[2][s[i + 2]] | f[3][s[i + 3]];
        if (x & FastBad) break;
        Put3(d + w, x);
        w += 3;
        i += 4;
        lastGroupPads = 0;
      }
      if (i >= n) break;
    }
    const uint8_t v = t[s[i++]];
    if (v & SkipMark) continue;
    groupPads += v == PadMark;
    quad = (quad << 6) | (v & 63u);
    if (++have == 4) {
      Put3(d + w, quad);
      w += 3;
      quad = 0;
      have = 0;
      lastGroupPads = groupPads;
      groupPads = 0;
    }
  }
  FQuad = quad;
  FHave = have;
  FGroupPads = groupPads;
  FLastGroupPads = lastGroupPads;
  FWritten += w;
  return w;
}

std::size_t TBase64Decoder::Finish(char* Dest) noexcept {
  auto* d = reinterpret_cast<uint8_t*>(Dest);
  std::size_t pad = FLastGroupPads;
  if (FHave >= 2) {
    const uint32_t quad = FQuad << (6 * (4 - FHave));
    d[0] = static_cast<uint8_t>(quad >> 16);
    if (FHave == 3) d[1] = static_cast<uint8_t>(quad >> 8);
    FWritten += static_cast<std::size_t>(FHave - 1);
    pad = FGroupPads;
  }
  const std::size_t written = FWritten > pad ? FWritten - pad : 0;
  *this = TBase64Decoder();
  return written;
}

TCharSet MakeCharSet(std::string_view chars) {
  TCharSet set;
  for (const char c : chars) set.set(static_cast<uint8_t>(c));
  return set;
}

// "=" and two hexadecimal digits is one byte; "=" before CR, LF or a blank is a soft break, which drops
// "=", its character and only the line end that belongs to it (CR LF after "=" CR; after "=" blank one
// CR LF, LF or CR); hard line breaks stay. Any other "=" is copied. A state between pieces stands for the
// bytes the whole would still have to look at.
std::size_t TQuotedPrintableDecoder::Feed(std::string_view Piece, char* Dest) noexcept {
  const char* s = Piece.data();
  const std::size_t n = Piece.size();
  std::size_t i = 0;
  std::size_t w = 0;
  while (i < n) {
    const char c = s[i];
    switch (FState) {
      case TState::Text: {
        // The plain run up to the next byte that means something is copied at once.
        std::size_t j = i;
        if (FHeader) {
          while (j < n && s[j] != '=' && s[j] != '_') ++j;
        } else {
          const void* p = std::memchr(s + i, '=', n - i);
          j = p ? static_cast<std::size_t>(static_cast<const char*>(p) - s) : n;
        }
        std::memcpy(Dest + w, s + i, j - i);
        w += j - i;
        i = j;
        if (i >= n) break;
        if (s[i] == '_') {
          Dest[w++] = ' ';
        } else {
          FState = TState::Equals;
        }
        ++i;
        break;
      }
      case TState::Equals:
        if (HexValue[static_cast<uint8_t>(c)] >= 0) {
          FHex = c;
          FState = TState::EqualsHex;
          ++i;
        } else if (c == '\n') {
          FState = TState::Text;
          ++i;
        } else if (c == '\r') {
          FState = TState::DropLF;
          ++i;
        } else if (c == ' ') {
          FState = TState::DropLineEnd;
          ++i;
        } else {
          // Copied, and the byte behind it read afresh.
          Dest[w++] = '=';
          FState = TState::Text;
        }
        break;
      case TState::EqualsHex:
        if (HexValue[static_cast<uint8_t>(c)] >= 0) {
          Dest[w++] =
              static_cast<char>((HexValue[static_cast<uint8_t>(FHex)] << 4) | HexValue[static_cast<uint8_t>(c)]);
          ++i;
        } else {
          Dest[w++] = '=';
          Dest[w++] = FHex;
        }
        FState = TState::Text;
        break;
      case TState::DropLF:
        if (c == '\n') ++i;
        FState = TState::Text;
        break;
      case TState::DropLineEnd:
        if (c == '\r') {
          FState = TState::DropLF;
          ++i;
        } else {
          if (c == '\n') ++i;
          FState = TState::Text;
        }
        break;
    }
  }
  FWritten += w;
  return w;
}

std::size_t TQuotedPrintableDecoder::Finish(char* Dest) noexcept {
  std::size_t w = 0;
  if (FState == TState::EqualsHex) {
    Dest[w++] = '=';
    Dest[w++] = FHex;
  } else if (FState == TState::Equals && FHeader) {
    // In a body a soft break that ends the content joins nothing to nothing ("abc=" is "abc"); an
    // encoded word keeps it.
    Dest[w++] = '=';
  }
  const std::size_t written = FWritten + w;
  *this = TQuotedPrintableDecoder(FHeader);
  return written;
}

std::string QuotedPrintableToAnsi(std::string_view S, bool Header) {
  std::string out(S.size(), '\0');
  TQuotedPrintableDecoder decoder(Header);
  const std::size_t fed = decoder.Feed(S, out.data());
  out.resize(decoder.Finish(out.data() + fed));
  return out;
}

// From this size on an encoding is counted before it is written.
constexpr std::size_t QPCountedSize = 0x1000000;

std::string AnsiToQuotedPrintable(std::string_view S, bool Header) {
  // One pass into a block of the worst size (every byte escaped, every line broken); only the pages
  // written are touched, and the result is cut from it. A large text is counted first and written into a
  // result of its size: the block and the result cut from it would hold its encoding twice.
  const std::size_t n = S.size();
  if (n > std::numeric_limits<std::size_t>::max() / 8 || n >= QPCountedSize) {
    std::string out(EncodeQP<false>(S, Header, nullptr), '\0');
    EncodeQP<true>(S, Header, out.data());
    return out;
  }
  // A soft break follows at least 73 characters of a line.
  const std::size_t worst = n * 3 + (n * 3 / (QPMaxLine - 3) + 1) * 3;
  const auto block = std::make_unique_for_overwrite<char[]>(worst);
  return std::string(block.get(), EncodeQP<true>(S, Header, block.get()));
}

bool BufferEncode(const void* Source, std::size_t SourceLen, void* Dest, std::size_t& DestLen,
                  TMailEncodingType EncodingType) noexcept {
  if (EncodingType > meBase64 || SourceLen / 3 >= std::numeric_limits<std::size_t>::max() / 4 - 1) return false;
  const std::size_t need = CalcEncodeBufSize(SourceLen);
  if (need > DestLen) return false;
  if (need > 0 && (!Source || !Dest)) return false;
  DestLen = need;
  EncodeBlocks(static_cast<const uint8_t*>(Source), SourceLen, static_cast<char*>(Dest), Alphabets[EncodingType]);
  return true;
}

bool BufferDecode(const void* Source, std::size_t SourceLen, void* Dest, std::size_t& DestLen,
                  TMailEncodingType EncodingType) noexcept {
  if (EncodingType > meBase64) return false;
  const auto* s = static_cast<const uint8_t*>(Source);
  if (SourceLen > 0 && !s) return false;
  std::size_t need = EncodingType == meBase64 ? CalcBase64DecodeBufSize(SourceLen) : CalcDecodeBufSize(SourceLen);
  if (need > DestLen && EncodingType == meBase64) need = CalcBase64DecodeBufSize(CountBase64Kept(s, SourceLen));
  if (need > DestLen) return false;
  if (need > 0 && !Dest) return false;
  auto* d = static_cast<uint8_t*>(Dest);
  DestLen = EncodingType == meBase64 ? DecodeBase64(s, SourceLen, d) : DecodePlain(s, SourceLen, d, EncodingType);
  return true;
}

std::string TextEncode(std::string_view S, TMailEncodingType EncodingType) {
  std::size_t len = CalcEncodeBufSize(S.size());
  if (len == 0) return {};
  std::string out(len, '\0');
  if (!BufferEncode(S.data(), S.size(), out.data(), len, EncodingType)) return {};
  // A UU text that ends in a genuine "=" (the character for 29) would read as padded; one more
  // character, beyond the last group and so ignored by every decoder, keeps it from ending in "=".
  if (EncodingType == meUU && S.size() % 3 == 0 && out.back() == '=') out.push_back(Alphabets[meUU][0]);
  return out;
}

std::string TextDecode(std::string_view S, TMailEncodingType EncodingType) {
  if (S.size() < (EncodingType == meBase64 ? 2u : 4u)) return {};
  std::size_t len = EncodingType == meBase64 ? CalcBase64DecodeBufSize(S.size()) : CalcDecodeBufSize(S.size());
  std::string out(len, '\0');
  if (!BufferDecode(S.data(), S.size(), out.data(), len, EncodingType)) return {};
  out.resize(len);
  return out;
}

std::string EncodeHeader(std::string_view S) {
  bool special = false;
  for (const char c : S) special |= IsHeaderSpecial(static_cast<uint8_t>(c));
  if (!special) return std::string(S);
  return "=?iso-8859-1?Q?" + AnsiToQuotedPrintable(S, true) + "?=";
}

namespace {

// Base64 as some readers decode the joined text of adjacent words: "=" is a character of value 0 there,
// only whole groups count, and each "=" among the last two characters drops one byte. A "=" inside the
// text thus puts a NUL into the name, which ends it for such a reader.
std::string DecodeWholeBase64Groups(std::string_view text) {
  static const std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";
  std::string out;
  uint32_t quad = 0;
  int have = 0;
  for (const char c : text) {
    const std::size_t value = alphabet.find(c);
    if (value == std::string_view::npos) continue;
    quad = (quad << 6) | static_cast<uint32_t>(value == 64 ? 0 : value);
    if (++have == 4) {
      out.push_back(static_cast<char>(quad >> 16));
      out.push_back(static_cast<char>(quad >> 8));
      out.push_back(static_cast<char>(quad));
      quad = 0;
      have = 0;
    }
  }
  int last = 2;
  for (std::size_t i = text.size(); i-- > 0 && last > 0;) {
    if (alphabet.find(text[i]) == std::string_view::npos) continue;
    if (text[i] == '=' && !out.empty()) out.pop_back();
    --last;
  }
  return out;
}

// A header text as runs: the text between encoded words (no charset) and the decoded words, adjacent
// words of one charset joined, as mail programs join them before they convert (a character of a
// multi-byte charset may span two words). JoinEncoded: adjacent words of one charset and one encoding
// join their encoded text, which is then decoded as one, as some readers do.
struct TWordRun {
  std::string Charset;
  std::string Bytes;
  bool Word = false;
  char Kind = 0;
  std::string Encoded;
};

std::vector<TWordRun> HeaderRuns(std::string_view S, bool joinEncoded = false) {
  std::vector<TWordRun> runs;
  auto text = [&](std::string_view t) {
    if (t.empty()) return;
    if (runs.empty() || runs.back().Word)
      runs.push_back({std::string(), std::string(t), false, 0, std::string()});
    else
      runs.back().Bytes.append(t);
  };
  auto word = [&](std::string_view charset, char kind, std::string_view encoded) {
    const bool join = !runs.empty() && runs.back().Word && ksrtl::AnsiSameText(runs.back().Charset, charset) &&
                      (!joinEncoded || runs.back().Kind == kind);
    if (!join) runs.push_back({std::string(charset), std::string(), true, kind, std::string()});
    if (joinEncoded)
      runs.back().Encoded.append(encoded);
    else
      runs.back().Bytes.append(kind == 'Q' ? QuotedPrintableToAnsi(encoded, true) : TextDecode(encoded, meBase64));
  };
  std::size_t pos = 0;
  bool afterWord = false;
  while (pos < S.size()) {
    const std::size_t open = S.find("=?", pos);
    if (open == std::string_view::npos) {
      text(S.substr(pos));
      break;
    }
    const std::string_view gap = S.substr(pos, open - pos);
    const std::size_t charsetEnd = S.find('?', open + 2);
    const std::size_t textStart = charsetEnd == std::string_view::npos ? charsetEnd : charsetEnd + 3;
    const std::size_t close =
        textStart <= S.size() && S[charsetEnd + 2] == '?' ? S.find("?=", textStart) : std::string_view::npos;
    if (close == std::string_view::npos) {
      // No word begins here ("=?" dropped, as always): one may begin behind it, where readers find it.
      text(gap);
      pos = open + 2;
      afterWord = false;
      continue;
    }
    // White space between two adjacent encoded words is no text (RFC 2047 6.2): "upd" "ate.exe" is one name.
    const char kind = static_cast<char>(S[charsetEnd + 1] & ~0x20);
    const bool isWord = kind == 'Q' || kind == 'B';
    const bool onlySpace = gap.find_first_not_of(" \t\r\n") == std::string_view::npos;
    if (!(afterWord && isWord && onlySpace)) text(gap);
    const std::string_view encoded = S.substr(textStart, close - textStart);
    // RFC 2231 lets a word name its language behind the charset ("utf-8*en").
    std::string_view charset = S.substr(open + 2, charsetEnd - open - 2);
    charset = charset.substr(0, charset.find('*'));
    afterWord = isWord;
    if (isWord)
      word(charset, kind, encoded);
    else
      text(encoded);
    pos = close + 2;
  }
  if (joinEncoded) {
    for (TWordRun& run : runs)
      if (run.Word)
        run.Bytes = run.Kind == 'Q' ? QuotedPrintableToAnsi(run.Encoded, true) : DecodeWholeBase64Groups(run.Encoded);
  }
  return runs;
}

}  // namespace

std::string DecodeHeader(std::string_view S) {
  std::string out;
  out.reserve(S.size());
  for (const TWordRun& run : HeaderRuns(S)) out.append(run.Bytes);
  return out;
}

std::vector<std::string> DecodeHeaderReadings(std::string_view S) {
  std::vector<std::string> readings;
  for (const bool joinEncoded : {false, true}) {
    // Reading k takes each run's k-th reading, or its last where it has fewer.
    std::vector<std::vector<std::string>> alternatives;
    std::size_t most = 1;
    for (const TWordRun& run : HeaderRuns(S, joinEncoded)) {
      alternatives.push_back(CharsetReadings(run.Charset, run.Bytes));
      most = std::max(most, alternatives.back().size());
    }
    for (std::size_t k = 0; k < most; ++k) {
      std::string reading;
      for (const auto& runReadings : alternatives) reading.append(runReadings[std::min(k, runReadings.size() - 1)]);
      if (std::find(readings.begin(), readings.end(), reading) == readings.end())
        readings.push_back(std::move(reading));
    }
  }
  return readings;
}

std::string HeaderEmailToAddress(std::string_view S) {
  bool inQuotes = false;
  for (std::size_t i = 0; i < S.size(); ++i) {
    if (IsQuoteToggle(S, i)) {
      inQuotes = !inQuotes;
    } else if (!inQuotes && S[i] == '<') {
      const std::size_t close = S.find('>', i + 1);
      return ksrtl::Trim(S.substr(i + 1, close == std::string_view::npos ? close : close - i - 1));
    }
  }
  inQuotes = false;
  for (std::size_t i = 0; i < S.size(); ++i) {
    if (IsQuoteToggle(S, i)) {
      inQuotes = !inQuotes;
    } else if (!inQuotes && S[i] == '@') {
      std::size_t start = i;
      while (start > 0 && !IsAddressDelimiter(S[start - 1])) --start;
      std::size_t end = i + 1;
      while (end < S.size() && !IsAddressDelimiter(S[end])) ++end;
      return ksrtl::Trim(S.substr(start, end - start));
    }
  }
  return {};
}

void ExtractAddressList(std::string_view S, ksrtl::TStringList& List) {
  bool inQuotes = false;
  std::size_t start = 0;
  std::size_t i = 0;
  while (i < S.size()) {
    if (IsQuoteToggle(S, i)) {
      inQuotes = !inQuotes;
    } else if (!inQuotes && S[i] == '<') {
      const std::size_t close = S.find('>', i + 1);
      if (close == std::string_view::npos) break;
      i = close;
    } else if (!inQuotes && S[i] == ',') {
      List.Add(ksrtl::Trim(S.substr(start, i - start)));
      start = i + 1;
    }
    ++i;
  }
  if (!inQuotes && start < S.size()) List.Add(ksrtl::Trim(S.substr(start)));
}

std::string MakeAddressList(const ksrtl::TStringList& List) {
  std::string out;
  for (const std::string& entry : List) {
    const std::string address = ksrtl::Trim(entry);
    if (address.empty()) continue;
    if (!out.empty()) out.append(",\r\n\t");
    out.append(address);
  }
  return out;
}

int64_t GetFileSize(const std::string& FileName) {
  ksrtl::TFileStatus status;
  if (!ksrtl::GetFileStatus(FileName, status) || !status.IsRegular) return 0;
  return status.Size;
}

bool ExtractNameValuePair(std::string_view S, std::string& Name, std::string& Value) {
  const std::size_t eq = S.find('=');
  if (eq == std::string_view::npos) {
    Name = std::string(S);
    Value.clear();
    return false;
  }
  Name = ksrtl::Trim(S.substr(0, eq));
  Value = ksrtl::Trim(S.substr(eq + 1));
  return true;
}

std::string RemoveQuotes(std::string_view S) {
  if (S.size() >= 2 && (S.front() == '"' || S.front() == '\'') && S.back() == S.front()) {
    return std::string(S.substr(1, S.size() - 2));
  }
  return std::string(S);
}

std::size_t PosAnyChar(std::string_view S, const TCharSet& Chars) noexcept {
  for (std::size_t i = 0; i < S.size(); ++i) {
    if (Chars.test(static_cast<uint8_t>(S[i]))) return i + 1;
  }
  return 0;
}
