#include "MailReadTnef.h"

#include <algorithm>

#include "KSCharset.h"

namespace {

constexpr uint32_t TnefSignature = 0x223E9F78;

constexpr uint8_t LvlMessage = 1;
constexpr uint8_t LvlAttachment = 2;

constexpr uint16_t AttAttachRenddata = 0x9002;
constexpr uint16_t AttAttachData = 0x800F;
constexpr uint16_t AttAttachTitle = 0x8010;
constexpr uint16_t AttAttachModifyDate = 0x8013;
constexpr uint16_t AttAttachment = 0x9005;
constexpr uint16_t AttTypeDate = 3;

constexpr uint16_t PtString8 = 0x001E;
constexpr uint16_t PtUnicode = 0x001F;
constexpr uint16_t PtBinary = 0x0102;
constexpr uint16_t PtObject = 0x000D;
constexpr uint16_t MvFlag = 0x1000;
constexpr uint16_t PrAttachDataBin = 0x3701;
constexpr uint16_t PrAttachLongFilename = 0x3707;
constexpr uint16_t PrAttachFilename = 0x3704;
constexpr uint16_t PrDisplayName = 0x3001;
constexpr uint16_t FirstNamedId = 0x8000;
constexpr std::size_t ObjectIdSize = 16;

const char* const MsgNoTnef = "Seems not to be a TNEF file";
const char* const MsgChecksum = "Invalid checksum, input file may be corrupted.";
const char* const MsgTruncated = "Unexpected end of TNEF data";

uint16_t GetU16(std::string_view s, std::size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(s[at]) | static_cast<uint8_t>(s[at + 1]) << 8);
}

uint32_t GetU32(std::string_view s, std::size_t at) {
  return static_cast<uint32_t>(GetU16(s, at)) | static_cast<uint32_t>(GetU16(s, at + 2)) << 16;
}

[[noreturn]] void RaiseTruncated() { throw ETnefError(MsgTruncated); }

// Where the attributes come from. Read answers exactly n bytes, valid until the next call, or raises
// ETnefError before anything is allocated when fewer remain.
class TSource {
 public:
  virtual ~TSource() = default;
  virtual bool AtEnd() = 0;
  virtual std::string_view Read(uint64_t n) = 0;
};

class TMemorySource final : public TSource {
 public:
  explicit TMemorySource(std::string_view data) : FData(data) {}
  bool AtEnd() override { return FPos >= FData.size(); }
  std::string_view Read(uint64_t n) override {
    if (n > FData.size() - FPos) RaiseTruncated();
    std::string_view result = FData.substr(FPos, static_cast<std::size_t>(n));
    FPos += static_cast<std::size_t>(n);
    return result;
  }

 private:
  std::string_view FData;
  std::size_t FPos = 0;
};

// A stream whose size can be learned is checked against it; any other one (a pipe) is read in bounded
// steps, so that a length read from the data never decides an allocation by itself.
class TStreamSource final : public TSource {
 public:
  explicit TStreamSource(ksrtl::TStream& stream) : FStream(stream) {
    try {
      const int64_t position = stream.GetPosition();
      const int64_t size = stream.GetSize();
      FRemaining = size > position ? static_cast<uint64_t>(size - position) : 0;
      FSized = true;
    } catch (const EStreamError&) {
    }
  }

  bool AtEnd() override {
    if (FSized) return FRemaining == 0;
    if (!FHasPeek) FHasPeek = FStream.Read(&FPeek, 1) == 1;
    return !FHasPeek;
  }

  std::string_view Read(uint64_t n) override {
    if (FSized && n > FRemaining) RaiseTruncated();
    constexpr uint64_t Step = 1 << 20;
    FBuffer.clear();
    if (FHasPeek && n > 0) {
      FBuffer += FPeek;
      FHasPeek = false;
    }
    // Grows only by what has arrived, at most one step ahead.
    for (std::size_t done = FBuffer.size(); done < n;) {
      FBuffer.resize(done + static_cast<std::size_t>(std::min<uint64_t>(n - done, Step)));
      while (done < FBuffer.size()) {
        const int64_t got = FStream.Read(FBuffer.data() + done, static_cast<int64_t>(FBuffer.size() - done));
        if (got <= 0) RaiseTruncated();
        done += static_cast<std::size_t>(got);
      }
    }
    if (FSized) FRemaining -= n;
    return FBuffer;
  }

 private:
  ksrtl::TStream& FStream;
  bool FSized = false;
  uint64_t FRemaining = 0;
  bool FHasPeek = false;
  char FPeek = 0;
  std::string FBuffer;
};

