// The mail model: codecs for transfer and header encodings, the line streamer that reads and writes mail
// files with their line ends kept, and the header model. All text is 8-bit bytes in std::string, NUL
// included; sizes and positions are 64-bit.
#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "KSException.h"
#include "KSIntf.h"
#include "KSStreams.h"
#include "KSStringList.h"
#include "MailReadCarry.h"

KS_DECLARE_EXCEPTION(EMailHeaderError, Exception);
KS_DECLARE_EXCEPTION(EMailDecodeError, Exception);

// ===================================================================================================
// Transfer and header encodings, address lists (MailReadCodec.cpp). These never raise: failure is an
// empty result or False.

enum TMailEncodingType : uint8_t { meUU, meXX, meBase64 };

// Content-Transfer-Encoding words indexed by TEncodeType; empty for eCurrent and eUnknown.
extern const char* const EncodeTypeNames[eUnknown + 1];

using TCharSet = std::bitset<256>;
TCharSet MakeCharSet(std::string_view chars);

// Header selects the form used inside encoded words ("_" for a blank).
std::string QuotedPrintableToAnsi(std::string_view S, bool Header);
// The body form keeps lines within 76 characters with soft breaks; the header form is one unbroken run
// that never holds a line end, a TAB or a "?".
std::string AnsiToQuotedPrintable(std::string_view S, bool Header);

constexpr std::size_t CalcEncodeBufSize(std::size_t N) noexcept { return (N / 3 + (N % 3 != 0)) * 4; }
constexpr std::size_t CalcDecodeBufSize(std::size_t N) noexcept { return (N / 4) * 3; }
// Base64 also decodes a last group of two or three characters: the room for N characters.
constexpr std::size_t CalcBase64DecodeBufSize(std::size_t N) noexcept {
  return (N / 4) * 3 + (N % 4 > 1 ? N % 4 - 1 : 0);
}
// DestLen holds the room on entry and the count written on success; too little room answers False and
// leaves DestLen as it was.
bool BufferEncode(const void* Source, std::size_t SourceLen, void* Dest, std::size_t& DestLen,
                  TMailEncodingType EncodingType) noexcept;
// Base64 skips every byte outside its alphabet and "="; UU and XX take each byte as a character.
bool BufferDecode(const void* Source, std::size_t SourceLen, void* Dest, std::size_t& DestLen,
                  TMailEncodingType EncodingType) noexcept;
// Base64 fed in pieces decodes as their concatenation would, so a body is decoded as it is read. Feed
// writes the whole groups completed so far at Dest and answers their count; Finish writes the last short
// group at Dest, just behind what Feed wrote, answers the count of the whole, and starts over. Dest needs room
// for CalcBase64DecodeBufSize of every byte fed.
class TBase64Decoder {
 public:
  std::size_t Feed(std::string_view Piece, char* Dest) noexcept;
  std::size_t Finish(char* Dest) noexcept;

 private:
  uint32_t FQuad = 0;
  int FHave = 0;
  std::size_t FGroupPads = 0;
  std::size_t FLastGroupPads = 0;
  std::size_t FWritten = 0;
};
// Quoted-printable in the same shape: Feed writes at Dest what the pieces so far decode to (an "=" and
// what may still become an escape or a soft break wait for the next piece), Finish writes what waits as
// the end of the whole decodes it, answers the count of the whole, and starts over. Dest needs room for
// every byte fed. Header selects the form inside encoded words ("_" for a blank, a last "=" kept).
class TQuotedPrintableDecoder {
 public:
  explicit TQuotedPrintableDecoder(bool Header = false) noexcept : FHeader(Header) {}
  std::size_t Feed(std::string_view Piece, char* Dest) noexcept;
  std::size_t Finish(char* Dest) noexcept;

 private:
  enum class TState : uint8_t {
    Text,
    Equals,       // "=" seen
    EqualsHex,    // "=" and one hexadecimal digit (FHex)
    DropLF,       // a soft break "=" CR: a LF right behind belongs to it
    DropLineEnd,  // a soft break "=" blank: one CR LF, CR or LF behind belongs to it
  };
  bool FHeader;
  TState FState = TState::Text;
  char FHex = 0;
  std::size_t FWritten = 0;
};
// UU (this system's form, as BufferDecode reads it) in the same shape: each byte is a character, groups
// of four run across pieces, and Finish takes the padding the end of the whole shows. Dest needs room for
// CalcDecodeBufSize of every byte fed.
class TUUDecoder {
 public:
  std::size_t Feed(std::string_view Piece, char* Dest) noexcept;
  std::size_t Finish(char* Dest) noexcept;

 private:
  uint32_t FQuad = 0;
  int FHave = 0;
  // The last three characters fed, newest last, and how many there were in all.
  std::array<uint8_t, 3> FLast{};
  std::size_t FCount = 0;
  std::size_t FWritten = 0;
};
std::string TextEncode(std::string_view S, TMailEncodingType EncodingType);
std::string TextDecode(std::string_view S, TMailEncodingType EncodingType);

// S unchanged when it holds no byte below 32 or above 127, otherwise one ISO-8859-1 "Q" word.
std::string EncodeHeader(std::string_view S);
// The decoded bytes of the encoded words, their charsets not used.
std::string DecodeHeader(std::string_view S);
// Every reading of a header text for judging a name: DecodeHeader's bytes first, then the text with each
// run of encoded words in one charset converted to UTF-8 in each way CharsetReadings gives; and the same
// with adjacent words of one charset and encoding decoded as one text, as some readers decode them.
// No repeats.
std::vector<std::string> DecodeHeaderReadings(std::string_view S);

