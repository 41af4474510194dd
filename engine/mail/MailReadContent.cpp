// Content of a mail part: raw (joined from its body lines), decoded, and replaced by new content in a
// chosen transfer encoding.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "KSText.h"
#include "MailRead.h"
#include "MailReadSource.h"

namespace {

constexpr std::size_t EncodedLineLength = 76;

// Appends to a caller's block, or only counts when there is none. With a room, never past it: a body
// read from the file again may no longer be the one the room was counted on.
class TRawOut {
 public:
  explicit TRawOut(char* target, std::size_t room = SIZE_MAX) : FTarget(target), FRoom(room) {}
  void Append(std::string_view s) {
    if (s.size() > FRoom - FSize) throw EMailDecodeError("Error decoding mail part.");
    if (FTarget && !s.empty()) std::memcpy(FTarget + FSize, s.data(), s.size());
    FSize += s.size();
  }
  std::size_t GetSize() const noexcept { return FSize; }

 private:
  char* FTarget;
  std::size_t FRoom;
  std::size_t FSize = 0;
};

// Base64 pieces decoded into a block of a given room, never past it (see TRawOut): where a piece could
// decode beyond the room, it goes through a small block first.
class TBoundedBase64 {
 public:
  TBoundedBase64(char* target, std::size_t room) : FTarget(target), FRoom(room) {}
  void Feed(std::string_view piece) {
    while (!piece.empty()) {
      if ((piece.size() + 3) / 4 * 3 <= FRoom - FWritten) {
        FWritten += FDecoder.Feed(piece, FTarget + FWritten);
        return;
      }
      const std::string_view part = piece.substr(0, ScratchChars);
      piece.remove_prefix(part.size());
      char scratch[(ScratchChars + 3) / 4 * 3];
      Put(scratch, FDecoder.Feed(part, scratch));
    }
  }
  std::size_t Finish() {
    // The end adds at most two bytes; padding only takes bytes back.
    char tail[2];
    const std::size_t whole = FDecoder.Finish(tail);
    if (whole > FWritten) Put(tail, whole - FWritten);
    return whole;
  }

