#include "MailReadFiles.h"

#include <algorithm>
#include <cctype>

#include "KSCharset.h"
#include "KSText.h"
#include "MailReadApple.h"
#include "MailReadCalendar.h"
#include "MailReadTnef.h"

namespace {

constexpr std::string_view TnefSignature("\x78\x9F\x3E\x22", 4);

// The name without the folders a sender may put before it.
std::string_view PlainName(std::string_view name) {
  const std::size_t cut = name.find_last_of("\\/:");
  return cut == std::string_view::npos ? name : name.substr(cut + 1);
}

bool IsWinmailName(std::string_view name) { return ksrtl::AnsiSameText(PlainName(name), "winmail.dat"); }

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view TrimmedRight(std::string_view s) {
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// "begin", or "begin-base64", blanks, an octal mode, blanks and the name: the name, or false.
bool UUBegin(std::string_view line, std::string& name, bool& base64) {
  if (line.size() < 6 || !ksrtl::StartsText("begin", line)) return false;
  std::size_t i = 5;
  base64 = ksrtl::StartsText("-base64", line.substr(i));
  if (base64) i += 7;
  const std::size_t blanks = i;
  while (i < line.size() && IsBlank(line[i])) ++i;
  const std::size_t digits = i;
  while (i < line.size() && line[i] >= '0' && line[i] <= '7') ++i;
  const std::size_t afterDigits = i;
  while (i < line.size() && IsBlank(line[i])) ++i;
  if (digits == blanks || afterDigits == digits || i == afterDigits) return false;
  name = std::string(TrimmedRight(line.substr(i)));
  return !name.empty();
}

int UUValue(char c) { return (static_cast<uint8_t>(c) - 0x20) & 0x3F; }

// A data line of standard uuencode: its first character says how many bytes it holds; missing characters
// count as zeros, as uudecode reads them.
void DecodeUULine(std::string_view line, std::string& out) {
  if (line.empty()) return;
  const std::size_t n = static_cast<std::size_t>(UUValue(line[0]));
  auto at = [&](std::size_t k) { return static_cast<uint32_t>(k < line.size() ? UUValue(line[k]) : 0); };
  for (std::size_t b = 0, k = 1; b < n; b += 3, k += 4) {
    const uint32_t v = at(k) << 18 | at(k + 1) << 12 | at(k + 2) << 6 | at(k + 3);
    for (std::size_t j = 0; j < 3 && b + j < n; ++j) out.push_back(static_cast<char>(v >> (16 - 8 * j)));
  }
}

// yEnc: each byte 42 more, an escaped one 64 more again.
void DecodeYEncLine(std::string_view line, std::string& out) {
  for (std::size_t i = 0; i < line.size(); ++i) {
    uint8_t c = static_cast<uint8_t>(line[i]);
    if (c == '=' && i + 1 < line.size()) c = static_cast<uint8_t>(static_cast<uint8_t>(line[++i]) - 64);
    out.push_back(static_cast<char>(static_cast<uint8_t>(c - 42)));
  }
}

bool IsWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The value of the first "name=" that begins a word (after a blank, or a ',' that some writers put
// between keywords), which runs to the end of the line (a yEnc name may hold blanks).
std::string YEncName(std::string_view line) {
  for (std::size_t at = line.find("name="); at != std::string_view::npos; at = line.find("name=", at + 1))
    if (at > 0 && !IsWordChar(line[at - 1])) return std::string(TrimmedRight(line.substr(at + 5)));
  return std::string();
}

constexpr std::string_view BinHexAlphabet = "!\"#$%&'()*+,-012345689@ABCDEFGHIJKLMNPQRSTUVXYZ[`abcdefhijklmpqr";

uint32_t BigEndian32(std::string_view s, std::size_t at) {
  uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<uint8_t>(s[at + i]);
  return v;
}

// A BinHex 4.0 file from its 6-bit text: the name from its header and the data fork. Runs of a byte
// (0x90, count) grow the data at most to what the header declares and sixteen times the text, so a
// crafted count cannot make it huge.
void DecodeBinHex(std::string_view text, TInnerFile& file) {
  std::string packed;
  uint32_t bits = 0;
  int have = 0;
  for (const char c : text) {
    const std::size_t value = BinHexAlphabet.find(c);
    if (value == std::string_view::npos) continue;
    bits = (bits << 6 | static_cast<uint32_t>(value)) & 0xFFFFFF;
    if ((have += 6) >= 8) {
      have -= 8;
      packed.push_back(static_cast<char>(bits >> have));
    }
  }
  const std::size_t cap = text.size() * 16 + 65536;
  std::string raw;
  std::size_t limit = cap;
  for (std::size_t i = 0; i < packed.size() && raw.size() < limit; ++i) {
    if (static_cast<uint8_t>(packed[i]) != 0x90 || i + 1 >= packed.size()) {
      raw.push_back(packed[i]);
    } else {
      const uint8_t count = static_cast<uint8_t>(packed[++i]);
      if (count == 0)
        raw.push_back('\x90');
      else if (!raw.empty())
        raw.append(std::min<std::size_t>(count - 1, limit - raw.size()), raw.back());
    }
    // Once the header is in, nothing beyond the data fork is needed.
    if (!raw.empty() && limit == cap) {
      const std::size_t n = static_cast<uint8_t>(raw[0]);
      if (raw.size() >= n + 22) limit = std::min<std::size_t>(cap, n + 22 + BigEndian32(raw, n + 12));
    }
  }
  if (raw.empty()) return;
  const std::size_t n = static_cast<uint8_t>(raw[0]);
  file.Name = raw.substr(1, std::min(n, raw.size() - 1));
  if (raw.size() > n + 22) file.Data = raw.substr(n + 22, limit - (n + 22));
}

}  // namespace

TEncodedFileFinder::TEncodedFileFinder(bool BinHexBody, std::size_t Room) : FRoom(Room) {
  if (BinHexBody) {
    FState = TState::BinHexMarked;
    FFile.Kind = "BinHex";
  }
}

void TEncodedFileFinder::Line(std::string_view Line) {
  // A block's first line starts a new block wherever it stands, so no block hides the next one.
  std::string name;
  bool base64 = false;
  if (UUBegin(Line, name, base64)) {
    Close();
    FFile.Name = std::move(name);
    FFile.Kind = "uuencode";
    FState = base64 ? TState::UUBase64 : TState::UU;
    return;
  }
  if (ksrtl::StartsText("=ybegin ", Line)) {
    Close();
    FFile.Name = YEncName(Line);
    FFile.Kind = "yEnc";
    FState = TState::YEnc;
    return;
  }
  // The marker may follow other text on its line ("Here it is: (This file ...)"), as it does in quotes.
  if (ksrtl::AnsiPosText("(This file must be converted with BinHex", Line) != 0) {
    Close();
    FFile.Kind = "BinHex";
    FState = TState::BinHexMarked;
    return;
  }
  switch (FState) {
    case TState::Text:
      break;
    case TState::UU:
      if (ksrtl::AnsiSameText(TrimmedRight(Line), "end"))
        Close();
      else
        DecodeUULine(Line, FFile.Data);
      break;
    case TState::UUBase64:
      if (TrimmedRight(Line) == "====")
        Close();
      else
        FEncoded.append(Line);
      break;
    case TState::YEnc:
      if (ksrtl::StartsText("=yend", Line))
        Close();
      else if (!ksrtl::StartsText("=ypart", Line))
        DecodeYEncLine(Line, FFile.Data);
      break;
    case TState::BinHexMarked:
    case TState::BinHex:
      BinHexLine(Line);
      break;
  }
}

void TEncodedFileFinder::BinHexLine(std::string_view line) {
  if (FState == TState::BinHexMarked) {
    const std::size_t start = line.find_first_not_of(" \t");
    if (start == std::string_view::npos || line[start] != ':') return;
    line.remove_prefix(start + 1);
    FState = TState::BinHex;
  }
  const std::size_t end = line.find(':');
  FEncoded.append(line.substr(0, end));
  if (end != std::string_view::npos) Close();
}

void TEncodedFileFinder::Close() {
  switch (FState) {
    case TState::Text:
      return;
    case TState::UUBase64:
      FFile.Data = TextDecode(FEncoded, meBase64);
      break;
    case TState::BinHex:
      DecodeBinHex(FEncoded, FFile);
      break;
    case TState::BinHexMarked:
      // A marker line without data shows no file.
      FState = TState::Text;
      FFile = TInnerFile();
      return;
    default:
      break;
  }
  if (FFiles.size() < FRoom)
    FFiles.push_back(std::move(FFile));
  else
    FTooMany = true;
  FFile = TInnerFile();
  FEncoded.clear();
  FState = TState::Text;
}

std::vector<TInnerFile> TEncodedFileFinder::Finish() {
  Close();
  return std::move(FFiles);
}

bool NameEndsIn(std::string_view Name, std::initializer_list<std::string_view> Extensions) noexcept {
  const std::string_view plain = PlainName(Name);
  return std::any_of(Extensions.begin(), Extensions.end(),
                     [&](std::string_view ext) { return ksrtl::EndsText(ext, plain); });
}

bool IsWebArchiveName(std::string_view Name) noexcept { return NameEndsIn(Name, {".mht", ".mhtml"}); }

bool IsTnefData(std::string_view Data) noexcept { return Data.starts_with(TnefSignature); }

bool IsTnefFile(std::string_view Name, std::string_view Data) noexcept {
  return IsWinmailName(Name) || IsTnefData(Data);
}

bool IsTnefFile(const TInnerFile& File) noexcept {
  return IsTnefFile(File.Name, File.Data) || std::any_of(File.OtherNames.begin(), File.OtherNames.end(),
                                                         [](const std::string& n) { return IsWinmailName(n); });
}

bool IsTnefPart(TMailPart& Part) {
  const std::string type = Part.GetContentType();
  if (ksrtl::AnsiSameText(type, "application/ms-tnef") || ksrtl::AnsiSameText(type, "application/vnd.ms-tnef"))
    return true;
  const std::vector<std::string> names = Part.GetFileNames();
  if (std::any_of(names.begin(), names.end(), [](const std::string& n) { return IsWinmailName(n); })) return true;
  return IsTnefData(Part.DecodedContentStart(TnefSignature.size()));
}

bool TInnerFiles::Add(TInnerFile File) {
  if (Files.size() >= Room) {
    TooMany = true;
    return false;
  }
  Files.push_back(std::move(File));
  return true;
}

namespace {

bool IsCalendarFile(const TInnerFile& file) {
  return IsCalendarName(file.Name) || IsCalendarText(file.Data) ||
         std::any_of(file.OtherNames.begin(), file.OtherNames.end(),
                     [](const std::string& n) { return IsCalendarName(n); });
}

void AddCalendarFiles(std::string_view text, std::string_view charset, int32_t depth, TInnerFiles& files);

// Takes the file and then, one level deeper, the files it holds as a program opens it: a TNEF stream's (a
// winmail.dat sent on, an attached item in Outlook's form) or a calendar's. A container at the deepest
// level is taken cut, its inside unread. False when there was no room left for it.
bool AddWithInside(TInnerFile file, TInnerFiles& files) {
  const bool tnef = IsTnefFile(file);
  const bool container = tnef || IsCalendarFile(file);
  file.Cut = container && file.Depth >= MaxInnerDepth;
  const int32_t depth = file.Depth;
  const std::string data = container && !file.Cut ? file.Data : std::string();
  if (!files.Add(std::move(file))) return false;
  if (container && depth < MaxInnerDepth) {
    if (tnef) {
      AddTnefFiles(data, depth + 1, files);
    } else {
      AddCalendarFiles(data, std::string_view(), depth + 1, files);
    }
  }
  return true;
}

void AddCalendarFiles(std::string_view text, std::string_view charset, int32_t depth, TInnerFiles& files) {
  bool tooMany = false;
  for (TInnerFile& file :
       CalendarFiles(text, charset, files.Room - std::min(files.Room, files.Files.size()), tooMany)) {
    file.Depth = depth;
    if (!AddWithInside(std::move(file), files)) return;
  }
  files.TooMany = files.TooMany || tooMany;
}

// A calendar part's files, in each charset it declares that does not keep ASCII bytes as ASCII too.
void AddCalendarPartFiles(TMailPart& part, TInnerFiles& files) {
  std::string text;
  try {
    text = part.DecodedContent();
  } catch (const EMailDecodeError& e) {
    files.Errors.push_back(e.GetMessage());
    return;
  }
  AddCalendarFiles(text, part.GetCharset(), 1, files);
  for (const std::string& charset : part.GetCharsets()) {
    if (ksrtl::KeepsAscii(charset)) continue;
    for (const ksrtl::TCharsetText& converted : ksrtl::ToUtf8Readings(charset, text))
      if (converted.Outcome != ksrtl::TCharsetOutcome::UnknownCharset)
        AddCalendarFiles(converted.Text, "utf-8", 1, files);
  }
}

// An AppleSingle's data forks under its real name (the part's name where it has none); an AppleDouble
// header's real name, whose data fork is another part.
void AddAppleFiles(TMailPart& part, TInnerFiles& files) {
  TAppleFile apple;
  try {
    if (!ReadAppleFile(part.BinaryContent(), apple)) return;
  } catch (const EMailDecodeError& e) {
    files.Errors.push_back(e.GetMessage());
    return;
  }
  std::vector<std::string> names = AppleRealNames(apple);
  if (names.empty()) names.push_back(part.GetFileName());
  TInnerFile file{names[0], {names.begin() + 1, names.end()}, {}, apple.Double ? "AppleDouble" : "AppleSingle"};
  if (apple.DataForks.empty()) {
    if (!apple.RealNames.empty()) AddWithInside(std::move(file), files);
    return;
  }
  for (std::string& fork : apple.DataForks) {
    TInnerFile withData = file;
    withData.Data = std::move(fork);
    if (!AddWithInside(std::move(withData), files)) return;
  }
}

}  // namespace

void AddTnefFiles(std::string_view Data, int32_t Depth, TInnerFiles& Files) {
  TTnef tnef;
  tnef.SetSkipChecksums(true);
  try {
    tnef.LoadFromMemory(Data);
  } catch (const ETnefError& e) {
    Files.Errors.push_back(e.GetMessage());
  }
  if (tnef.GetChecksumDamaged()) Files.Errors.push_back("Invalid checksum, input file may be corrupted.");
  for (int32_t i = 0; i < tnef.GetCount(); ++i) {
    const TTnefAttachment& item = tnef.GetItems(i);
    TInnerFile file{item.GetFileName(), {}, item.GetData(), "ms-tnef", Depth};
    for (const std::string& name : item.GetNames())
      if (name != file.Name) file.OtherNames.push_back(name);
    if (!AddWithInside(std::move(file), Files)) return;
  }
}

namespace {

// The files encoded in a part's text: read from its body lines as they stand where they are the text (and
// where the begin line stands, in an x-uuencode part), else from its decoded content.
std::vector<TInnerFile> EncodedFiles(TMailPart& part, TInnerFiles& files) {
  const bool binHex = ksrtl::AnsiSameText(part.GetContentType(), "application/mac-binhex40");
  const TEncodeType encoding = part.GetEncodeType();
  if (!binHex && encoding != eUUE && !part.IsText()) return {};
  TEncodedFileFinder finder(binHex, files.Room);
  if (encoding == eQuotedPrintable || encoding == eBase64) {
    std::string text;
    try {
      text = part.DecodedContent();
    } catch (const EMailDecodeError& e) {
      files.Unreadable = e.GetMessage();
      return {};
    }
    std::size_t start = 0;
    while (start < text.size()) {
      std::size_t end = text.find_first_of("\r\n", start);
      if (end == std::string::npos) end = text.size();
      finder.Line(std::string_view(text).substr(start, end - start));
      start = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    }
  } else {
    // A bare CR ends a line too, as programs that show these files read the text.
    part.EachBodyLine([&finder](std::string_view line) {
      for (std::size_t cr = line.find('\r'); cr != std::string_view::npos; cr = line.find('\r')) {
        finder.Line(line.substr(0, cr));
        line.remove_prefix(cr + 1);
      }
      if (!line.empty()) finder.Line(line);
    });
  }
  std::vector<TInnerFile> found = finder.Finish();
  files.TooMany = files.TooMany || finder.TooMany();
  return found;
}

}  // namespace

TInnerFiles InnerFiles(TMailPart& Part, std::size_t Room) {
  TInnerFiles files;
  files.Room = Room;
  if (Part.GetCount() > 0) return files;
  if (IsTnefPart(Part)) {
    std::string content;
    try {
      content = Part.BinaryContent();
    } catch (const EMailDecodeError& e) {
      files.Unreadable = e.GetMessage();
      return files;
    }
    AddTnefFiles(content, 1, files);
    return files;
  }
  if (IsAppleFilePart(Part)) AddAppleFiles(Part, files);
  if (IsCalendarPart(Part)) AddCalendarPartFiles(Part, files);
  for (TInnerFile& file : EncodedFiles(Part, files))
    if (!AddWithInside(std::move(file), files)) break;
  return files;
}

std::vector<std::string> DeliveryStatusNames(TMailPart& Part) {
  if (Part.GetCount() > 0 || !Part.SomeContentTypeIs({"message/delivery-status"})) return {};
  // A content that cannot be read raises: the caller blocks the part rather than judge no name.
  const std::string text = Part.DecodedContent();
  // The blocks' fields as one header, which gives the names of every field of a name.
  ksrtl::TStringList lines, fields;
  lines.SetText(text);
  for (int32_t i = 0; i < lines.GetCount(); ++i)
    if (!lines.GetStrings(i).empty()) fields.Add(lines.GetStrings(i));
  TMailPart blocks(nullptr, nullptr);
  blocks.GetHeader().LoadFromStrings(fields);
  return blocks.GetFileNames();
}
