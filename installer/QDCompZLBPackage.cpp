/*
 * Reads and writes a one-file archive: a 10-byte header, stored file data from offset 10, then a
 * registry of a deflated directory of entries and free holes, an optional extra block, and an
 * 8-byte trailer. TVirtualStream shifts every position by a base offset. TZLibPackage keeps the
 * directory in memory: Open loads it, every change passes through BeginUpdate/EndUpdate, which
 * marks it modified and may rewrite the registry at once, and Close writes it if still modified.
 * SetAction allows one operation at a time and supplies the text for progress reports.
 */
#include "QDCompZLBPackage.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "KSFiles.h"
#include "KSText.h"
#include "QDCompZLBPackageInternal.h"

using namespace ksrtl;
using namespace zlppackage;

namespace {

// Resource texts (Windows-1252, as every text of the system).
const char* const SPackageMissing = "Package %s existiert nicht";
const char* const SWrongFormat = "Falsches Dateiformat";
const char* const SNotOpen = "Package ist nicht ge\366ffnet";
const char* const SFileMissing = "Datei %s existiert nicht im Package";
const char* const SNoRegistry =
    "Es wurde keine Registry gefunden. Das Package ist defekt und kann nicht gelesen werden.";
const char* const SFileExists = "Datei %s existiert bereits im Package";
const char* const SRegistryDamaged = "Die Registry des Package ist defekt und kann nicht gelesen werden.";
const char* const SExtraDamaged = "Die Zusatzdaten des Package sind defekt.";
const char* const STooLarge = "Datei %s ist zu gro\337 f\374r das Package";
const char* const SReadOnly = "Package ist schreibgesch\374tzt ge\366ffnet";

// Indexed by the action numbers passed to SetAction; index 0 is "no action" and has no text.
const char* const ActionTexts[] = {
    "",
    "Hinzuf\374gen von %s",
    "Update %s",
    "L\366sche %s",
    "Extrahiere %s",
    "Package wird ge\366ffnet",
    "Package wird geschlossen",
    "Package wird rekonstruiert",
    "Package wird kopiert",
    "Registry lesen",
    "Registry schreiben",
};

constexpr char MagicV10[] = "ZLP1.0";
constexpr char MagicV09[] = "ZLP0.9";
constexpr char RegistryMark[7] = {'R', 'G', 'D', 'A', 'T', 'A', '\0'};
// Header is the 4-byte data end followed by the 6-byte magic, so the first stored file starts at
// offset 10.
constexpr int64_t HeaderSize = 10;
// Trailer is the 4-byte base offset followed by the 4-byte length of everything after the registry
// mark, excluding the length field itself.
constexpr int64_t TrailerSize = 8;
// Offset, stored size, flag, two name lengths, size, attributes, three times.
constexpr size_t MinEntryRecord = 4 + 4 + 1 + 2 + 2 + 4 + 4 + 3 * 8;
constexpr int64_t MaxU32 = std::numeric_limits<uint32_t>::max();
constexpr int64_t MaxI32 = std::numeric_limits<int32_t>::max();
constexpr int64_t OutputChunk = 64 << 10;

// Little-endian; ReadBuffer is relied on to throw on a short read, so partial values never come
// back.
uint32_t ReadU32(TStream& stream) {
  unsigned char b[4];
  stream.ReadBuffer(b, 4);
  return uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
}

void PutU32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

void WriteU32(TStream& stream, uint32_t v) {
  std::string b;
  PutU32(b, v);
  stream.WriteBuffer(b);
}

// The length is capped at 65535 bytes, so longer text is cut. AddFileInternal rejects such names
// before they can reach the directory.
void PutString16(std::string& out, const std::string& text) {
  const auto n = static_cast<uint16_t>(std::min<size_t>(text.size(), 0xFFFF));
  out.push_back(static_cast<char>(n & 0xFF));
  out.push_back(static_cast<char>(n >> 8));
  out.append(text, 0, n);
}

// The double's bit pattern is written low byte first, the same order F64 reads back.
void PutF64(std::string& out, double v) {
  uint64_t bits = 0;
  std::memcpy(&bits, &v, 8);
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((bits >> (8 * i)) & 0xFF));
}

// Reads the inflated directory; running past its end is damage.
class TDirectoryReader {
 public:
  explicit TDirectoryReader(const std::string& bytes) : FBytes(bytes) {}
  size_t Remaining() const noexcept { return FBytes.size() - FPos; }
  // Assembles n bytes little-endian, so with n=2 the bytes 0x34 0x12 give 0x1234.
  uint64_t Unsigned(size_t n) {
    Need(n);
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) v |= uint64_t{static_cast<unsigned char>(FBytes[FPos + i])} << (8 * i);
    FPos += n;
    return v;
  }
  uint32_t U32() { return static_cast<uint32_t>(Unsigned(4)); }
  double F64() {
    const uint64_t bits = Unsigned(8);
    double v = 0;
    std::memcpy(&v, &bits, 8);
    return v;
  }
  // A 2-byte length followed by that many raw bytes; a length beyond the end throws instead of
  // reading past the buffer.
  std::string String16() {
    const auto n = static_cast<size_t>(Unsigned(2));
    Need(n);
    std::string s = FBytes.substr(FPos, n);
    FPos += n;
    return s;
  }

 private:
  void Need(size_t n) const {
    if (n > Remaining()) throw EZLibPackage(SRegistryDamaged);
  }
  const std::string& FBytes;
  size_t FPos = 0;
};