// The bare address of one address text; empty when it holds neither "<" nor "@" outside quotes.
std::string HeaderEmailToAddress(std::string_view S);
// Appends the comma-separated entries of an address header, trimmed, empty ones included.
void ExtractAddressList(std::string_view S, ksrtl::TStringList& List);
// The entries trimmed, empty ones skipped, joined by "," CR LF TAB.
std::string MakeAddressList(const ksrtl::TStringList& List);

// Every reading of bytes a mail declares in a charset, for judging a name (MailReadNames.cpp): the bytes
// as they are, then converted to UTF-8 in each way programs convert them (ksrtl::ToUtf8Readings); bytes
// with 8-bit characters in an unknown charset, or in none, also as Latin-1 and with each 8-bit byte
// replaced (by U+FFFD, and by "?"), as readers that take them as ASCII show them. No repeats.
std::vector<std::string> CharsetReadings(std::string_view Charset, std::string_view Bytes);
// A file name as the recipient's system may save it (MailReadNames.cpp): the name as written, then, when
// it differs and is not empty, the name cut at its first control character, with format and
// bidirectional controls dropped, look-alike dots made dots and trailing dots and blanks removed.
// Works on UTF-8; other bytes stay as they are.
std::vector<std::string> SavedFileNames(std::string_view Name);

// Size of a regular file, 0 for anything else or nothing.
int64_t GetFileSize(const std::string& FileName);
bool ExtractNameValuePair(std::string_view S, std::string& Name, std::string& Value);
std::string RemoveQuotes(std::string_view S);
// One function with the file utilities' HexToInt (defined there).
int32_t HexToInt(std::string_view S) noexcept;
// 1-based position of the first byte of S that is in Chars, 0 when none.
std::size_t PosAnyChar(std::string_view S, const TCharSet& Chars) noexcept;

// ===================================================================================================
// Text line streamer (MailReadStream.cpp). One direction, fixed at creation. Memory streams are scanned
// in place; other streams are read through a buffer. Only LF ends a line, and one CR before
// it is dropped; writing ends every line with CR LF.

class TTextStreamer {
 public:
  static constexpr int64_t DefaultBufSize = 0x6000;
  static constexpr int64_t WriteBufCapacity = 0x6800;

  // Borrows Stream. BufSize is the chunk of a buffered read (tests shrink it).
  TTextStreamer(ksrtl::TStream& Stream, bool ReadMode, int64_t BufSize = DefaultBufSize);
  // Owns Stream.
  TTextStreamer(std::unique_ptr<ksrtl::TStream> Stream, bool ReadMode, int64_t BufSize = DefaultBufSize);
  TTextStreamer(const TTextStreamer&) = delete;
  TTextStreamer& operator=(const TTextStreamer&) = delete;
  // Writes what is still pending; an error there is lost, so writers call Flush first.
  ~TTextStreamer();

  // False at the end of the stream (S empty, Line and LastLine unchanged).
  bool ReadLn(std::string& S);
  // The same without a copy: S views the streamer's block (or the memory stream) and stays valid until
  // the next read or SetPosition.
  bool ReadLine(std::string_view& S);
  void WriteLn(std::string_view S);
  void Write(std::string_view S);
  // Text that already holds Lines whole lines, each ended with CR LF, as WriteLn writes them.
  void WriteLines(std::string_view Text, int64_t Lines);
  // Hands pending text to the stream; its errors reach the caller.
  void Flush();
  void Clear();

  int64_t GetPosition() const noexcept { return FStreamPos - (FBufLen - FBufPos); }
  void SetPosition(int64_t P);
  int64_t GetLine() const noexcept { return FLine; }
  void SetLine(int64_t N);
  bool GetIsEof() const noexcept { return GetPosition() >= FSize; }
  const std::string& GetLastLine() const;
  bool GetReadMode() const noexcept { return FReadMode; }
  // Read mode: some line read so far ended with CR LF, some with a LF alone.
  bool GetSawCrLf() const noexcept { return FSawCrLf; }
  bool GetSawLf() const noexcept { return FSawLf; }
  // Write mode: lines end with a LF alone, also those the text given holds (CR LF there becomes LF), as in a
  // mail that was read so.
  void SetLfLineEnds(bool Value) noexcept { FLfLineEnds = Value; }
  bool GetOwnsStream() const noexcept { return FOwnedStream != nullptr; }
  bool GetIsMemoryStream() const noexcept { return FMemoryStream != nullptr; }
  ksrtl::TStream& GetStream() const noexcept { return *FStream; }
  int64_t GetSize() const noexcept { return FSize; }

 private:
  void Init(int64_t bufSize);
  void CheckRead() const;
  void CheckWrite() const;
  bool ReadInPlace(std::string_view& s);
  bool ReadBuffered(std::string_view& s);
  bool Refill();
  void FlushPending();
  // The last line is copied only when asked for, or before the bytes it views are overwritten.
  void KeepLastLine() const;

  mutable std::string FLastLine;
  // Where the last line stands until it is kept: at FLastAt in the memory stream, or in FLastView.
  enum class TLastLine : uint8_t { Kept, InStream, InView };
  mutable TLastLine FLastWhere = TLastLine::Kept;
  int64_t FLastAt = 0;
  std::string_view FLastView;
  // A line that crosses buffered reads, joined; the last line's block while it is the last line read and
  // was joined, so that keeping it copies nothing.
  TLineCarry FCarry;
  TLineCarry FLastCarry;
  int64_t FLine = 0;
  bool FReadMode;
  bool FSawCrLf = false;
  bool FSawLf = false;
  bool FLfLineEnds = false;
  void AppendLfLines(std::string_view S);
  std::unique_ptr<ksrtl::TStream> FOwnedStream;
  ksrtl::TStream* FStream;
  // Set when the stream is scanned in place.
  ksrtl::TMemoryStream* FMemoryStream = nullptr;
  int64_t FSize = 0;
  int64_t FStreamPos = 0;
  int64_t FBufPos = 0;
  int64_t FBufLen = 0;
  std::unique_ptr<char[]> FBuffer;
  int64_t FBufSize = 0;
  std::string FWriteBuffer;
};