// Bounds-checked reading inside one attribute's data.
class TBlockReader {
 public:
  explicit TBlockReader(std::string_view block) : FBlock(block) {}
  uint64_t Left() const noexcept { return FBlock.size() - FPos; }
  std::string_view Bytes(uint64_t n) {
    if (n > Left()) RaiseTruncated();
    std::string_view result = FBlock.substr(FPos, static_cast<std::size_t>(n));
    FPos += static_cast<std::size_t>(n);
    return result;
  }
  void Skip(uint64_t n) { Bytes(n); }
  // Padding that a writer left off at the very end of the block is no damage.
  void SkipPadding(uint64_t size) { FPos += static_cast<std::size_t>(std::min<uint64_t>((4 - size % 4) % 4, Left())); }
  uint16_t U16() { return GetU16(Bytes(2), 0); }
  uint32_t U32() { return GetU32(Bytes(4), 0); }

 private:
  std::string_view FBlock;
  std::size_t FPos = 0;
};

// Bytes of one value of a fixed-size property type, 0 for counted and unknown types.
uint64_t FixedValueSize(uint16_t baseType) {
  switch (baseType) {
    case 0x0001:  // PT_NULL
    case 0x0002:  // PT_I2, padded to 4
    case 0x0003:  // PT_LONG
    case 0x0004:  // PT_R4
    case 0x000A:  // PT_ERROR
    case 0x000B:  // PT_BOOLEAN, padded to 4
      return 4;
    case 0x0005:  // PT_DOUBLE
    case 0x0006:  // PT_CURRENCY
    case 0x0007:  // PT_APPTIME
    case 0x0014:  // PT_I8
    case 0x0040:  // PT_SYSTIME
      return 8;
    case 0x0048:  // PT_CLSID
      return 16;
    default:
      return 0;
  }
}

bool IsCountedType(uint16_t baseType) {
  return baseType == PtString8 || baseType == PtUnicode || baseType == PtBinary || baseType == PtObject;
}

// Windows-1252 bytes 0x80..0x9F by their code point; 0 where the code page leaves the byte undefined.
constexpr char16_t Cp1252High[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                     0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                     0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                     0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

char WideCharToAnsi(char32_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<char>(c);
  for (int i = 0; i < 32; ++i)
    if (Cp1252High[i] != 0 && Cp1252High[i] == c) return static_cast<char>(0x80 + i);
  return '_';
}

// UTF-16LE text up to its first zero code unit, in the 8-bit code page; what it cannot show becomes '_'.
std::string UnicodeToAnsi(std::string_view bytes) {
  std::string result;
  const std::size_t units = bytes.size() / 2;
  for (std::size_t i = 0; i < units; ++i) {
    const char16_t unit = GetU16(bytes, i * 2);
    if (unit == 0) break;
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units) {
      const char16_t next = GetU16(bytes, (i + 1) * 2);
      if (next >= 0xDC00 && next <= 0xDFFF) ++i;  // one sign outside the code page
      result += '_';
      continue;
    }
    result += WideCharToAnsi(unit);
  }
  return result;
}

// The date of a modification-date attribute; ETnefError when its numbers form no valid date and time.
ksrtl::TDateTime DecodeTnefDate(uint16_t id, uint16_t type, std::string_view data) {
  ksrtl::TDateTime date = 0, time = 0;
  if (type != AttTypeDate || data.size() < 14 ||
      !ksrtl::TryEncodeDate(GetU16(data, 0), GetU16(data, 2), GetU16(data, 4), date) ||
      !ksrtl::TryEncodeTime(GetU16(data, 6), GetU16(data, 8), GetU16(data, 10), 0, time))
    throw ETnefError("date attribute in " + std::to_string(id) + " failed sanity check.");
  return date + time;
}

std::string ZeroPad3(std::size_t value) {
  std::string digits = std::to_string(value);
  if (digits.size() < 3) digits.insert(0, 3 - digits.size(), '0');
  return digits;
}

// Reads one stream into items; owns nothing but the attachment being read.
class TTnefReader {
 public:
  TTnefReader(std::vector<std::unique_ptr<TTnefAttachment>>& items, bool skipChecksums)
      : FItems(items), FSkipChecksums(skipChecksums) {}

  bool ChecksumDamaged() const noexcept { return FChecksumDamaged; }

  void Read(TSource& source) {
    try {
      ReadAttributes(source);
    } catch (...) {
      Complete();
      throw;
    }
    Complete();
  }