int ZLibLevel(TFileCompressionLevel level) {
  switch (level) {
    case fcNone:
      return Z_NO_COMPRESSION;
    case fcFastest:
      return Z_BEST_SPEED;
    case fcDefault:
      return Z_DEFAULT_COMPRESSION;
    // Any level other than the three named ones gets the strongest compression.
    default:
      return Z_BEST_COMPRESSION;
  }
}

// Ends the zlib state however the function is left.
struct TDeflateGuard {
  z_stream& FZ;
  ~TDeflateGuard() { deflateEnd(&FZ); }
};
struct TInflateGuard {
  z_stream& FZ;
  ~TInflateGuard() { inflateEnd(&FZ); }
};

// Keeps what follows the last backslash, slash or colon: "dir/sub\x.txt" gives "x.txt".
std::string FilePart(const std::string& name) {
  const size_t cut = name.find_last_of("\\/:");
  return cut == std::string::npos ? name : name.substr(cut + 1);
}

std::string Slashes(std::string text) {
  std::replace(text.begin(), text.end(), '/', '\\');
  return text;
}

}  // namespace

namespace zlppackage {

// Only the first "%s" is replaced; a format without one comes back unchanged.
std::string FormatText(const char* format, const std::string& arg) {
  std::string text(format);
  const size_t at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, arg);
  return text;
}

}  // namespace zlppackage

const std::vector<std::string>& PackageTexts() {
  // Built once on first call: the named error texts followed by every non-empty action text.
  static const std::vector<std::string> texts = [] {
    std::vector<std::string> all = {SPackageMissing, SWrongFormat,     SNotOpen,       SFileMissing, SNoRegistry,
                                    SFileExists,     SRegistryDamaged, SExtraDamaged,  STooLarge,    SReadOnly,
                                    SLocked,         SFileDamaged,     SOutsideTarget, SBadName};
    for (const char* action : ActionTexts)
      if (*action) all.emplace_back(action);
    return all;
  }();
  return texts;
}

// ---------------------------------------------------------------------------------------------------

TVirtualStream::TVirtualStream(std::unique_ptr<TStream> inner, int64_t base)
    : FOwned(std::move(inner)), FInner(FOwned.get()), FBase(base) {
  // A shorter inner stream is grown to the base, so positions 0 and up of the window always exist.
  if (FInner->GetSize() < base) FInner->SetSize(base);
  FInner->Seek(base, soBeginning);
}

TVirtualStream::TVirtualStream(TStream& inner, int64_t base) : FInner(&inner), FBase(base) {
  if (FInner->GetSize() < base) FInner->SetSize(base);
  FInner->Seek(base, soBeginning);
}

int64_t TVirtualStream::Read(void* buffer, int64_t count) { return FInner->Read(buffer, count); }
int64_t TVirtualStream::Write(const void* buffer, int64_t count) { return FInner->Write(buffer, count); }

int64_t TVirtualStream::Seek(int64_t offset, TSeekOrigin origin) {
  switch (origin) {
    case soBeginning:
      // Only absolute seeks add the base; every returned position is made relative again. With
      // base 100, Seek(4) moves the inner stream to 104 and returns 4.
      return FInner->Seek(offset + FBase, soBeginning) - FBase;
    case soCurrent:
    case soEnd:
      return FInner->Seek(offset, origin) - FBase;
  }
  throw Exception("unknown seek origin");
}

int64_t TVirtualStream::GetSize() { return FInner->GetSize() - FBase; }
void TVirtualStream::SetSize(int64_t size) { FInner->SetSize(FBase + size); }

// ---------------------------------------------------------------------------------------------------

TFileInfo::TFileInfo(TZLibPackage* package) : TFileInfo(package, ksrtl::Now()) {}

TFileInfo::TFileInfo(TZLibPackage* package, TDateTime time)
    : FPackage(package), FCreationTime(time), FLastAccessTime(time), FLastWriteTime(time) {}

// Example: path "\data\" and name "a.txt" give "data\a.txt", the form IndexOf compares.
std::string TFileInfo::GetStoredName() const {
  const std::string whole = FPath + FFileName;
  return !whole.empty() && whole[0] == '\\' ? whole.substr(1) : whole;
}

template <typename T>
void TFileInfo::Change(T& field, T value) {
  // A setter on an entry of a read-only or closed package throws before the field changes. A
  // change then goes through EntryChanged, which may rewrite the registry. An entry with no
  // package just stores the value.
  if (FPackage) FPackage->CheckWritable();
  field = value;
  if (FPackage) FPackage->EntryChanged();
}

void TFileInfo::SetAttributes(uint32_t value) { Change(FAttributes, value); }
void TFileInfo::SetCreationTime(TDateTime value) { Change(FCreationTime, value); }
void TFileInfo::SetLastAccessTime(TDateTime value) { Change(FLastAccessTime, value); }
void TFileInfo::SetLastWriteTime(TDateTime value) { Change(FLastWriteTime, value); }

// ---------------------------------------------------------------------------------------------------

TZLibPackage::TZLibPackage() = default;