// ===================================================================================================
// Header model (MailReadHeader.cpp): the header block of a mail or of one MIME part as an ordered list
// of fields, each a list of values split at ";". A header ends at its empty line or, as mail programs
// read it, at the first line that is neither a field nor a continuation. A field nobody changed is
// written back as it was read, folds included.

class THeader;

class THeaderItem {
 public:
  // Raises EMailHeaderError when Name is empty after trimming. A field made with a header is not yet in
  // its list (THeader::Add and Insert put it there); one made without is free-standing.
  THeaderItem(THeader* Header, const std::string& Name);
  THeaderItem(const THeaderItem&) = delete;
  THeaderItem& operator=(const THeaderItem&) = delete;
  ~THeaderItem();

  THeader* GetHeader() const noexcept { return FHeader; }
  const std::string& GetName() const noexcept { return FName; }
  // Every change of the values marks the owning header modified.
  ksrtl::TStringList& GetValues() const noexcept { return *FValues; }
  // The list object itself, for views that may outlive the field (they then see a detached list).
  const std::shared_ptr<ksrtl::TStringList>& GetValuesList() const noexcept { return FValues; }
  bool GetFolded() const noexcept { return FFolded; }
  void SetFolded(bool Value) noexcept {
    FFolded = Value;
    FRaw.clear();
  }

  // An owned field is deleted from its header, which frees it; a free-standing one belongs to whoever
  // holds it and is left alone.
  void Delete();
  int32_t AddValue(const std::string& S);
  void DeleteValue(int32_t I);
  void ClearValues();
  int32_t GetCount() const noexcept { return FValues->GetCount(); }
  std::string GetValue() const;
  void SetValue(const std::string& S);
  void SetValues(const ksrtl::TStringList& List);
  std::string GetValuesAsText() const;
  // The text behind the colon as it was read (control characters and all), or, for a field changed or
  // made since, the values as text.
  std::string GetWrittenValue() const;
  // Content-Type and Content-Disposition are split as MIME parameter lists, other fields at every ";"
  // outside quotes, angle brackets and encoded words.
  void SetValuesAsText(std::string_view Text);
  static bool IsParameterField(std::string_view Name);
  // A parameter list split at ";" outside quoted strings and comments. QuotedAtStartOnly: as GMime splits
  // it, a quote opens a quoted value only at the value's start and is a character of it anywhere else.
  static std::vector<std::string> SplitParameterList(std::string_view Text, bool QuotedAtStartOnly = false);

  // Expires when the field is freed; views check it before they touch the field.
  std::weak_ptr<void> GetLifeToken() const noexcept { return FLifeToken; }

 private:
  friend class THeader;

  void SplitParameters(std::string_view Text);

  THeader* FHeader;
  std::string FName;
  std::shared_ptr<ksrtl::TStringList> FValues;
  bool FFolded = false;
  // The lines the field was read from, joined by CR LF; empty once the field changed (or for a field
  // the engine made), which is then written from its values.
  std::string FRaw;
  std::shared_ptr<int> FLifeToken = std::make_shared<int>(0);
};

class THeader {
 public:
  THeader() = default;
  THeader(const THeader&) = delete;
  THeader& operator=(const THeader&) = delete;
  virtual ~THeader();

  // Copies the fields (unfolded); also safe from the header itself.
  virtual void Assign(const THeader& Source);
  virtual void ChangeNotify(THeaderItem* Sender);

  void Clear();
  THeaderItem& Add(const std::string& Name, const std::string& Value);
  THeaderItem& Insert(int32_t Index, const std::string& Name, const std::string& Value);
  void Delete(int32_t Index);
  void Delete(const std::string& Name);
  void Exchange(int32_t I, int32_t J);
  // Names compare ignoring ASCII case; the first field of a name counts.
  int32_t IndexOf(std::string_view Name) const noexcept;
  int32_t IndexOf(const THeaderItem* Item) const noexcept;
  THeaderItem& GetItems(int32_t Index) const;
  int32_t GetCount() const noexcept { return static_cast<int32_t>(FItems.size()); }
  THeaderItem* GetHeader(std::string_view Name) const noexcept;
  std::string GetHeaderStr(std::string_view Name) const;
  void SetHeaderStr(const std::string& Name, const std::string& Value);
  THeaderItem& Replace(const std::string& Name, const std::string& Value);

  bool GetModified() const noexcept { return FModified; }
  void SetModified(bool Value) noexcept { FModified = Value; }