 private:
  static constexpr std::size_t ScratchChars = 256;
  void Put(const char* bytes, std::size_t n) {
    if (n > FRoom - FWritten) throw EMailDecodeError("Error decoding mail part.");
    if (n > 0) std::memcpy(FTarget + FWritten, bytes, n);
    FWritten += n;
  }
  char* FTarget;
  std::size_t FRoom;
  std::size_t FWritten = 0;
  TBase64Decoder FDecoder;
};

bool IsUUTrailer(std::string_view line) { return ksrtl::AnsiSameText(ksrtl::Trim(line), "end"); }

// "begin", a blank and an octal mode, as uuencode writes it.
bool IsUUBegin(std::string_view line) {
  if (line.size() < 7 || !ksrtl::StartsText("begin ", line)) return false;
  std::size_t i = 6;
  const std::size_t digits = i;
  while (i < line.size() && line[i] >= '0' && line[i] <= '7') ++i;
  return i > digits && (i == line.size() || line[i] == ' ');
}

int UUValue(char c) { return (static_cast<uint8_t>(c) - 0x20) & 0x3F; }

// A line whose length character agrees with its length: at most one character more than its groups,
// and at most three fewer than its bytes need (a transport may strip trailing blanks, which are zeros).
bool IsUULengthLine(std::string_view line) {
  if (line.empty()) return true;
  const std::size_t n = static_cast<std::size_t>(UUValue(line[0]));
  const std::size_t chars = line.size() - 1;
  return chars + 3 >= (n * 4 + 2) / 3 && chars <= (n + 2) / 3 * 4 + 1;
}

// The data of a uuencoded body: after a "begin" line, when present, up to the "end" trailer. Standard
// uuencode starts every line with its length character; the form this system writes has none, so a body
// counts as standard only when it has a begin line and every data line agrees with its length character.
struct TUUBody {
  std::vector<std::string> Lines;
  std::size_t Start = 0;
  std::size_t Stop = 0;  // one past the last data line
  bool Standard = false;
};

TUUBody ReadUUBody(TMailPart& part) {
  TUUBody uu;
  part.EachBodyLine([&](std::string_view l) { uu.Lines.emplace_back(l); });
  std::size_t first = 0;
  std::size_t last = uu.Lines.size();
  while (first < last && uu.Lines[first].empty()) ++first;
  while (last > first && uu.Lines[last - 1].empty()) --last;
  uu.Start = first;
  bool begun = false;
  for (std::size_t i = first; i + 1 < last; ++i) {
    if (ksrtl::StartsText("begin ", uu.Lines[i])) {
      uu.Start = i + 1;
      begun = IsUUBegin(uu.Lines[i]);
      break;
    }
  }
  std::size_t trailer = last;
  for (std::size_t i = last; i > uu.Start; --i) {
    // Only a line that reads "end" is the trailer; a data line that merely begins with it is data.
    if (IsUUTrailer(uu.Lines[i - 1])) {
      trailer = i - 1;
      break;
    }
  }
  uu.Standard = begun && std::all_of(uu.Lines.begin() + static_cast<std::ptrdiff_t>(uu.Start),
                                     uu.Lines.begin() + static_cast<std::ptrdiff_t>(trailer),
                                     [](const std::string& l) { return IsUULengthLine(l); });
  if (uu.Standard) {
    uu.Stop = trailer;
  } else {
    // This system's form: the line above the trailer is the zero-length line of the trailer.
    uu.Stop = trailer == last ? last : (trailer > uu.Start ? trailer - 1 : uu.Start);
  }
  return uu;
}

// Standard uuencode, line by line: each line's length character says how many bytes it holds; missing
// characters count as zeros and characters beyond them are ignored, as uudecode reads them. Written at
// out, or only counted without it.
std::size_t DecodeStandardUU(const TUUBody& uu, char* out) {
  std::size_t w = 0;
  for (std::size_t i = uu.Start; i < uu.Stop; ++i) {
    const std::string& line = uu.Lines[i];
    if (line.empty()) continue;
    const std::size_t n = static_cast<std::size_t>(UUValue(line[0]));
    if (!out) {
      w += n;
      continue;
    }
    auto at = [&](std::size_t k) { return k < line.size() ? UUValue(line[k]) : 0; };
    for (std::size_t b = 0, k = 1; b < n; b += 3, k += 4) {
      const uint32_t v = (static_cast<uint32_t>(at(k)) << 18) | (static_cast<uint32_t>(at(k + 1)) << 12) |
                         (static_cast<uint32_t>(at(k + 2)) << 6) | static_cast<uint32_t>(at(k + 3));
      for (std::size_t j = 0; j < 3 && b + j < n; ++j) out[w++] = static_cast<char>(v >> (16 - 8 * j));
    }
  }
  return w;
}

}  // namespace

namespace {

// The raw content piece by piece, as the transfer encoding joins the body lines.
template <class F>
void EachRawPiece(TMailPart& part, TEncodeType type, F&& append) {
  if (type == eBase64) {
    // Empty lines add nothing, so every line's text in order is the data.
    part.EachBodyLine(append);
  } else if (type == eUUE) {
    const TUUBody uu = ReadUUBody(part);
    for (std::size_t i = uu.Start; i < uu.Stop; ++i) append(std::string_view(uu.Lines[i]));
  } else {
    bool firstLine = true;
    part.EachBodyLine([&](std::string_view l) {
      if (!firstLine) append(std::string_view("\r\n"));
      firstLine = false;
      append(l);
    });
  }
}

// The body's bytes from the mail's file, at most Limit of them; a whole body without its last line end.
std::string BodySpanBytes(const TMailSource& source, int64_t start, int64_t end, std::size_t Limit) {
  const int64_t whole = end - start;
  const int64_t length = std::min<int64_t>(whole, static_cast<int64_t>(std::min<std::size_t>(Limit, INT64_MAX)));
  std::string bytes(static_cast<std::size_t>(length), '\0');
  source.ReadInto(start, length, bytes.data());
  if (length == whole) {
    if (!bytes.empty() && bytes.back() == '\n') bytes.pop_back();
    if (!bytes.empty() && bytes.back() == '\r') bytes.pop_back();
  }
  return bytes;
}

}  // namespace