TZLibPackage::~TZLibPackage() {
  try {
    // Close may throw while saving; the file is still released so the destructor never lets an
    // exception escape.
    Close();
  } catch (...) {
    ReleaseFile();
  }
}

std::string TZLibPackage::GetActionText() {
  if (FAction == 0 || FAction >= std::size(ActionTexts)) return std::string();
  return FormatText(ActionTexts[FAction], FActionFileName);
}

void TZLibPackage::SetAction(uint8_t action, const std::string& fileName) {
  if (action == 0) {
    FAction = 0;
    FActionFileName.clear();
    return;
  }
  // Only one action at a time: starting another while one runs throws, while action 0 always
  // clears.
  if (FAction != 0) throw EZLibPackage(SLocked);
  FAction = action;
  FActionFileName = fileName;
}

void TZLibPackage::CheckOpen() const {
  if (!FOpened) throw EZLibPackage(SNotOpen);
}

void TZLibPackage::CheckWritable() const {
  CheckOpen();
  if (FOpenedReadOnly) throw EZLibPackage(SReadOnly);
}

void TZLibPackage::EntryChanged() {
  // An empty update bracket: EndUpdate marks the package modified and, unless fast saving is on,
  // writes the registry.
  BeginUpdate();
  EndUpdate();
}

void TZLibPackage::SetSavePathsRelativeTo(const std::string& value) {
  FSavePathsRelativeTo = value;
  if (!FSavePathsRelativeTo.empty() && (FSavePathsRelativeTo.back() == '\\' || FSavePathsRelativeTo.back() == '/'))
    FSavePathsRelativeTo.pop_back();
}

// ---------------------------------------------------------------------------------------------------
// Opening, the directory, closing.

bool TZLibPackage::Open(const std::string& fileName, bool createIfMissing) {
  // Any open package is saved and closed first; if that throws, the new file is never touched.
  Close();
  SetAction(5);
  try {
    if (GetPathState(fileName) == TPathState::Missing) {
      if (!createIfMissing) throw EZLibPackage(FormatText(SPackageMissing, fileName));
      CreateNew(fileName);
    }
    OpenFile(fileName);
  } catch (...) {
    SetAction(0);
    throw;
  }
  SetAction(0);
  if (FOnPackageOpened) FOnPackageOpened(*this);
  return true;
}

void TZLibPackage::OpenFile(const std::string& fileName) {
  // A read-only open lets others write as well, and a writable open keeps others from writing.
  const uint16_t mode = FOpenReadOnly ? (fmOpenRead | fmShareDenyNone) : (fmOpenReadWrite | fmShareDenyWrite);
  auto stream = std::make_unique<TVirtualStream>(std::make_unique<TFileStream>(fileName, mode), 0);
  const int64_t size = stream->GetSize();
  if (size < HeaderSize) throw EZLibPackage(SWrongFormat);
  char magic[6];
  stream->SetPosition(4);
  stream->ReadBuffer(magic, 6);
  uint32_t base = 0;
  // A 0.9 package has its magic at offset 4 of the file and no base. Any other package is located
  // through the base offset at the start of its trailer.
  if (std::memcmp(magic, MagicV09, 6) != 0) {
    if (size < HeaderSize + TrailerSize) throw EZLibPackage(SWrongFormat);
    stream->SetPosition(size - 8);
    base = ReadU32(*stream);
    // The base must leave room for a header before the trailer; the window never grows the file.
    if (int64_t{base} + HeaderSize > size - TrailerSize) throw EZLibPackage(SWrongFormat);
    stream->SetBase(base);
    stream->SetPosition(4);
    stream->ReadBuffer(magic, 6);
    if (std::memcmp(magic, MagicV10, 6) != 0) throw EZLibPackage(SWrongFormat);
  }
  FStream = std::move(stream);
  FBaseOffset = base;
  FOpenedReadOnly = FOpenReadOnly;
  FOpened = true;
  FFileName = fileName;
  try {
    // The stream is installed first because LoadRegistry reads through FStream; a failure releases
    // it again so no half-loaded package stays open.
    LoadRegistry();
  } catch (...) {
    ReleaseFile();
    throw;
  }
}

void TZLibPackage::ReleaseFile() noexcept {
  FStream.reset();
  FOpened = false;
  FModified = false;
  FFileName.clear();
  FFiles.clear();
  FHoles.clear();
}

bool TZLibPackage::HasRegistryAt(int64_t position, int64_t size) {
  // The 7 mark bytes must lie wholly inside the package and after the header.
  if (position < HeaderSize || position + 7 > size) return false;
  char mark[7];
  FStream->SetPosition(position);
  FStream->ReadBuffer(mark, 7);
  return std::memcmp(mark, RegistryMark, 7) == 0;
}