 private:
  void ReadAttributes(TSource& source) {
    std::string_view signature;
    try {
      signature = source.Read(4);
    } catch (const ETnefError&) {
      throw ETnefError(MsgNoTnef);
    }
    if (GetU32(signature, 0) != TnefSignature) throw ETnefError(MsgNoTnef);
    source.Read(2);  // key
    while (!source.AtEnd()) {
      const std::string_view head = source.Read(9);
      const uint8_t level = static_cast<uint8_t>(head[0]);
      const uint16_t id = GetU16(head, 1);
      const uint16_t type = GetU16(head, 3);
      const int32_t length = static_cast<int32_t>(GetU32(head, 5));
      if (length < 0) RaiseTruncated();
      // Data and checksum in one read: the view stays valid until the next one.
      const std::string_view whole = source.Read(static_cast<uint64_t>(length) + 2);
      const std::string_view data = whole.substr(0, static_cast<std::size_t>(length));
      uint16_t sum = 0;
      for (const char c : data) sum = static_cast<uint16_t>(sum + static_cast<uint8_t>(c));
      if (sum != GetU16(whole, static_cast<std::size_t>(length))) {
        FChecksumDamaged = true;
        if (!FSkipChecksums) throw ETnefError(MsgChecksum);
      }

      bool completed = false;
      if (id == AttAttachRenddata) {
        if (FCurrent) {
          Complete();
          completed = true;
        } else {
          FCurrent = std::make_unique<TTnefAttachment>();
        }
      }
      if (level == LvlMessage) continue;
      if (level != LvlAttachment) throw ETnefError("Invalid lvl type on attribute: " + std::to_string(level));
      if (completed) continue;
      if (!FCurrent) FCurrent = std::make_unique<TTnefAttachment>();
      Apply(*FCurrent, id, type, data);
    }
  }

  void Apply(TTnefAttachment& attachment, uint16_t id, uint16_t type, std::string_view data) {
    switch (id) {
      case AttAttachData:
        attachment.SetData(std::string(data));
        break;
      case AttAttachTitle:
        attachment.SetFileName(AttachmentName(data));
        AddNames(attachment, PtString8, data);
        break;
      case AttAttachModifyDate:
        attachment.SetDate(DecodeTnefDate(id, type, data));
        break;
      case AttAttachment:
        ApplyProperties(attachment, data);
        break;
      default:
        break;
    }
  }

  // The attachment's MAPI properties. Types and named properties beyond the public format end the block
  // quietly, keeping what was taken; a size or count that runs past the block is damage.
  void ApplyProperties(TTnefAttachment& attachment, std::string_view block) {
    TBlockReader reader(block);
    const uint32_t count = reader.U32();
    for (uint32_t i = 0; i < count; ++i) {
      const uint16_t type = reader.U16();
      const uint16_t id = reader.U16();
      if (id >= FirstNamedId && !SkipPropertyName(reader)) return;
      const uint16_t baseType = type & static_cast<uint16_t>(~MvFlag);
      const bool multi = (type & MvFlag) != 0;
      const uint64_t fixedSize = FixedValueSize(baseType);
      if (IsCountedType(baseType)) {
        const uint32_t values = reader.U32();
        for (uint32_t v = 0; v < values; ++v) {
          const uint32_t size = reader.U32();
          const std::string_view value = reader.Bytes(size);
          reader.SkipPadding(size);
          if (v == 0 && !multi) ApplyProperty(attachment, id, baseType, value);
        }
      } else if (fixedSize != 0) {
        reader.Skip(multi ? uint64_t{reader.U32()} * fixedSize : fixedSize);
      } else {
        return;
      }
    }
  }

  void ApplyProperty(TTnefAttachment& attachment, uint16_t id, uint16_t type, std::string_view value) {
    if (id == PrAttachDataBin && type == PtObject) {
      // An attached item (a mail, say): its interface id, then the item as a TNEF stream of its own.
      if (value.size() >= ObjectIdSize) attachment.SetData(std::string(value.substr(ObjectIdSize)));
    } else if (type == PtObject) {
      return;
    } else if (id == PrAttachDataBin) {
      attachment.SetData(std::string(value));
    } else if (id == PrAttachLongFilename) {
      attachment.SetFileName(type == PtUnicode ? AttachmentName(UnicodeToAnsi(value)) : AttachmentName(value));
      AddNames(attachment, type, value);
    } else if (id == PrAttachFilename || id == PrDisplayName) {
      AddNames(attachment, type, value);
    }
  }