std::size_t TMailPart::GetFileContent(void* Buffer) {
  TRawOut out(static_cast<char*>(Buffer));
  EachRawPiece(*this, ContentEncodeType(), [&](std::string_view piece) { out.Append(piece); });
  return out.GetSize();
}

std::string TMailPart::GetFileContent() {
  // One pass over the body: a body read on first use is read from the file only once.
  std::string raw;
  raw.reserve(static_cast<std::size_t>(std::max<int64_t>(FBodyEnd - FBodyStart, 0)));
  EachRawPiece(*this, ContentEncodeType(), [&](std::string_view piece) { raw.append(piece); });
  return raw;
}

// Room for the raw content: a body read on first use is bounded by its place in the file; one in memory is
// counted.
std::size_t TMailPart::RawContentBound() {
  return ReadOnFirstUse() ? static_cast<std::size_t>(std::max<int64_t>(FBodyEnd - FBodyStart, 0))
                          : GetFileContent(nullptr);
}

const TMailPart::TDecoded& TMailPart::Decoded() {
  const std::string encoding = GetContentTransferEncoding();
  if (FDecoded.Valid && FDecoded.Generation == FBodyGeneration && FDecoded.Encoding == encoding) return FDecoded;
  ReleaseDecoded();
  TDecoded decoded;
  auto keep = [&decoded](std::string bytes) {
    decoded.Bytes = std::move(bytes);
    decoded.Size = decoded.Bytes.size();
  };
  const TEncodeType type = ContentEncodeType();
  switch (type) {
    case e7bit:
    case e8bit:
      keep(GetFileContent());
      break;
    case eQuotedPrintable: {
      // Decoded piece by piece as the body is read, as Base64 is: no copy of the encoded text. The room
      // is the body's span, more only where its lines end in a lone LF, which the content reads as CR LF.
      std::size_t room = RawContentBound() + 2;
      decoded.Bytes.resize(room + 1);
      TQuotedPrintableDecoder decoder;
      std::size_t written = 0;
      EachRawPiece(*this, eQuotedPrintable, [&](std::string_view piece) {
        if (written + piece.size() + 2 > room) {
          room = std::max(room * 2, written + piece.size() + 2);
          decoded.Bytes.resize(room + 1);
        }
        written += decoder.Feed(piece, decoded.Bytes.data() + written);
      });
      decoded.Size = decoder.Finish(decoded.Bytes.data() + written);
      break;
    }
    case eBase64: {
      // Decoded line by line as the body is read, so no copy of the encoded text is held beside the
      // result.
      const std::size_t bound = RawContentBound();
      decoded.Bytes.resize(CalcBase64DecodeBufSize(bound) + 1);
      TBase64Decoder decoder;
      std::size_t rawSize = 0;
      std::size_t written = 0;
      EachRawPiece(*this, eBase64, [&](std::string_view piece) {
        rawSize += piece.size();
        if (rawSize > bound) throw EMailDecodeError("Error decoding mail part.");
        written += decoder.Feed(piece, decoded.Bytes.data() + written);
      });
      decoded.Size = decoder.Finish(decoded.Bytes.data() + written);
      decoded.Room = CalcBase64DecodeBufSize(rawSize);
      break;
    }
    case eUUE: {
      // Straight into the part's block, line by line: no joined copy of the encoded lines.
      const TUUBody uu = ReadUUBody(*this);
      if (uu.Standard) {
        decoded.Bytes.resize(DecodeStandardUU(uu, nullptr) + 1);
        decoded.Size = DecodeStandardUU(uu, decoded.Bytes.data());
        break;
      }
      std::size_t rawSize = 0;
      for (std::size_t i = uu.Start; i < uu.Stop; ++i) rawSize += uu.Lines[i].size();
      decoded.Room = CalcDecodeBufSize(rawSize);
      decoded.Bytes.resize(decoded.Room + 1);
      TUUDecoder decoder;
      std::size_t written = 0;
      for (std::size_t i = uu.Start; i < uu.Stop; ++i)
        written += decoder.Feed(uu.Lines[i], decoded.Bytes.data() + written);
      decoded.Size = decoder.Finish(decoded.Bytes.data() + written);
      break;
    }
    default:
      keep(GetFileContent());
      break;
  }
  decoded.Bytes.resize(decoded.Size);
  if (decoded.Room < decoded.Size) decoded.Room = decoded.Size;
  decoded.Generation = FBodyGeneration;
  decoded.Encoding = encoding;
  decoded.Valid = true;
  FDecoded = std::move(decoded);
  return FDecoded;
}