void TZLibPackage::LoadRegistry() {
  const bool ownAction = FAction == 0;
  if (ownAction) SetAction(9);
  try {
    TStream& s = *FStream;
    s.SetPosition(0);
    FDataEnd = ReadU32(s);
    FFiles.clear();
    FHoles.clear();
    const int64_t size = s.GetSize();
    bool recovered = false;
    // The data end in the header normally points at the mark. If it does not, the tail length in
    // the last four bytes gives a second guess. Example: size 51 with a stored tail length of 30
    // gives 51-30-11=10.
    if (!HasRegistryAt(FDataEnd, size)) {
      int64_t position = -1;
      if (size >= 4) {
        s.SetPosition(size - 4);
        position = size - int64_t{ReadU32(s)} - 11;
      }
      if (!HasRegistryAt(position, size)) {
        FDataEnd = 10;
        throw EZLibPackage(SNoRegistry);
      }
      FDataEnd = static_cast<uint32_t>(position);
      recovered = true;
    }
    const int64_t start = int64_t{FDataEnd} + 7;
    s.SetPosition(start);
    TMemoryStream directory;
    // The directory may take all bytes up to the end. The count returned shows where it actually
    // stopped, which is where an extra block may begin.
    const int64_t consumed = DecompressStream(s, directory, false, size - start, -1, SRegistryDamaged);
    FRegistrySize = 7 + consumed;
    ReadDirectory(directory.GetBytes());
    const int64_t end = start + consumed;
    // An extra block is looked for only when a load hook is set and more than the trailer follows
    // the directory.
    if (FOnLoadAdvanced && size - end > TrailerSize) LoadAdvanced(end, size - TrailerSize);
    // A read-only package is never written, so a recovered one is not marked changed.
    FModified = recovered && !FOpenedReadOnly;
  } catch (...) {
    if (ownAction) SetAction(0);
    throw;
  }
  if (ownAction) SetAction(0);
}

void TZLibPackage::ReadDirectory(const std::string& bytes) {
  TDirectoryReader reader(bytes);
  const uint32_t fileCount = reader.U32();
  // Each entry needs at least 45 bytes, so a count larger than the remaining bytes allow is
  // damage; this keeps reserve from a huge count.
  if (fileCount > reader.Remaining() / MinEntryRecord) throw EZLibPackage(SRegistryDamaged);
  FFiles.reserve(fileCount);
  for (uint32_t i = 0; i < fileCount; ++i) {
    auto entry = std::make_unique<TFileInfo>(this, 0.0);
    entry->FOffset = reader.U32();
    entry->FStoredSize = static_cast<int32_t>(reader.U32());
    entry->FCompressed = reader.Unsigned(1) != 0;
    entry->FFileName = reader.String16();
    entry->FPath = reader.String16();
    entry->FSize = reader.U32();
    entry->FAttributes = reader.U32();
    entry->FCreationTime = reader.F64();
    entry->FLastAccessTime = reader.F64();
    entry->FLastWriteTime = reader.F64();
    // An entry must lie between the header and the data end. A compressed entry must have at least
    // its 4-byte size prefix, and an uncompressed one must have stored size equal to its size.
    const bool placed = entry->FStoredSize >= 0 && entry->FOffset >= HeaderSize &&
                        int64_t{entry->FOffset} + entry->FStoredSize <= int64_t{FDataEnd};
    const bool sized = entry->FCompressed ? entry->FStoredSize >= 4 : int64_t{entry->FSize} == entry->FStoredSize;
    if (!placed || !sized) throw EZLibPackage(FormatText(SFileDamaged, entry->GetStoredName()));
    FFiles.push_back(std::move(entry));
  }
  const uint32_t holeCount = reader.U32();
  if (holeCount > reader.Remaining() / 8) throw EZLibPackage(SRegistryDamaged);
  FHoles.reserve(holeCount);
  for (uint32_t i = 0; i < holeCount; ++i) {
    const uint32_t offset = reader.U32();
    const uint32_t length = reader.U32();
    // Each hole must also lie inside the data area.
    if (offset < HeaderSize || int64_t{offset} + length > int64_t{FDataEnd}) throw EZLibPackage(SRegistryDamaged);
    FHoles.emplace_back(offset, length);
  }
}

void TZLibPackage::LoadAdvanced(int64_t start, int64_t end) {
  TStream& s = *FStream;
  // The block needs at least a flag byte and a 4-byte length before the end; a zero length calls
  // no hook.
  if (end - start < 5) throw EZLibPackage(SExtraDamaged);
  s.SetPosition(start);
  unsigned char flag = 0;
  s.ReadBuffer(&flag, 1);
  const uint32_t length = ReadU32(s);
  if (length == 0) return;
  TMemoryStream data;
  const int64_t available = end - start - 5;
  if (flag != 0) {
    DecompressStream(s, data, false, available, length, SExtraDamaged);
  } else {
    if (length > available) throw EZLibPackage(SExtraDamaged);
    CopyStream(s, data, false, length);
  }
  data.SetPosition(0);
  FOnLoadAdvanced(*this, data);
}

void TZLibPackage::Close() {
  if (!FOpened) return;
  SetAction(6);
  try {
    SaveRegistry();
  } catch (...) {
    ReleaseFile();
    SetAction(0);
    throw;
  }
  ReleaseFile();
  SetAction(0);
  if (FOnPackageClosed) FOnPackageClosed(*this);
}