  // A line a header may hold: a field ("name:" with a name of printable characters but ":" and no
  // blank; ObsoleteNames: blanks may stand before the colon, RFC 5322's obsolete form, which most mail
  // programs read), or a continuation (beginning with a blank or TAB). Any other line ends the header.
  static bool IsHeaderLine(std::string_view Line, bool ObsoleteNames = true) noexcept;
  // Whether a line read up to its LF belongs to a header. A bare CR ends a header line too, as Python's
  // parser reads it, so that a field behind it is seen: each piece between CRs must be a header line
  // (the first may be an mbox "From " envelope when Envelope), and an empty piece behind a CR is passed
  // over. Strict reads as Python does: no blanks before a colon, and an empty piece ends the header
  // (EndsHeader is set; the line still belongs to the header when that piece ends it).
  static bool BelongsToHeader(std::string_view Line, bool Envelope, bool Strict, bool& EndsHeader) noexcept;
  // Reads up to the first empty line or the first line that is no header line; lines after it are
  // ignored. MboxFrom: a first line beginning "From " (an mbox envelope) is read as a field all the same.
  // A bare CR ends a line here too. A field whose name has blanks before its colon is written from its
  // values, so that every reader then reads it as a field.
  void LoadFromStrings(const ksrtl::TStringList& Lines, bool MboxFrom = false);
  // Appends one entry per field: the lines it was read from when unchanged (joined by CR LF), else its
  // values, folded before blanks to lines of at most 78 characters.
  void SaveToStrings(ksrtl::TStringList& Lines);
  // Consumes the empty line that ends the header, so the streamer stands where the body begins; a line
  // that is no header line is left for the body. At the stream's start an mbox "From " line is a field.
  void LoadFromTextStreamer(TTextStreamer& Streamer);
  // Writes the lines and one empty line.
  void SaveToTextStreamer(TTextStreamer& Streamer);

  std::weak_ptr<void> GetLifeToken() const noexcept { return FLifeToken; }

 private:
  friend class THeaderItem;

  void CheckIndex(int32_t index, std::size_t limit) const;
  void RemoveAt(std::size_t index);
  template <class TLines>
  void LoadLines(const TLines& lines, bool mboxFrom);
  template <class TSink>
  void SaveLines(TSink&& sink) const;

  std::vector<std::unique_ptr<THeaderItem>> FItems;
  bool FModified = false;
  std::shared_ptr<int> FLifeToken = std::make_shared<int>(0);
};

// ===================================================================================================
// Mail part tree, part content and the mail object follow here.

#include <type_traits>

class TMail;
// The bytes a mail was read from: located bodies are cut from them on first use.
struct TMailSource;

// One node of a mail's MIME tree: its header, its raw body lines (still transfer-encoded) and its
// sub-parts. The bodies of a mail read from a file or stream stay as spans of the bytes it was read from
// until they are first changed or asked for as lines, so they are neither copied nor held twice.
class TMailPart {
 public:
  // From this depth on a part's boundary is not used while loading: deeper boundary lines are body lines.
  static constexpr int32_t MaxLoadDepth = 100;
  // Add refuses deeper trees, so every walk over a tree stays bounded.
  static constexpr int32_t MaxDepth = 1000;
  // Reading makes no more parts than this: the rest of the stream is one part, so memory stays bounded.
  static constexpr int32_t MaxLoadParts = 100000;

  TMailPart(TMail* Mail, TMailPart* Parent);
  TMailPart(const TMailPart&) = delete;
  TMailPart& operator=(const TMailPart&) = delete;
  virtual ~TMailPart();

  // A deep copy of Source; from this part's own subtree or an ancestor it copies a snapshot.
  virtual void Assign(TMailPart& Source);
  virtual void LoadFromTextStreamer(TTextStreamer& Streamer);
  // Fresh boundaries are set first where a part with sub-parts has none, or where a body line of the
  // part or of a descendant begins with "--" and its boundary.
  virtual void SaveToTextStreamer(TTextStreamer& Streamer);

  virtual bool GetModified() const noexcept;
  void SetModified(bool Value);
  bool GetBodyLoaded() const noexcept { return FBodyLoaded; }
  int64_t GetBodyStart() const noexcept { return FBodyStart; }
  int64_t GetBodyEnd() const noexcept { return FBodyEnd; }
  TMail* GetMail() const noexcept { return FMail; }
  TMailPart* GetParent() const noexcept { return FParent; }
  int32_t GetDepth() const noexcept { return FDepth; }
  // Expires when the part is freed; adapters check it before they touch the part.
  std::weak_ptr<void> GetLifeToken() const noexcept { return FLifeToken; }

  THeader& GetHeader() const noexcept { return *FHeader; }
  void SetHeader(const THeader& Header);
  // The body lines, read first when only located; changes through the list mark the part.
  ksrtl::TStringList& GetBody();
  // The list object itself, for views that may outlive the part (they then see a detached list).
  std::shared_ptr<ksrtl::TStringList> GetBodyList();
  void SetBody(const ksrtl::TStringList& Lines);
  void LoadBody();

  std::string GetContentType() const;
  std::string GetContentTypeType() const;
  std::string GetContentTypeSubType() const;
  void SetContentTypeType(const std::string& T);
  void SetContentTypeSubType(const std::string& S);
  void SetContentType(const std::string& V);
  bool GetMultipartSection() const;
  void SetMultipartSection(bool B);
  bool IsText() const;
  // Also a multipart cut by the depth limit, so that the filters see it.
  bool IsAttachment() const;
  // A multipart whose boundary the depth limit left unused, read as one part.
  bool GetNestedTooDeeply() const;
  // The rest of a mail that holds more parts than reading makes, read as one part.
  bool GetTooManyParts() const noexcept { return FTooManyParts; }
  // Read from the lines behind a nested multipart's closing boundary, where mail programs show no part.
  bool GetEpilogue() const noexcept { return FEpilogue; }
  // The names in the parts that mail programs show where they split this multipart at another of the
  // boundaries it gives (another form of the parameter, or another Content-Type field's): read from the
  // same lines when the part is read, for the filters to judge.
  const std::vector<std::string>& GetOtherReadingNames() const noexcept { return FOtherNames; }
  // The part as the programs that read another of its Content-Transfer-Encoding fields read it, one copy
  // a transfer encoding that decodes otherwise than the one read (none once a save settled the fields):
  // what its content shows there, files and mails, is judged too, though the write-back keeps the field
  // read.
  std::vector<std::unique_ptr<TMailPart>> OtherEncodingReadings();