void TMailPart::ReleaseDecoded() noexcept {
  // Swapped out, the block goes: a string keeps it when an empty one is moved into it.
  std::string().swap(FDecoded.Bytes);
  FDecoded = TDecoded();
}

bool TMailPart::LetsDecodedGo() const noexcept {
  return ReadOnFirstUse() || FDecoded.Size >= static_cast<std::size_t>(TMail::WholeReadLimit);
}

std::size_t TMailPart::LocatedRoom(TEncodeType type) {
  if (SpanIsCrLfLines()) {
    // Known from the parse without reading the body again.
    const auto span = static_cast<std::size_t>(FBodyEnd - FBodyStart);
    return type == eBase64 ? CalcBase64DecodeBufSize(span - 2 * static_cast<std::size_t>(FLinesSeen.Count)) : span - 2;
  }
  TCountedRoom& counted = FCountedRoom;
  if (counted.Valid && counted.Generation == FBodyGeneration && counted.Type == type) return counted.Room;
  std::size_t n = 0;
  EachRawPiece(*this, type, [&n](std::string_view piece) { n += piece.size(); });
  counted = {type == eBase64 ? CalcBase64DecodeBufSize(n) : n, FBodyGeneration, type, true};
  return counted.Room;
}

std::size_t TMailPart::DecodeLocatedInto(TEncodeType type, char* target, std::size_t room) {
  if (type == eBase64) {
    // Line ends lie outside the alphabet, so the bytes decode as the joined lines do, under either rule.
    TBoundedBase64 out(target, room);
    FSource->ForEachChunk(
        FBodyStart, FBodyEnd, [](void* c, std::string_view piece) { static_cast<TBoundedBase64*>(c)->Feed(piece); },
        &out);
    return out.Finish();
  }
  TRawOut out(target, room);
  if (SpanIsCrLfLines())
    FSource->ForEachChunk(
        FBodyStart, FBodyEnd - 2, [](void* c, std::string_view piece) { static_cast<TRawOut*>(c)->Append(piece); },
        &out);
  else
    EachRawPiece(*this, type, [&out](std::string_view piece) { out.Append(piece); });
  return out.GetSize();
}

std::string TMailPart::LocatedContent(TEncodeType type) {
  if (type == eBase64) {
    std::string out(LocatedRoom(type), '\0');
    out.resize(DecodeLocatedInto(type, out.data(), out.size()));
    return out;
  }
  // Appended in one pass, never cleared first.
  if (!SpanIsCrLfLines()) return GetFileContent();
  std::string out;
  out.reserve(LocatedRoom(type));
  FSource->ForEachChunk(
      FBodyStart, FBodyEnd - 2, [](void* c, std::string_view piece) { static_cast<std::string*>(c)->append(piece); },
      &out);
  return out;
}

std::size_t TMailPart::DecodedContent(void* Buffer) {
  const TEncodeType type = ContentEncodeType();
  std::string_view bytes;
  if (type == eBase64 && GetBodyBytes(bytes)) {
    // In memory with its line ends outside the alphabet: the size call only counts, and the fill call
    // decodes the located bytes straight into the caller's block.
    const std::size_t n = GetFileContent(nullptr);
    std::size_t room = CalcBase64DecodeBufSize(n);
    if (!Buffer || n == 0) return n == 0 ? 0 : room;
    if (!BufferDecode(bytes.data(), bytes.size(), Buffer, room, meBase64))
      throw EMailDecodeError("Error decoding mail part.");
    return room;
  }
  if ((type == e7bit || type == e8bit) && !ReadOnFirstUse()) return GetFileContent(Buffer);
  if ((type == e7bit || type == e8bit || type == eBase64) && ReadOnFirstUse()) {
    // Read from the file again rather than held: a large mail never keeps a decoded copy of itself.
    const std::size_t room = LocatedRoom(type);
    return Buffer ? DecodeLocatedInto(type, static_cast<char*>(Buffer), room) : room;
  }
  const TDecoded& decoded = Decoded();
  const std::size_t size = decoded.Size;
  if (!Buffer) return decoded.Room;
  if (size > 0) std::memcpy(Buffer, decoded.Bytes.data(), size);
  // Handed out whole: a large part does not keep a second copy of itself.
  if (LetsDecodedGo()) ReleaseDecoded();
  return size;
}