std::string TZLibPackage::BuildDirectory() const {
  std::string dir;
  PutU32(dir, static_cast<uint32_t>(FFiles.size()));
  for (const auto& e : FFiles) {
    PutU32(dir, e->FOffset);
    PutU32(dir, static_cast<uint32_t>(e->FStoredSize));
    dir.push_back(e->FCompressed ? '\1' : '\0');
    PutString16(dir, e->FFileName);
    PutString16(dir, e->FPath);
    PutU32(dir, e->FSize);
    PutU32(dir, e->FAttributes);
    PutF64(dir, e->FCreationTime);
    PutF64(dir, e->FLastAccessTime);
    PutF64(dir, e->FLastWriteTime);
  }
  PutU32(dir, static_cast<uint32_t>(FHoles.size()));
  for (const auto& h : FHoles) {
    PutU32(dir, h.FOffset);
    PutU32(dir, h.FSize);
  }
  return dir;
}

// Writes, from the data end on: the mark, the deflated directory, an optional extra block of flag,
// raw length and data, then the trailer. The file is cut at the data end first, so a shorter
// registry leaves no old bytes behind.
void TZLibPackage::SaveRegistry() {
  if (!FModified || !FStream || FOpenedReadOnly) return;
  const bool ownAction = FAction == 0;
  if (ownAction) SetAction(10);
  try {
    TStream& s = *FStream;
    s.SetPosition(0);
    // The data end goes into the header first, so a reader finds the new registry there.
    WriteU32(s, FDataEnd);
    s.SetSize(FDataEnd);
    s.SetPosition(FDataEnd);
    s.WriteBuffer(RegistryMark, 7);
    TMemoryStream directory(BuildDirectory());
    TMemoryStream packed;
    CompressStream(directory, packed, false);
    std::string tail = packed.GetBytes();
    if (FOnSaveAdvanced) {
      TMemoryStream extra;
      bool compressed = true;
      FOnSaveAdvanced(*this, extra, compressed);
      if (extra.GetSize() > MaxU32) throw EZLibPackage(SExtraDamaged);
      tail.push_back(compressed ? '\1' : '\0');
      PutU32(tail, static_cast<uint32_t>(extra.GetSize()));
      if (compressed) {
        TMemoryStream extraPacked;
        CompressStream(extra, extraPacked, false);
        tail += extraPacked.GetBytes();
      } else {
        tail += extra.GetBytes();
      }
    }
    PutU32(tail, FBaseOffset);
    if (static_cast<int64_t>(tail.size()) > MaxU32) throw EZLibPackage(SRegistryDamaged);
    // The size counts the base offset just appended but not itself. LoadRegistry relies on this
    // when it recovers from the trailer.
    PutU32(tail, static_cast<uint32_t>(tail.size()));
    s.WriteBuffer(tail);
    FRegistrySize = 7 + static_cast<int64_t>(tail.size());
  } catch (...) {
    // The mark stays, so that closing tries once more to leave a readable package behind.
    if (ownAction) SetAction(0);
    throw;
  }
  if (ownAction) SetAction(0);
  FModified = false;
}

void TZLibPackage::CreateNew(const std::string& fileName) {
  // Nothing is created for a read-only package.
  if (FOpenReadOnly) return;
  if (FOpened) Close();
  const uint16_t mode = GetPathState(fileName) == TPathState::Exists ? (fmOpenReadWrite | fmShareExclusive) : fmCreate;
  // The new file's window starts at the current base offset.
  FStream = std::make_unique<TVirtualStream>(std::make_unique<TFileStream>(fileName, mode), FBaseOffset);
  try {
    FStream->SetSize(0);
    FStream->SetPosition(0);
    WriteU32(*FStream, 10);
    FStream->WriteBuffer(MagicV10, 6);
    FDataEnd = 10;
    FFiles.clear();
    FHoles.clear();
    FOpenedReadOnly = false;
    FModified = true;
    // FModified is set just before, so SaveRegistry writes an empty directory instead of returning
    // early.
    SaveRegistry();
  } catch (...) {
    FStream.reset();
    FModified = false;
    throw;
  }
  // The stream is dropped here; Open then reads the new file back through OpenFile.
  FStream.reset();
}

// ---------------------------------------------------------------------------------------------------
// Entries.

int32_t TZLibPackage::FileCount() const {
  CheckOpen();
  return static_cast<int32_t>(FFiles.size());
}

TFileInfo& TZLibPackage::Files(int32_t index) const {
  CheckOpen();
  if (index < 0 || index >= static_cast<int32_t>(FFiles.size()))
    throw EListError("List index out of bounds (" + IntToStr(index) + ")");
  return *FFiles[static_cast<size_t>(index)];
}

int32_t TZLibPackage::IndexOf(const std::string& name) const {
  CheckOpen();
  const std::string wanted = Slashes(name);
  for (size_t i = 0; i < FFiles.size(); ++i)
    if (SameText(Slashes(FFiles[i]->GetStoredName()), wanted)) return static_cast<int32_t>(i);
  return -1;
}

TFileInfo& TZLibPackage::FileByName(const std::string& name) const {
  const int32_t index = IndexOf(name);
  if (index < 0) throw EZLibPackage(FormatText(SFileMissing, name));
  return *FFiles[static_cast<size_t>(index)];
}

int32_t TZLibPackage::HoleCount() const {
  CheckOpen();
  return static_cast<int32_t>(FHoles.size());
}

const THoleInfo& TZLibPackage::Holes(int32_t index) const {
  CheckOpen();
  if (index < 0 || index >= static_cast<int32_t>(FHoles.size()))
    throw EListError("List index out of bounds (" + IntToStr(index) + ")");
  return FHoles[static_cast<size_t>(index)];
}