  // A name as written (up to its end) and in UTF-8, as a program that shows it converts it.
  static void AddNames(TTnefAttachment& attachment, uint16_t type, std::string_view value) {
    if (type == PtUnicode) {
      std::size_t units = 0;
      while (units + 1 < value.size() && (value[units] != 0 || value[units + 1] != 0)) units += 2;
      const ksrtl::TCharsetText text = ksrtl::ToUtf8("utf-16le", value.substr(0, units));
      if (!text.Text.empty()) attachment.AddName(text.Text);
      return;
    }
    if (type != PtString8) return;
    value = value.substr(0, std::min(value.find('\0'), value.size()));
    if (value.empty()) return;
    attachment.AddName(std::string(value));
    if (!ksrtl::IsValidUtf8(value)) attachment.AddName(ksrtl::ToUtf8("windows-1252", value).Text);
  }

  // GUID, kind, then an id or a counted UTF-16 name; false for a kind the format does not know.
  static bool SkipPropertyName(TBlockReader& reader) {
    reader.Skip(16);
    const uint32_t kind = reader.U32();
    if (kind == 0) {
      reader.Skip(4);
      return true;
    }
    if (kind != 1) return false;
    const uint32_t length = reader.U32();
    reader.Skip(length);
    reader.SkipPadding(length);
    return true;
  }

  // The text up to its first zero byte; an empty one gets the made-up name of its place in the list.
  std::string AttachmentName(std::string_view text) const {
    const std::size_t zero = text.find('\0');
    if (zero != std::string_view::npos) text = text.substr(0, zero);
    if (text.empty()) return "tnef-tmp." + ZeroPad3(FItems.size());
    return std::string(text);
  }

  void Complete() {
    if (!FCurrent) return;
    if (FCurrent->GetFileName().empty()) FCurrent->SetFileName(AttachmentName({}));
    FItems.push_back(std::move(FCurrent));
  }

  std::vector<std::unique_ptr<TTnefAttachment>>& FItems;
  std::unique_ptr<TTnefAttachment> FCurrent;
  bool FSkipChecksums;
  bool FChecksumDamaged = false;
};

// Damaged says, however the reading ends, whether a checksum was wrong.
void ReadStream(std::vector<std::unique_ptr<TTnefAttachment>>& items, bool skipChecksums, bool& damaged,
                TSource& source) {
  items.clear();
  TTnefReader reader(items, skipChecksums);
  struct TNote {
    TTnefReader& Reader;
    bool& Damaged;
    ~TNote() { Damaged = Reader.ChecksumDamaged(); }
  } note{reader, damaged};
  reader.Read(source);
}

}  // namespace

TTnefAttachment::TTnefAttachment() = default;
TTnefAttachment::~TTnefAttachment() = default;

void TTnefAttachment::AddName(std::string value) {
  if (!value.empty() && std::find(FNames.begin(), FNames.end(), value) == FNames.end())
    FNames.push_back(std::move(value));
}

void TTnefAttachment::SetData(std::string value) {
  if (value.size() > UINT32_MAX) throw Exception("Attachment data too large");
  FData = std::move(value);
}

void TTnefAttachment::SaveToStream(ksrtl::TStream& stream) const {
  if (!FData.empty()) stream.WriteBuffer(FData.data(), static_cast<int64_t>(FData.size()));
}

void TTnefAttachment::SaveToFile(const std::string& fileName) const {
  ksrtl::TFileStream file(fileName, ksrtl::fmCreate);
  SaveToStream(file);
}

TTnef::TTnef() = default;
TTnef::~TTnef() = default;

void TTnef::LoadFromStream(ksrtl::TStream& stream) {
  TStreamSource source(stream);
  ReadStream(FItems, FSkipChecksums, FChecksumDamaged, source);
}

void TTnef::LoadFromMemory(std::string_view data) {
  TMemorySource source(data);
  ReadStream(FItems, FSkipChecksums, FChecksumDamaged, source);
}

void TTnef::LoadFromFile(const std::string& fileName) {
  ksrtl::TFileStream file(fileName, ksrtl::fmOpenRead | ksrtl::fmShareDenyWrite);
  LoadFromStream(file);
}

TTnefAttachment& TTnef::GetItems(int32_t index) const {
  if (index < 0 || index >= GetCount()) throw EListError("List index out of bounds (" + std::to_string(index) + ")");
  return *FItems[static_cast<std::size_t>(index)];
}