std::string TMailPart::DecodedContent() {
  const TEncodeType type = ContentEncodeType();
  if ((type == e7bit || type == e8bit) && !ReadOnFirstUse()) return GetFileContent();
  std::string_view located;
  if (type == eBase64 && GetBodyBytes(located)) {
    std::string out(DecodedContent(nullptr), '\0');
    out.resize(DecodedContent(out.data()));
    return out;
  }
  if ((type == e7bit || type == e8bit || type == eBase64) && ReadOnFirstUse()) return LocatedContent(type);
  Decoded();
  if (!LetsDecodedGo()) return FDecoded.Bytes;
  // Handed over, not copied: a large part does not keep a second copy of itself.
  std::string out = std::move(FDecoded.Bytes);
  ReleaseDecoded();
  return out;
}

bool TMailPart::GetIdentityBytes(std::size_t Limit, std::string& Bytes) {
  if (!SpanIsData() || FBodyEnd <= FBodyStart) return false;
  Bytes = BodySpanBytes(*FSource, FBodyStart, FBodyEnd, Limit);
  return true;
}

std::string TMailPart::BinaryContent() {
  std::string bytes;
  if (GetIdentityBytes(SIZE_MAX, bytes)) return bytes;
  return DecodedContent();
}

bool TMailPart::HoldsUUBeginLine() {
  bool found = false;
  EachBodyLine([&](std::string_view line) { found = found || IsUUBegin(line); });
  return found;
}

std::string TMailPart::RawBodyBytes(std::size_t Limit) {
  const TEncodeType type = ContentEncodeType();
  if (!FSource || FBodyLoaded || FBodyEnd <= FBodyStart || (type != e7bit && type != e8bit)) return {};
  return BodySpanBytes(*FSource, FBodyStart, FBodyEnd, Limit);
}

std::string TMailPart::AttachedMailContent() {
  std::string bytes = RawBodyBytes(SIZE_MAX);
  if (TMail::HoldsBareCr(bytes)) return bytes;
  return DecodedContent();
}

std::string TMailPart::DecodedContentStart(std::size_t Count) {
  if (std::string bytes; GetIdentityBytes(Count, bytes)) return bytes;
  // Enough raw bytes for Count decoded ones in any transfer encoding (quoted-printable takes three a byte).
  const int64_t window = static_cast<int64_t>(std::max<std::size_t>(4096, Count * 3 + 80));
  TMailPart probe(nullptr, nullptr);
  if (FHeader->GetHeader("Content-Transfer-Encoding"))
    probe.GetHeader().Add("Content-Transfer-Encoding", GetContentTransferEncoding());
  // Straight into the probe's body: a long first line is copied once, not again into the probe.
  ksrtl::TStringList& lines = probe.GetBody();
  if (FSource) {
    const int64_t length = std::min(FBodyEnd - FBodyStart, window);
    std::string bytes(static_cast<std::size_t>(std::max<int64_t>(length, 0)), '\0');
    FSource->ReadInto(FBodyStart, static_cast<int64_t>(bytes.size()), bytes.data());
    // A line the window cuts off is left out rather than decoded short.
    if (length < FBodyEnd - FBodyStart) bytes.resize(bytes.find_last_of("\r\n") + 1);
    lines.SetText(bytes);
  } else if (const TEncodeType type = probe.ContentEncodeType();
             type != eQuotedPrintable && type != eBase64 && type != eUUE) {
    // The content is the lines joined by CR LF: its start is cut from the first lines, so that a long line is
    // not copied whole to give a few bytes.
    std::string start;
    for (const std::string& line : *FBody) {
      if (start.size() >= Count) break;
      if (&line != &*FBody->begin()) start.append("\r\n");
      start.append(line, 0, Count - std::min(Count, start.size()));
    }
    if (start.size() > Count) start.resize(Count);
    return start;
  } else {
    int64_t taken = 0;
    for (const std::string& line : *FBody) {
      if (taken >= window) break;
      lines.Add(line);
      taken += static_cast<int64_t>(line.size()) + 2;
    }
  }
  try {
    std::string start = probe.DecodedContent();
    if (start.size() > Count) start.resize(Count);
    return start;
  } catch (const EMailDecodeError&) {
    return std::string();
  }
}