  std::string GetContentTransferEncoding() const;
  void SetContentTransferEncoding(const std::string& V);
  TEncodeType GetEncodeType() const;

  std::string GetBoundary() const;
  void SetBoundary(const std::string& B);
  std::string BoundaryBegin() const;
  std::string BoundaryEnd() const;
  std::string GetContentID() const;
  void SetContentID(const std::string& V);
  // The Content-Type "name", also in its RFC 2231 forms.
  std::string GetName() const;
  void SetName(const std::string& N);
  // The Content-Type "charset", also in its RFC 2231 forms; set in place of every form it had.
  std::string GetCharset() const;
  void SetCharset(const std::string& C);
  // Every charset a mail program reads for the part: GetCharset first, then that of every Content-Type
  // field, and one behind the type without a ';' between them ("text/html charset=utf-7"), as GMime reads
  // it; no repeats.
  std::vector<std::string> GetCharsets() const;
  // The Content-Disposition "filename" (RFC 2231 forms read), else GetName, else for an attachment
  // inside a part "Att" + its index in five digits + ".txt".
  std::string GetFileName() const;
  // Every name the part carries, for the filters to judge: the "filename" of every Content-Disposition
  // field and the "name" of every Content-Type field (mail programs differ in which repeated field they
  // read), each in every form it is given (RFC 2231 forms, repeats), decoded, and each followed by the
  // forms the recipient's system may save it under (SavedFileNames); no repeats. The data fork of a
  // multipart/appledouble also carries the real name of the header beside it (AppleDoubleNames).
  std::vector<std::string> GetFileNames() const;
  // The part holds a whole mail that mail programs open: message/rfc822, message/global or message/news in
  // any of its Content-Type fields, the first fragment of a message/partial (the only one when the mail
  // came whole), or a part of a multipart/digest without a type of its own.
  bool IsAttachedMail() const;
  // An attached mail, or a part of any other message/* type in some Content-Type field (a delivery report,
  // an external body, a later fragment of a message/partial): Python's parser reads what each holds as a
  // mail, so the filters check it as one; and a web archive (MHTML: application/x-mimearchive, or a name
  // ending in .mht or .mhtml), which a browser opens as a mail of pages.
  bool IsMailInSomeReading() const;
  // True when some reading of the part's type is text/html: the type of any of its Content-Type fields,
  // whichever of them a mail program reads (GetContentType answers the first), also a type followed by a
  // parameter without the ';' between them.
  bool IsHtmlInSomeReading() const;
  // The type of some Content-Type field is one of Types (mail programs differ in which field they read).
  bool SomeContentTypeIs(std::initializer_list<std::string_view> Types) const;
  // The part may hold an S/MIME signed mail that mail programs open: application/pkcs7-mime or
  // application/x-pkcs7-mime in any of its Content-Type fields (whatever its smime-type says), or a name
  // ending in ".p7m". Whether it does, its content tells.
  bool IsSignedMail() const;
  void SetFileName(const std::string& F);

  int32_t GetCount() const noexcept { return static_cast<int32_t>(FParts.size()); }
  TMailPart& GetParts(int32_t I) const;
  void SetParts(int32_t I, TMailPart& Part);
  TMailPart& Add();
  void Delete(int32_t I);
  void Delete(TMailPart* Part);
  int32_t IndexOf(const TMailPart* Part) const noexcept;
  void Move(int32_t From, int32_t To);
  void Exchange(int32_t I, int32_t J);
  void Clear();

  // Content (MailReadContent.cpp). The buffer forms answer the size when Buffer is null and copy the
  // bytes otherwise; the caller's buffer must hold what the size call answered.
  std::size_t GetFileContent(void* Buffer);
  std::string GetFileContent();
  // Null answers the room to provide; a buffer of that room receives the bytes and the count is returned.
  std::size_t DecodedContent(void* Buffer);
  std::string DecodedContent();
  // At most the first Count decoded bytes, from the first lines of the body only (a part is told by how
  // its content begins without decoding it whole); empty when the content cannot be decoded.
  std::string DecodedContentStart(std::size_t Count);
  // The content of a binary structure (a TNEF stream, a signed-data) as mail programs decode it: for a
  // part that is no text, mail or multipart where the transfer encoding changes nothing (7bit, 8bit,
  // binary), the body's bytes as they stand in the mail, bare CRs and LFs kept (DecodedContent joins the
  // body's lines with CR LF), without the line end that belongs to the next boundary line; otherwise, and
  // once the body is held as lines, DecodedContent. DecodedContentStart begins the same way, and a save
  // writes such a body back as it stands.
  std::string BinaryContent();
  // An attached mail's bytes for a check of their own: where the body is located, in no transfer encoding,
  // and holds a bare CR (a line end to some readers only, which the line join of DecodedContent makes one
  // for all), the body as it stands, so that check reads it each way; otherwise DecodedContent.
  std::string AttachedMailContent();
  // At most Limit bytes of a located body in no transfer encoding, of any type, as they stand in the mail
  // (the line end of the next boundary line left out); empty for any other body. What readers take for a
  // structure (a signed-data in a text part) starts there, not in the line join.
  std::string RawBodyBytes(std::size_t Limit);
  void DecodedContentStream(ksrtl::TStream& Stream);
  void SetContent(TEncodeType EncodeType, const void* Buffer, std::size_t Size);
  void SetContent(TEncodeType EncodeType, const std::string& Text);
  // The same from a text the part may take over: it is freed once encoded, or kept as the one line.
  void SetContent(TEncodeType EncodeType, std::string&& Text);
  void SetContent(TEncodeType EncodeType, const ksrtl::TStringList* Lines);
  void SetContent(TEncodeType EncodeType, ksrtl::TStream* Stream);