void TZLibPackage::BeginUpdate() { ++FUpdateCount; }

void TZLibPackage::EndUpdate() {
  // The registry is written on each EndUpdate unless fast saving is on, nested or not, while
  // OnChange fires only once the outermost bracket closes.
  if (FUpdateCount > 0) --FUpdateCount;
  if (FOpenedReadOnly) return;
  FModified = true;
  if (!FFastSaveRegistry) SaveRegistry();
  if (FUpdateCount == 0 && FOnChange) FOnChange(*this);
}

// Example: "C:\data\a.txt" with no relative root gives name "a.txt" and path "\data\". The same
// file relative to "C:\data" gets path "\". A UNC folder "\\srv\share\" loses its server and
// becomes "\share\".
void TZLibPackage::SetStoredPath(TFileInfo& entry, const std::string& fileName) const {
  const std::string name = Slashes(fileName);
  const size_t cut = name.find_last_of("\\:");
  entry.FFileName = cut == std::string::npos ? name : name.substr(cut + 1);
  if (!FSavePaths) {
    entry.FPath = "\\";
    return;
  }
  std::string folder = cut == std::string::npos ? std::string() : name.substr(0, cut + 1);
  if (!folder.empty() && folder.back() != '\\') folder += '\\';
  if (folder.size() >= 2 && folder[0] == '\\' && folder[1] == '\\') {
    const size_t share = folder.find('\\', 2);
    folder = "#:" + (share == std::string::npos ? std::string("\\") : folder.substr(share));
  }
  const std::string relativeTo = Slashes(FSavePathsRelativeTo);
  if (!relativeTo.empty() && StartsText(relativeTo + "\\", folder)) {
    folder.erase(0, relativeTo.size());
  } else if (folder.size() >= 2 && folder[1] == ':') {
    // A drive or the UNC mark; a Linux path has neither and keeps its first characters.
    folder.erase(0, 2);
  }
  if (folder.empty() || folder[0] != '\\') folder.insert(0, "\\");
  entry.FPath = folder;
}

// Best fit among holes that leave less waste than the data itself. For length 100, a 150-byte hole
// qualifies (waste 50) and a 250-byte one does not. A length of 0 never gets a hole.
int32_t TZLibPackage::FindHole(uint32_t length) const {
  int32_t best = -1;
  uint32_t bestWaste = std::numeric_limits<uint32_t>::max();
  for (size_t i = 0; i < FHoles.size(); ++i) {
    const THoleInfo& hole = FHoles[i];
    if (hole.FSize < length) continue;
    const uint32_t waste = hole.FSize - length;
    if (waste < length && waste < bestWaste) {
      best = static_cast<int32_t>(i);
      bestWaste = waste;
    }
  }
  return best;
}

void TZLibPackage::RemoveEntry(const TFileInfo* entry) noexcept {
  auto it = std::find_if(FFiles.begin(), FFiles.end(), [entry](const auto& e) { return e.get() == entry; });
  if (it != FFiles.end()) FFiles.erase(it);
}

// The directory state is saved first so that any failure can restore the data end and holes
// exactly. Small sources are packed in memory and may fill a hole. Larger ones are compressed
// straight onto the data end. The return value is the new entry's index.
int32_t TZLibPackage::AddFileInternal(const std::string& fileName, TStream& stream, const TFileInfo* replacing) {
  BeginUpdate();
  const uint32_t oldDataEnd = FDataEnd;
  const std::vector<THoleInfo> oldHoles = FHoles;
  TFileInfo* added = nullptr;
  try {
    auto entry = std::make_unique<TFileInfo>(this);
    SetStoredPath(*entry, fileName);
    const std::string storedName = entry->GetStoredName();
    const int64_t size = stream.GetSize();
    // The directory holds sizes in 32 and names in 16 bits.
    if (size > MaxU32 || entry->FFileName.size() > 0xFFFF || entry->FPath.size() > 0xFFFF)
      throw EZLibPackage(FormatText(STooLarge, storedName));
    entry->FSize = static_cast<uint32_t>(size);
    const int32_t existing = IndexOf(storedName);
    // A name already present is an error unless it belongs to the entry being replaced, which
    // UpdateFile passes in.
    if (existing >= 0 && FFiles[static_cast<size_t>(existing)].get() != replacing)
      throw EZLibPackage(FormatText(SFileExists, storedName));
    added = entry.get();
    FFiles.push_back(std::move(entry));
    TStream& s = *FStream;
    if (static_cast<uint64_t>(size) < static_cast<uint64_t>(FMaxMemoryStreamSize)) {
      TMemoryStream packed;
      CompressStream(stream, packed, true);
      TStream* source = &packed;
      // When packing makes the data larger, the raw bytes are stored instead. An empty source
      // always ends up uncompressed, because the packed form holds at least its 4-byte prefix.
      if (size < packed.GetSize()) {
        added->FCompressed = false;
        source = &stream;
      }
      const int64_t stored = added->FCompressed ? packed.GetSize() : size;
      if (stored > MaxI32) throw EZLibPackage(FormatText(STooLarge, storedName));
      added->FStoredSize = static_cast<int32_t>(stored);
      const int32_t hole = FindHole(static_cast<uint32_t>(stored));
      if (hole >= 0) {
        THoleInfo& h = FHoles[static_cast<size_t>(hole)];
        added->FOffset = h.FOffset;
        if (h.FSize == stored) {
          FHoles.erase(FHoles.begin() + hole);
        } else {
          // The hole shrinks from its front: a 100-byte store into a hole at 500 of length 140
          // leaves a hole at 600 of length 40.
          h.FOffset += static_cast<uint32_t>(stored);
          h.FSize -= static_cast<uint32_t>(stored);
        }
      } else {
        if (int64_t{FDataEnd} + stored > MaxU32) throw EZLibPackage(FormatText(STooLarge, storedName));
        added->FOffset = FDataEnd;
        FDataEnd += static_cast<uint32_t>(stored);
      }
      s.SetPosition(added->FOffset);
      source->SetPosition(0);
      CopyStream(*source, s, true, stored);
    } else {
      added->FOffset = FDataEnd;
      s.SetPosition(FDataEnd);
      // This path never reuses holes, because the compressed size is known only after writing.
      const int64_t stored = CompressStream(stream, s, true);
      if (stored > MaxI32 || int64_t{FDataEnd} + stored > MaxU32) throw EZLibPackage(FormatText(STooLarge, storedName));
      added->FStoredSize = static_cast<int32_t>(stored);
      FDataEnd += static_cast<uint32_t>(stored);
    }
  } catch (...) {
    // The directory goes back to how it was before the add, and is written so.
    RemoveEntry(added);
    FDataEnd = oldDataEnd;
    FHoles = oldHoles;
    FModified = true;
    try {
      SaveRegistry();
    } catch (...) {
    }
    try {
      EndUpdate();
    } catch (...) {
    }
    throw;
  }
  EndUpdate();
  for (size_t i = 0; i < FFiles.size(); ++i)
    if (FFiles[i].get() == added) return static_cast<int32_t>(i);
  return -1;
}

