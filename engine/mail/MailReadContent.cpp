// Content of a mail part: raw (joined from its body lines), decoded, and replaced by new content in a
// chosen transfer encoding.
#include <cstring>
#include <vector>

#include "KSText.h"
#include "MailRead.h"

namespace {

constexpr std::size_t EncodedLineLength = 76;

// Appends to a caller's block, or only counts when there is none.
class TRawOut {
 public:
  explicit TRawOut(char* target) : FTarget(target) {}
  void Append(std::string_view s) {
    if (FTarget && !s.empty()) std::memcpy(FTarget + FSize, s.data(), s.size());
    FSize += s.size();
  }
  std::size_t GetSize() const noexcept { return FSize; }

 private:
  char* FTarget;
  std::size_t FSize = 0;
};

bool IsUUTrailer(std::string_view line) { return ksrtl::AnsiSameText(ksrtl::Trim(line), "end"); }

[[noreturn]] void RaiseCannotDecode(const std::string& encoding) {
  throw EMailDecodeError("Cannot decode mail part. [ContentTransferEncoding: " + encoding + "]");
}

}  // namespace

std::size_t TMailPart::GetFileContent(void* Buffer) {
  TRawOut out(static_cast<char*>(Buffer));
  const TEncodeType type = ContentEncodeType();
  if (type == eBase64) {
    // Empty lines add nothing, so every line's text in order is the data.
    EachBodyLine([&](std::string_view l) { out.Append(l); });
  } else if (type == eUUE) {
    std::vector<std::string> lines;
    EachBodyLine([&](std::string_view l) { lines.emplace_back(l); });
    std::ptrdiff_t first = 0;
    std::ptrdiff_t last = static_cast<std::ptrdiff_t>(lines.size()) - 1;
    while (first <= last && lines[static_cast<std::size_t>(first)].empty()) ++first;
    while (last >= first && lines[static_cast<std::size_t>(last)].empty()) --last;
    std::ptrdiff_t start = first;
    for (std::ptrdiff_t i = first; i < last; ++i) {
      if (ksrtl::StartsText("begin ", lines[static_cast<std::size_t>(i)])) {
        start = i + 1;
        break;
      }
    }
    // Only a line that reads "end" is the trailer; a data line that merely begins with it is data.
    std::ptrdiff_t stop = last;
    for (std::ptrdiff_t i = last; i >= start; --i) {
      if (IsUUTrailer(lines[static_cast<std::size_t>(i)])) {
        stop = i - 2;
        break;
      }
    }
    for (std::ptrdiff_t i = start; i <= stop; ++i) out.Append(lines[static_cast<std::size_t>(i)]);
  } else {
    bool firstLine = true;
    EachBodyLine([&](std::string_view l) {
      if (!firstLine) out.Append("\r\n");
      firstLine = false;
      out.Append(l);
    });
  }
  return out.GetSize();
}

std::string TMailPart::GetFileContent() {
  std::string raw(GetFileContent(nullptr), '\0');
  raw.resize(GetFileContent(raw.data()));
  return raw;
}

std::size_t TMailPart::DecodedContent(void* Buffer) {
  const TEncodeType type = ContentEncodeType();
  switch (type) {
    case e7bit:
    case e8bit:
      return GetFileContent(Buffer);
    case eQuotedPrintable: {
      const std::string text = QuotedPrintableToAnsi(GetFileContent(), false);
      if (Buffer && !text.empty()) std::memcpy(Buffer, text.data(), text.size());
      return text.size();
    }
    case eBase64:
    case eUUE: {
      const std::size_t n = GetFileContent(nullptr);
      if (n == 0) return 0;
      std::size_t room = CalcDecodeBufSize(n);
      if (!Buffer) return room;
      const TMailEncodingType alphabet = type == eBase64 ? meBase64 : meUU;
      std::string_view bytes;
      bool ok;
      if (type == eBase64 && GetBodyBytes(bytes)) {
        // Line ends are outside the alphabet and skipped: decode the located bytes in place.
        ok = BufferDecode(bytes.data(), bytes.size(), Buffer, room, alphabet);
      } else {
        const std::string raw = GetFileContent();
        ok = BufferDecode(raw.data(), raw.size(), Buffer, room, alphabet);
      }
      if (!ok) throw EMailDecodeError("Error decoding mail part.");
      return room;
    }
    default:
      RaiseCannotDecode(GetContentTransferEncoding());
  }
}

std::string TMailPart::DecodedContent() {
  const TEncodeType type = ContentEncodeType();
  if (type == e7bit || type == e8bit) return GetFileContent();
  if (type == eQuotedPrintable) return QuotedPrintableToAnsi(GetFileContent(), false);
  std::string out(DecodedContent(nullptr), '\0');
  if (out.empty()) return out;
  out.resize(DecodedContent(out.data()));
  return out;
}

void TMailPart::DecodedContentStream(ksrtl::TStream& Stream) {
  const std::size_t size = DecodedContent(nullptr);
  if (size == 0) return;
  std::string block(size, '\0');
  const std::size_t n = DecodedContent(block.data());
  Stream.WriteBuffer(block.data(), static_cast<int64_t>(n));
}

void TMailPart::SetContent(TEncodeType EncodeType, const void* Buffer, std::size_t Size) {
  const TEncodeType type = EncodeType == eCurrent ? GetEncodeType() : EncodeType;
  const std::string_view text = Buffer ? std::string_view(static_cast<const char*>(Buffer), Size) : std::string_view();
  std::string encoded;
  ksrtl::TStringList lines;
  switch (type) {
    case eQuotedPrintable:
      lines.SetText(AnsiToQuotedPrintable(text, false));
      break;
    case eBase64:
    case eUUE:
      encoded = TextEncode(text, type == eBase64 ? meBase64 : meUU);
      for (std::size_t i = 0; i < encoded.size(); i += EncodedLineLength)
        lines.Add(encoded.substr(i, EncodedLineLength));
      break;
    default:
      lines.SetText(text);
      break;
  }
  FSource.reset();
  FBodyLoaded = true;
  FSilent = true;
  FBody->Assign(lines);
  FSilent = false;
  if (type != eUnknown && type != eCurrent) SetContentTransferEncoding(EncodeTypeNames[type]);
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