  // Calls Sink for each body line without reading a located body into lines.
  template <class F>
  void EachBodyLine(F&& Sink) {
    using TSink = std::remove_reference_t<F>;
    ForEachBodyLine([](void* c, std::string_view l) { (*static_cast<TSink*>(c))(l); }, &Sink);
  }

 protected:
  using TLineSink = void (*)(void*, std::string_view);
  void ForEachBodyLine(TLineSink Sink, void* Context);
  // The boundary lines of one enclosing multipart.
  struct TBoundary {
    explicit TBoundary(const std::string& boundary);
    std::string Open;
    std::string Close;
  };
  // Where reading a part stopped: at a boundary line of the multipart at Level of the stack (its closing
  // line when Close), or at the end of the stream (Level -1). Blank: the part had no header field and
  // no body line that is not empty.
  struct TPartEnd {
    int32_t Level = -1;
    bool Close = false;
    bool Blank = false;
  };
  static TPartEnd MatchBoundary(std::string_view line, const std::vector<TBoundary>& stack);
  // Stack holds the boundaries of the enclosing multiparts, outermost first; each of them ends the part.
  // Parts counts the parts the load has made.
  struct TLoadState {
    std::vector<TBoundary> Stack;
    int32_t Parts = 1;
    // Reading another split of a part: its header is given, and no further splits are read inside it.
    bool Other = false;
    bool HeaderGiven = false;
    // A bare CR stands where a reading that ends lines there may show other fields or parts: in a line of
    // a header (or the line that ended it), or in a body line inside a multipart with a piece that begins
    // "--". Elsewhere such a reading cuts lines no field or boundary is read from.
    bool MayDifferAtCrs = false;
  };
  static bool MayDifferAtCrs(std::string_view line, bool header) noexcept;
  TPartEnd LoadPart(TTextStreamer& Streamer, const std::shared_ptr<TMailSource>& Source, TLoadState& State);
  TPartEnd LoadSubParts(TTextStreamer& Streamer, const std::shared_ptr<TMailSource>& Source, TLoadState& State);
  // EpilogueFollows: the next part stands behind this one's closing boundary line, not after a line of its own.
  void SavePart(TTextStreamer& Streamer, bool EpilogueFollows = false);
  // The part's last line is the stream's: it ends in the part read past the part limit, whose body holds
  // the closing lines of every part around it.
  bool EndsTheStream() const noexcept;
  // Part Index goes right behind the closing boundary of the part before it.
  bool WritesEpilogue(std::size_t Index) const;
  // The encoding the content operations read by: GetEncodeType where it knows one, else the value's first
  // word where that is one ("base64,"), else the raw bytes (8-bit), as readers read an encoding they do not
  // know ("binary" is 8-bit). Never eUnknown: no part is left unread for its encoding.
  TEncodeType ContentEncodeType() const;
  // Some Content-Transfer-Encoding field is taken for other encodings by other readers
  // (mailparams::TransferEncodingReadings): the part is read in each, and its save writes the one read.
  bool EncodingReadingsDiffer() const;
  // The encodings readers take one Content-Transfer-Encoding field for: mailparams::TransferEncodingReadings,
  // and for a text in uuencode without a begin line its raw bytes too (Python reads it so).
  std::vector<TEncodeType> EncodingReadingsOf(const THeaderItem& field) const;
  bool HoldsUUBeginLine();
  // The in-memory bytes of a located body whose lines are cut at LF; false otherwise.
  bool GetBodyBytes(std::string_view& Bytes) const;
  // The body is read from the mail file when it is used, not held in memory.
  bool ReadOnFirstUse() const noexcept;
  void MailListsChanged();
  void ResetBody();
  void ClearParts() noexcept;

 private:
  friend class TMail;

  void BodyChanged();
  // Lines, the new content in the transfer encoding Type, become the body (taken, not copied).
  void SetContentLines(TEncodeType EncodeType, TEncodeType Type, ksrtl::TStringList& Lines);
  // Block, CR LF lines of the new content in the transfer encoding Type, becomes the body as a located one.
  void SetContentBlock(TEncodeType EncodeType, TEncodeType Type, std::string&& Block);
  void AssignFrom(TMailPart& source);
  // The Content-Type field names a multipart (what GetMultipartSection answers aside).
  bool HeaderIsMultipart() const;
  // The Content-Type field has a boundary parameter, also an empty one (whose boundary lines are "--"
  // and "----", as mail programs read them).
  bool HasBoundary() const;
  // A multipart that got no sub-parts when it was read: it reads as text/plain until it gets some.
  bool ReadAsText() const;
  bool Related(const TMailPart& other) const noexcept;
  // Mail programs differ in which of two Content-Type, Content-Disposition or Content-Transfer-Encoding
  // fields they read (Python the first, GMime the last) and in which form of two boundaries. The part is
  // read from one of each: the first, for Content-Type the first that names a multipart or a mail (the
  // reading that shows the parts, so that their names are judged), which is put first. The names of every field
  // are still judged (GetFileNames). True when the readings differ: the part then counts as changed,
  // and its save keeps only what was read, so that every program reads the part as the filters did.
  bool ReadOneStructure();
  void KeepStructureRead();

