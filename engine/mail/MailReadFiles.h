// Files that mail programs show inside a part's content: the files of a TNEF stream (winmail.dat), the
// files encoded in a text body (uuencode, yEnc, BinHex 4.0), a calendar's inline attachments and the file
// an AppleSingle or AppleDouble names. The filters judge their names and scan their bytes as they do an
// attachment's. Every reader here is bounded by its input and never raises for damage.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "MailRead.h"

struct TInnerFile {
  std::string Name;
  // Further names a program may show it under (a TNEF file's other names, in UTF-8 too).
  std::vector<std::string> OtherNames;
  std::string Data;
  // What it was taken out of: "ms-tnef", "uuencode", "yEnc", "BinHex", "iCalendar", "AppleSingle" or
  // "AppleDouble" (a header, whose data fork is another part: no Data).
  std::string Kind;
  // Containers around it inside the part: 1 directly inside.
  int32_t Depth = 1;
  // A TNEF stream or calendar nested deeper than they are opened: what it holds is not seen.
  bool Cut = false;
};

struct TInnerFiles {
  std::vector<TInnerFile> Files;
  // What was damaged ("Invalid checksum, ..."); the files read before the damage are kept.
  std::vector<std::string> Errors;
  // Why the part's content could not be read at all; what it holds is then unknown.
  std::string Unreadable;
  // At most this many files are taken; TooMany says the part holds more, which are not read.
  std::size_t Room = 0;
  bool TooMany = false;
  // Takes the file when there is room for it.
  bool Add(TInnerFile File);
};

// TNEF streams and calendars inside files of a part are opened this many levels deep.
constexpr int32_t MaxInnerDepth = 8;
// A mail shows at most this many files inside its parts; each costs a nested check.
constexpr std::size_t MaxInnerFiles = 1000;

// The files encoded in a text, fed line by line (without line ends), as mail programs find them: uuencode
// ("begin 644 name" up to "end", also "begin-base64"), yEnc ("=ybegin ... name=name" up to "=yend") and
// BinHex 4.0 (after a line "(This file must be converted with BinHex", between two ':'). A name is taken
// from its first line; a block the text ends in keeps the bytes it had.
class TEncodedFileFinder {
 public:
  // BinHexBody: the text is one BinHex file (application/mac-binhex40), which needs no marker line. At
  // most Room files are kept; TooMany says there were more.
  explicit TEncodedFileFinder(bool BinHexBody = false, std::size_t Room = MaxInnerFiles);
  void Line(std::string_view Line);
  // Ends the block the text ended in and hands over the files found.
  std::vector<TInnerFile> Finish();
  bool TooMany() const { return FTooMany; }

 private:
  enum class TState { Text, UU, UUBase64, YEnc, BinHexMarked, BinHex };
  void Close();
  void BinHexLine(std::string_view line);

  TState FState = TState::Text;
  TInnerFile FFile;
  // The text of a BinHex or a begin-base64 block, decoded when the block ends.
  std::string FEncoded;
  std::vector<TInnerFile> FFiles;
  std::size_t FRoom;
  bool FTooMany = false;
};

bool IsTnefData(std::string_view Data) noexcept;
// A TNEF stream by its type (application/ms-tnef, application/vnd.ms-tnef), a name winmail.dat, or its
// content, whatever its type and name say.
bool IsTnefPart(TMailPart& Part);
// A file that holds a TNEF stream, by its name or its content.
bool IsTnefFile(std::string_view Name, std::string_view Data) noexcept;
// The same for a file inside a part, by any of its names.
bool IsTnefFile(const TInnerFile& File) noexcept;
// The files of a TNEF stream (each at Depth), and in turn those of the TNEF streams and calendars among
// them. Read past a wrong checksum, which is noted in Errors.
void AddTnefFiles(std::string_view Data, int32_t Depth, TInnerFiles& Files);
// Every file the part's content holds as mail programs show it: the files of a TNEF part; the inline files
// of a calendar (IsCalendarPart); the file of an AppleSingle or the real name of an AppleDouble header
// (application/applefile); the files encoded in a text body (a text part's, an x-uuencode part's whose
// name stands only in its begin line, a BinHex part's); each TNEF stream and calendar among them opened in
// turn; at most Room of them. Nothing for a part that holds none or cannot be decoded.
TInnerFiles InnerFiles(TMailPart& Part, std::size_t Room = MaxInnerFiles);

// The name, folders aside, ends in one of the extensions (dot included), any letter case.
bool NameEndsIn(std::string_view Name, std::initializer_list<std::string_view> Extensions) noexcept;

// A web archive (MHTML) by its name: ".mht" or ".mhtml", folders aside, any letter case. A browser opens
// it as a mail of pages whose first HTML part it shows.
bool IsWebArchiveName(std::string_view Name) noexcept;

// The names a delivery report (message/delivery-status) shows: Python's parser reads each of its blocks
// (fields up to an empty line) as the header of a part of its own, so the names of the Content-Type and
// Content-Disposition fields of every block, as GetFileNames gives them. Nothing for any other part.
std::vector<std::string> DeliveryStatusNames(TMailPart& Part);