int32_t TZLibPackage::AddFile(const std::string& fileName, TStream& stream) {
  CheckWritable();
  SetAction(1, fileName);
  int32_t index = -1;
  try {
    index = AddFileInternal(fileName, stream, nullptr);
  } catch (...) {
    SetAction(0);
    throw;
  }
  SetAction(0);
  if (FOnFileAdded) FOnFileAdded(*this, FFiles[static_cast<size_t>(index)]->FFileName);
  return index;
}

int32_t TZLibPackage::UpdateFile(const std::string& fileName, TStream& stream) {
  CheckWritable();
  SetAction(2, fileName);
  int32_t index = -1;
  try {
    BeginUpdate();
    try {
      TFileInfo probe(this, 0.0);
      SetStoredPath(probe, fileName);
      const int32_t existing = IndexOf(probe.GetStoredName());
      const TFileInfo* old = existing >= 0 ? FFiles[static_cast<size_t>(existing)].get() : nullptr;
      index = AddFileInternal(fileName, stream, old);
      if (old) {
        // Only now that the new data is stored does the old entry's space become free.
        FHoles.emplace_back(old->FOffset, static_cast<uint32_t>(old->FStoredSize));
        RemoveEntry(old);
        // The new entry was appended last, and removing the old one only shifts earlier positions,
        // so the new index is the last one.
        index = static_cast<int32_t>(FFiles.size()) - 1;
      }
    } catch (...) {
      try {
        EndUpdate();
      } catch (...) {
      }
      throw;
    }
    EndUpdate();
  } catch (...) {
    SetAction(0);
    throw;
  }
  SetAction(0);
  if (FOnFileUpdated) FOnFileUpdated(*this, FFiles[static_cast<size_t>(index)]->FFileName);
  return index;
}

void TZLibPackage::DeleteFile(const std::string& name) {
  CheckWritable();
  TFileInfo& entry = FileByName(name);
  BeginUpdate();
  // The deleted entry's bytes become a hole that later adds may fill; the file itself does not
  // shrink.
  FHoles.emplace_back(entry.FOffset, static_cast<uint32_t>(entry.FStoredSize));
  RemoveEntry(&entry);
  EndUpdate();
}

void TZLibPackage::ExtractToStream(const std::string& name, TStream& stream) {
  CheckOpen();
  // The progress text shows only the file part of the name.
  SetAction(4, FilePart(name));
  std::string fileName;
  try {
    const TFileInfo& entry = FileByName(name);
    fileName = entry.FFileName;
    FStream->SetPosition(entry.FOffset);
    if (entry.FCompressed) {
      DecompressStream(*FStream, stream, true, entry.FStoredSize, entry.FSize,
                       FormatText(SFileDamaged, entry.GetStoredName()));
    } else {
      CopyStream(*FStream, stream, true, entry.FSize);
    }
  } catch (...) {
    SetAction(0);
    throw;
  }
  SetAction(0);
  if (FOnFileExtracted) FOnFileExtracted(*this, fileName);
}

// ---------------------------------------------------------------------------------------------------
// Copying and zlib streams.

void TZLibPackage::Progress(int64_t done, int64_t count) {
  if (!FOnProgress || count <= 0) return;
  // Rounded to the nearest whole percent: 1 of 3 gives 33, 2 of 3 gives 67.
  const auto percent = static_cast<int>(std::lround(static_cast<double>(done) / static_cast<double>(count) * 100.0));
  FOnProgress(*this, GetActionText(), percent);
}