  bool FModified = false;
  // ReadOneStructure found readings that differ; the save settles them.
  bool FStructureDiffers = false;
  // Fields stand behind a line that is no field (ReadFieldsBehind).
  bool FFieldsBehind = false;
  // A text in uuencode without a begin line, which Python reads as its raw bytes.
  bool FRawUU = false;
  // Why a save writes the part otherwise than it was read, though nobody changed it.
  void AddReadingChanges(std::vector<std::string>& Reasons) const;
  std::vector<std::string> FOtherNames;
  // Other readings of the structural fields, judged beside the fields as read. Python and GMime decode
  // encoded words in them before they read them, other programs do not: a field whose decoding gives
  // another type, boundary or transfer encoding is read decoded, as most programs read it, and its save
  // writes it so (FWordsDecoded); the field as written stays a reading, as does the decoded form of any
  // other such field that shows other parameters. GMime opens a quoted value only at its start, where
  // others take a quote inside a value for one too ("name*0=e\"; name*1=vil.exe").
  void ReadFieldReadings();
  std::vector<std::unique_ptr<THeaderItem>> FFieldReadings;
  bool FWordsDecoded = false;
  // The header's fields of that name, then their readings in FFieldReadings.
  std::vector<const THeaderItem*> FieldReadings(std::string_view Name) const;
  // Every boundary some reading of the Content-Type fields gives.
  std::vector<std::string> BoundaryReadings() const;
  // Reads the lines from BodyStart up to where this part ended, once for each other boundary it gives
  // (for a part that is no multipart, each boundary: mailparser splits by it), into FOtherNames. A part
  // that is no multipart and shows parts so counts as differing: its save leaves the boundary out.
  void ReadOtherSplits(TTextStreamer& Streamer, const std::shared_ptr<TMailSource>& Source, TLoadState& State,
                       int64_t BodyStart);
  // The header ended at a line that is no field (At is where it begins, Line is read again): GMime reads
  // on to the empty line and takes the fields there too. Their names go into FOtherNames; true when there
  // are any, and the part then counts as changed, so that its save ends the header before that line and
  // every program then reads them as body, as the filters did.
  bool ReadFieldsBehind(TTextStreamer& Streamer, const ksrtl::TStringList& Fields, int64_t At, std::string_view& Line,
                        const std::vector<TBoundary>& Stack);
  bool FBodyLoaded = true;
  int64_t FBodyStart = 0;
  int64_t FBodyEnd = 0;
  TMail* FMail;
  TMailPart* FParent;
  int32_t FDepth;
  std::unique_ptr<THeader> FHeader;
  std::shared_ptr<ksrtl::TStringList> FBody;
  std::vector<std::unique_ptr<TMailPart>> FParts;
  // Located bodies: the bytes [FBodyStart, FBodyEnd) of FSource. FSpanReadLn: lines were read at LF (as
  // the parse reads them), else they are cut as a body read on first use is.
  std::shared_ptr<TMailSource> FSource;
  bool FSpanReadLn = false;
  // What the parse saw of a located body's lines, so a save need not read them twice: none holds a CR
  // (both line rules cut it alike), some begins with "--" (may collide with a boundary), every one ends
  // with CR LF (the span is byte for byte what writing the lines gives); and how many there are.
  struct TLinesSeen {
    bool Plain = true;
    bool Dashed = false;
    bool CrLf = true;
    int64_t Count = 0;
  };
  TLinesSeen FLinesSeen;
  void NoteLocatedLine(std::string_view line, int64_t bytes) noexcept;
  // A body line may begin with "--": the save's boundary test must read it.
  bool MayHoldDashLine() const noexcept;
  // Set while the part fills its own body list, which must not mark it.
  bool FSilent = false;
  // Read without sub-parts though a multipart; cut by the depth limit; read from the lines behind a
  // nested multipart's closing boundary (and written back there).
  bool FTextual = false;
  bool FNestedTooDeep = false;
  bool FTooManyParts = false;
  bool FEpilogue = false;
  // The decoded content, computed once for the size call and the fill call and kept while the body and
  // its transfer encoding stay as they were; a part read on first use, or one whose content is as large as
  // a mail read from its file, lets it go once it was handed out (as a text it is handed over, not copied).
  struct TDecoded {
    std::string Bytes;
    std::size_t Size = 0;
    // What the size call answers: for Base64 and UU the room their raw length asks for.
    std::size_t Room = 0;
    uint64_t Generation = 0;
    std::string Encoding;
    bool Valid = false;
  };
  const TDecoded& Decoded();
  std::size_t RawContentBound();
  // A body read on first use in Base64, 7-bit or 8-bit is not held decoded: the size call counts its
  // room (kept for the fill call) and the fill call decodes straight into the caller's block.
  struct TCountedRoom {
    std::size_t Room = 0;
    uint64_t Generation = 0;
    TEncodeType Type = eUnknown;
    bool Valid = false;
  };
  std::size_t LocatedRoom(TEncodeType type);
  std::size_t DecodeLocatedInto(TEncodeType type, char* target, std::size_t room);
  std::string LocatedContent(TEncodeType type);
  // The first bytes of a body that SpanIsData, at most Limit of them; false for any other body.
  bool GetIdentityBytes(std::size_t Limit, std::string& Bytes);
  // Located, and the parse saw every line end in CR LF with no other CR: the span is the lines as a
  // save writes them, and the raw content is the span without its last line end.
  bool SpanIsCrLfLines() const noexcept { return FSource && FLinesSeen.Plain && FLinesSeen.CrLf; }
  // Located data in no transfer encoding (7bit, 8bit, binary) that is no text, mail or multipart: its bare
  // CR and LF bytes are data, read (BinaryContent) and written back as they stand.
  bool SpanIsData() const;
  TCountedRoom FCountedRoom;
  void ReleaseDecoded() noexcept;
  // The decoded content goes once it was handed out: the part is read on first use, or its content is large.
  bool LetsDecodedGo() const noexcept;
  TDecoded FDecoded;
  // Counts the changes of the body, so a kept decoded content knows it is stale.
  uint64_t FBodyGeneration = 0;
  std::shared_ptr<int> FLifeToken = std::make_shared<int>(0);
};

