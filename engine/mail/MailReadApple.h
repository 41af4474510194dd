// AppleSingle and AppleDouble (RFC 1740: application/applefile, multipart/appledouble) as a Macintosh reads
// a file sent in them: its real name (entry 3) is the name the recipient's system shows, and the data fork
// (entry 1) of an AppleSingle is the file's content; an AppleDouble header names the data fork sent beside
// it in the multipart. Bounded by the input: the entry table is read as far as the data holds it (at most
// 65535 entries), an entry that runs past the end is cut there, and of each kind only the first and the
// last entry are taken (the ones readers take), so nothing grows past twice the input. Never raises for
// damage: what is no AppleSingle or AppleDouble reads as nothing.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "MailRead.h"

struct TAppleFile {
  // AppleDouble's magic number; an AppleSingle otherwise.
  bool Double = false;
  // The real-name entries (first and last, when they differ), as the bytes stand.
  std::vector<std::string> RealNames;
  // The data-fork entries, the same way.
  std::vector<std::string> DataForks;
};

// The AppleSingle or AppleDouble in Data by its magic number, any version; false for anything else.
bool ReadAppleFile(std::string_view Data, TAppleFile& File);
// Begins with the magic number of an AppleSingle or an AppleDouble.
bool IsAppleFileData(std::string_view Data) noexcept;
// application/applefile in some Content-Type field, or content that begins as an AppleSingle or AppleDouble,
// whatever its type says.
bool IsAppleFilePart(TMailPart& Part);
// Each real name in every reading a Macintosh or a mail program gives its bytes (as they stand, and from
// Mac OS Roman; CharsetReadings).
std::vector<std::string> AppleRealNames(const TAppleFile& File);
// The names the recipient's system shows for a data fork sent in a multipart/appledouble: the real names
// of the AppleDouble header beside it, the header and the data fork being its first two parts in either
// order. Nothing for any other part, and for a header itself.
std::vector<std::string> AppleDoubleNames(const TMailPart& Part);