int64_t TZLibPackage::BufferSize(int64_t count) const noexcept {
  // A zero or negative setting must still move data; zlib counts in 32 bits.
  const int64_t buffer = std::clamp<int64_t>(FMaxBufferSize, 1024, int64_t{1} << 30);
  return std::max<int64_t>(1, std::min(buffer, count));
}

int64_t TZLibPackage::CopyStream(TStream& source, TStream& dest, bool progress, int64_t count) {
  if (count <= 0) return 0;
  std::string buffer(static_cast<size_t>(BufferSize(count)), '\0');
  int64_t done = 0;
  while (done < count) {
    const int64_t n = std::min<int64_t>(static_cast<int64_t>(buffer.size()), count - done);
    source.ReadBuffer(buffer.data(), n);
    dest.WriteBuffer(buffer.data(), n);
    done += n;
    if (progress) Progress(done, count);
  }
  return count;
}

// Writes a 4-byte uncompressed size and then the deflate stream. The return value counts both, so
// a 10-byte source stores as 4 plus the deflate output.
int64_t TZLibPackage::CompressStream(TStream& source, TStream& dest, bool progress) {
  source.SetPosition(0);
  const int64_t count = source.GetSize();
  if (count > MaxU32) throw EZLibPackage(FormatText(STooLarge, FActionFileName));
  WriteU32(dest, static_cast<uint32_t>(count));
  z_stream z{};
  if (deflateInit(&z, ZLibLevel(FCompressionLevel)) != Z_OK) throw EZLibPackage("zlib: deflateInit");
  TDeflateGuard guard{z};
  std::string in(static_cast<size_t>(BufferSize(count)), '\0');
  std::string out(static_cast<size_t>(OutputChunk), '\0');
  int64_t written = 4;
  int64_t done = 0;
  auto drain = [&](int flush) {
    int result = Z_OK;
    do {
      z.next_out = reinterpret_cast<Bytef*>(out.data());
      z.avail_out = static_cast<uInt>(out.size());
      result = deflate(&z, flush);
      if (result == Z_STREAM_ERROR) throw EZLibPackage("zlib: deflate");
      const auto produced = static_cast<int64_t>(out.size() - z.avail_out);
      dest.WriteBuffer(out.data(), produced);
      written += produced;
    } while (z.avail_out == 0 || (flush == Z_FINISH && result != Z_STREAM_END));
  };
  while (done < count) {
    const int64_t n = std::min<int64_t>(static_cast<int64_t>(in.size()), count - done);
    source.ReadBuffer(in.data(), n);
    z.next_in = reinterpret_cast<Bytef*>(in.data());
    z.avail_in = static_cast<uInt>(n);
    drain(Z_NO_FLUSH);
    done += n;
    if (progress) Progress(done, count);
  }
  drain(Z_FINISH);
  return written;
}

// Reads the 4-byte size prefix and checks it against expectedSize when that is not negative. It
// then inflates from at most inputLimit bytes and throws the damage text on any mismatch. The
// return value is the count of input bytes used.
int64_t TZLibPackage::DecompressStream(TStream& source, TStream& dest, bool progress, int64_t inputLimit,
                                       int64_t expectedSize, const std::string& damage) {
  if (inputLimit < 4) throw EZLibPackage(damage);
  const uint32_t count = ReadU32(source);
  if (expectedSize >= 0 && count != expectedSize) throw EZLibPackage(damage);
  inputLimit -= 4;
  z_stream z{};
  if (inflateInit(&z) != Z_OK) throw EZLibPackage("zlib: inflateInit");
  TInflateGuard guard{z};
  std::string in(static_cast<size_t>(std::min<int64_t>(OutputChunk, std::max<int64_t>(inputLimit, 1))), '\0');
  // Output in chunks of the copy buffer, as progress is reported per chunk.
  std::string out(static_cast<size_t>(BufferSize(count)), '\0');
  int64_t read = 0;
  int64_t done = 0;
  for (;;) {
    if (z.avail_in == 0 && read < inputLimit) {
      const int64_t n = std::min<int64_t>(static_cast<int64_t>(in.size()), inputLimit - read);
      source.ReadBuffer(in.data(), n);
      read += n;
      z.next_in = reinterpret_cast<Bytef*>(in.data());
      z.avail_in = static_cast<uInt>(n);
    }
    // Room for one byte more than announced, so that a longer stream shows itself.
    const int64_t room = std::min<int64_t>(static_cast<int64_t>(out.size()), int64_t{count} - done + 1);
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(room);
    const int result = inflate(&z, Z_NO_FLUSH);
    const int64_t produced = room - z.avail_out;
    if (done + produced > count) throw EZLibPackage(damage);
    dest.WriteBuffer(out.data(), produced);
    done += produced;
    if (progress && produced > 0) Progress(done, count);
    if (result == Z_STREAM_END) break;
    if (result != Z_OK) throw EZLibPackage(damage);
  }
  if (done != count) throw EZLibPackage(damage);
  // Leave the source just after the stream, where an extra block may follow.
  if (z.avail_in > 0) source.Seek(-static_cast<int64_t>(z.avail_in), soCurrent);
  // Bytes read minus those handed back, plus the 4-byte prefix: the stream's stored length.
  return 4 + read - z.avail_in;
}