// "Value" in decimal with '0' put in front up to Width characters.
std::string ZeroPad(int64_t Value, int32_t Width);

// A whole mail (MailReadMail.cpp): the root part plus its file, its attachment and text lists and the
// shortcuts to the common header fields.
class TMail : public TMailPart {
 public:
  // Files below this size are read whole; larger ones are parsed from the file.
  static constexpr int64_t WholeReadLimit = 0xF00000;

  TMail();
  ~TMail() override;

  // Every part counts: a change through any view of any part is a change of the mail.
  bool GetModified() const noexcept override;

  // Raises EFOpenError for a file that is missing or no regular file; the old tree stays then.
  void LoadFromFile(const std::string& FileName);
  void LoadFromStream(ksrtl::TStream& Stream);
  // A CR that no LF follows: Python's parser ends a line there (as at LF and CR LF), GMime does not.
  static bool HoldsBareCr(std::string_view Bytes) noexcept;
  // Writes a new file beside FileName and renames it over FileName only when it is complete. A mail read
  // with LF line ends alone is written with them, any other with CR LF.
  void SaveToFile(const std::string& FileName);
  void SaveToStream(ksrtl::TStream& Stream);
  void LoadAllBodies();
  // Empties the mail: no header, body or sub-parts, no file.
  void Reset();

  int32_t GetAttachmentCount() const noexcept { return static_cast<int32_t>(FAttachments.size()); }
  TMailPart& GetAttachments(int32_t I) const;
  int32_t GetTextCount() const noexcept { return static_cast<int32_t>(FTexts.size()); }
  TMailPart& GetTexts(int32_t I) const;
  void MailPartModified();
  // Part and its subtree are leaving the tree: the lists lose them and nothing else, since no other
  // part's kind depends on them.
  void MailPartRemoved(const TMailPart& Part);
  void UpdateMailPartList();
  void DeleteAttachment(TMailPart* Part);
  void DeleteText(TMailPart* Part);

  // Why a save writes the mail otherwise than it was read though no filter changed it (so that every
  // mail program then reads it as the filters did), one text each: fields of a structural name given more
  // than once, a boundary in two forms, a transfer encoding readers take otherwise, fields behind a line
  // that is no field, bare CRs read as line ends. Empty when nothing is settled so.
  std::vector<std::string> ReadingChanges() const;

  bool GetBodiesInMemory() const noexcept { return FBodiesInMemory; }
  void SetBodiesInMemory(bool Value) noexcept { FBodiesInMemory = Value; }
  // From this size on a file is parsed from the file itself and a body read on first use is read line
  // by line (WholeReadLimit; tests lower it to take that path with small mails).
  int64_t GetLargeFileLimit() const noexcept { return FLargeFileLimit; }
  void SetLargeFileLimit(int64_t Value) noexcept { FLargeFileLimit = Value; }
  const std::string& GetMailFileName() const noexcept { return FMailFileName; }

  // Subject, From, To, Cc, Bcc and Return-Path read the whole first field (its values joined by "; ").
  std::string GetSubject() const;
  void SetSubject(const std::string& V);
  std::string GetFrom() const;
  void SetFrom(const std::string& V);
  std::string GetTo() const;
  void SetTo(const std::string& V);
  std::string GetCc() const;
  void SetCc(const std::string& V);
  std::string GetBcc() const;
  void SetBcc(const std::string& V);
  std::string GetDate() const;
  void SetDate(const std::string& V);
  std::string GetMIMEVersion() const;
  void SetMIMEVersion(const std::string& V);
  std::string GetReturnPath() const;
  std::string GetMessageID() const;
  void GetToList(ksrtl::TStringList& List) const;
  void GetCcList(ksrtl::TStringList& List) const;
  void GetBccList(ksrtl::TStringList& List) const;
  void SetToList(const ksrtl::TStringList& List);
  void SetCcList(const ksrtl::TStringList& List);
  void SetBccList(const ksrtl::TStringList& List);

 private:
  void LoadBytes(std::string Bytes);
  // The mail read again from Source with each bare CR a line end, as Python's parser reads it.
  void ReadAtCrsToo(const std::shared_ptr<TMailSource>& Source);
  // True when a bare CR stands where it may change what the mail shows (TLoadState::MayDifferAtCrs).
  bool InternLoadFromStream(const std::shared_ptr<TMailSource>& Source);
  std::string WholeField(std::string_view Name) const;

  std::vector<TMailPart*> FAttachments;
  std::vector<TMailPart*> FTexts;
  bool FBodiesInMemory = true;
  int64_t FLargeFileLimit = WholeReadLimit;
  std::string FMailFileName;
  // Every line end read was a LF alone: a save writes LF line ends too.
  bool FLfLineEnds = false;
  // The reading at bare CRs differed from the one by LF (ReadAtCrsToo).
  bool FReadAtCrs = false;
};