void TMailPart::DecodedContentStream(ksrtl::TStream& Stream) {
  const std::string block = DecodedContent();
  if (!block.empty()) Stream.WriteBuffer(block.data(), static_cast<int64_t>(block.size()));
}

namespace {

// The body lines of a content in a transfer encoding. An owned text is let go as soon as it is encoded, and
// one without a line end becomes the body's one line itself, so that no second copy of it is made.
void EncodeLines(TEncodeType type, std::string_view text, std::string* owned, ksrtl::TStringList& lines) {
  auto release = [owned] {
    if (owned) std::string().swap(*owned);
  };
  switch (type) {
    case eQuotedPrintable: {
      const std::string encoded = AnsiToQuotedPrintable(text, false);
      release();
      lines.SetText(encoded);
      break;
    }
    case eBase64: {
      // A line at a time: 57 bytes are one line of 76 characters, without padding but at the end, so the
      // lines are those cut from the whole encoding, and that encoding is never held beside them.
      constexpr std::size_t LineBytes = EncodedLineLength / 4 * 3;
      for (std::size_t i = 0; i < text.size(); i += LineBytes)
        lines.Add(TextEncode(text.substr(i, LineBytes), meBase64));
      break;
    }
    case eUUE: {
      const std::string encoded = TextEncode(text, meUU);
      release();
      for (std::size_t i = 0; i < encoded.size(); i += EncodedLineLength)
        lines.Add(encoded.substr(i, EncodedLineLength));
      break;
    }
    default:
      if (owned && text.find_first_of("\r\n") == std::string_view::npos) {
        if (!owned->empty()) lines.Add(std::move(*owned));
      } else {
        lines.SetText(text);
      }
      break;
  }
}

// The Base64 lines of EncodeLines, each ended by CR LF, in one block.
std::string Base64Lines(std::string_view text) {
  constexpr std::size_t LineBytes = EncodedLineLength / 4 * 3;
  std::string block;
  block.reserve((text.size() + LineBytes - 1) / LineBytes * (EncodedLineLength + 2));
  for (std::size_t i = 0; i < text.size(); i += LineBytes) {
    const std::string_view piece = text.substr(i, LineBytes);
    std::size_t length = CalcEncodeBufSize(piece.size());
    const std::size_t at = block.size();
    block.resize(at + length);
    BufferEncode(piece.data(), piece.size(), block.data() + at, length, meBase64);
    block.append("\r\n", 2);
  }
  return block;
}

// True when the lines a string list cuts the text into are its pieces between CR LF pairs (no lone CR or
// LF), which are then ended by CR LF throughout, the last one too.
bool EndAsCrLfLines(std::string& text) {
  for (std::size_t i = text.find_first_of("\r\n"); i != std::string::npos; i = text.find_first_of("\r\n", i + 2))
    if (text[i] != '\r' || i + 1 == text.size() || text[i + 1] != '\n') return false;
  if (!text.ends_with("\r\n")) text.append("\r\n", 2);
  return true;
}

}  // namespace

void TMailPart::SetContent(TEncodeType EncodeType, const void* Buffer, std::size_t Size) {
  const TEncodeType type = EncodeType == eCurrent ? ContentEncodeType() : EncodeType;
  const std::string_view text = Buffer ? std::string_view(static_cast<const char*>(Buffer), Size) : std::string_view();
  ksrtl::TStringList lines;
  EncodeLines(type, text, nullptr, lines);
  SetContentLines(EncodeType, type, lines);
}

void TMailPart::SetContent(TEncodeType EncodeType, std::string&& Text) {
  const TEncodeType type = EncodeType == eCurrent ? ContentEncodeType() : EncodeType;
  // The text is the part's own now: the old body goes first, so that it is never held beside the new one.
  ReleaseDecoded();
  if (!FSource) {
    FSilent = true;
    FBody->Clear();
    FSilent = false;
  }
  // With no view on the body list, lines of Base64 or quoted-printable are kept as one block of CR LF lines, as
  // a body located in a mail read from memory is, not a string each (a line of 76 characters costs 128
  // bytes so, more than half again its share of the mail).
  if (FBody.use_count() == 1 && !Text.empty() && (type == eBase64 || type == eQuotedPrintable)) {
    std::string block = type == eBase64 ? Base64Lines(Text) : AnsiToQuotedPrintable(Text, false);
    std::string().swap(Text);
    if (EndAsCrLfLines(block)) {
      SetContentBlock(EncodeType, type, std::move(block));
    } else {
      ksrtl::TStringList lines;
      lines.SetText(block);
      SetContentLines(EncodeType, type, lines);
    }
    return;
  }
  ksrtl::TStringList lines;
  EncodeLines(type, Text, &Text, lines);
  SetContentLines(EncodeType, type, lines);
}

void TMailPart::SetContentBlock(TEncodeType EncodeType, TEncodeType Type, std::string&& Block) {
  // What the parse notes of a located body. Its lines are written as lines, in the mail's own line ends.
  TLinesSeen seen;
  seen.CrLf = false;
  for (std::size_t at = 0; at < Block.size(); at = Block.find("\r\n", at) + 2) {
    if (Block.compare(at, 2, "--") == 0) seen.Dashed = true;
    ++seen.Count;
  }
  ReleaseDecoded();
  FSource = TMailSource::FromBytes(std::move(Block));
  FBodyStart = 0;
  FBodyEnd = FSource->Size;
  FSpanReadLn = true;
  FLinesSeen = seen;
  ++FBodyGeneration;
  FBodyLoaded = true;
  // A field no encoding is read from stays as it was ("binary"), unless readers part ways over it.
  const bool named = EncodeType != eCurrent || GetEncodeType() != eUnknown || EncodingReadingsDiffer();
  if (named && Type != eUnknown && Type != eCurrent) SetContentTransferEncoding(EncodeTypeNames[Type]);
  SetModified(true);
}

void TMailPart::SetContentLines(TEncodeType EncodeType, TEncodeType Type, ksrtl::TStringList& Lines) {
  ReleaseDecoded();
  FSource.reset();
  ++FBodyGeneration;
  FBodyLoaded = true;
  FSilent = true;
  FBody->Assign(std::move(Lines));
  FSilent = false;
  // A field no encoding is read from stays as it was ("binary"), unless readers part ways over it.
  const bool named = EncodeType != eCurrent || GetEncodeType() != eUnknown || EncodingReadingsDiffer();
  if (named && Type != eUnknown && Type != eCurrent) SetContentTransferEncoding(EncodeTypeNames[Type]);
  SetModified(true);
}

void TMailPart::SetContent(TEncodeType EncodeType, const std::string& Text) {
  SetContent(EncodeType, Text.empty() ? nullptr : Text.data(), Text.size());
}

void TMailPart::SetContent(TEncodeType EncodeType, const ksrtl::TStringList* Lines) {
  if (!Lines) {
    SetContent(EncodeType, nullptr, 0);
    return;
  }
  SetContent(EncodeType, Lines->GetText());
}

void TMailPart::SetContent(TEncodeType EncodeType, ksrtl::TStream* Stream) {
  if (!Stream) {
    SetContent(EncodeType, nullptr, 0);
    return;
  }
  const int64_t position = Stream->GetPosition();
  const int64_t left = Stream->GetSize() - position;
  if (left <= 0) {
    SetContent(EncodeType, nullptr, 0);
    return;
  }
  if (auto* memory = dynamic_cast<ksrtl::TMemoryStream*>(Stream)) {
    const std::string& bytes = memory->GetBytes();
    SetContent(EncodeType, bytes.data() + position, static_cast<std::size_t>(left));
    memory->Seek(0, ksrtl::soEnd);
    return;
  }
  std::string block(static_cast<std::size_t>(left), '\0');
  const int64_t got = Stream->Read(block.data(), left);
  block.resize(static_cast<std::size_t>(got > 0 ? got : 0));
  SetContent(EncodeType, block);
}
