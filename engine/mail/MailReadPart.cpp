// The mail part tree: header questions, sub-parts, the modified flag, and reading and writing a part
// with its boundaries. Located bodies are spans of the bytes the mail was read from (TMailSource).

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <random>

#include "KSMemory.h"
#include "KSRandom.h"
#include "KSText.h"
#include "MailRead.h"
#include "MailReadApple.h"
#include "MailReadCarry.h"
#include "MailReadFiles.h"
#include "MailReadParams.h"
#include "MailReadSource.h"

namespace {

constexpr int64_t OnePieceLimit = 0xF00000;
constexpr int64_t MemoryReserve = 0x80000;
constexpr int64_t ChunkSize = 0x10000;
// A converted source knows where each block of this many base bytes begins; a read converts from there.
constexpr int64_t ConvertBlock = 0x1000;

// Cuts the bytes fed to it piece by piece into lines, so a body is never held whole to be cut: at LF
// with one CR before it dropped, as the streamer reads them (ReadLn), or at CR LF, a lone LF or a lone
// CR, as the string list cuts a text. Lines that lie inside a piece are views into it; only a line that
// crosses pieces is joined in a carry.
class TLineCutter {
 public:
  TLineCutter(bool readLn, TMailSource::TLineSink sink, void* context)
      : FReadLn(readLn), FSink(sink), FContext(context) {}

  void Feed(std::string_view piece) {
    if (piece.empty()) return;
    if (FReadLn)
      FeedAtLF(piece);
    else
      FeedAtLineEnds(piece);
  }

  void Finish() {
    if (FCarry.empty()) return;
    std::string_view line = FCarry.view();
    if (FReadLn && line.back() == '\r') line.remove_suffix(1);
    FSink(FContext, line);
    FCarry.clear();
  }

 private:
  void Emit(std::string_view segment, bool dropCR) {
    std::string_view line = segment;
    if (!FCarry.empty()) {
      FCarry.append(segment);
      line = FCarry.view();
    }
    if (dropCR && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    FSink(FContext, line);
    FCarry.clear();
  }

  void FeedAtLF(std::string_view piece) {
    const char* p = piece.data();
    const char* end = p + piece.size();
    while (p < end) {
      const auto* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
      if (!lf) {
        FCarry.append(p, static_cast<std::size_t>(end - p));
        return;
      }
      Emit(std::string_view(p, static_cast<std::size_t>(lf - p)), true);
      p = lf + 1;
    }
  }

  void FeedAtLineEnds(std::string_view piece) {
    const char* p = piece.data();
    const char* end = p + piece.size();
    // The LF of a CR LF pair that the previous piece ended between.
    if (FSkipLF && p < end) {
      FSkipLF = false;
      if (*p == '\n') ++p;
    }
    // The next CR and the next LF (end when none), each found again only once the scan has passed it.
    auto next = [end](const char* from, char c) {
      const auto* hit = static_cast<const char*>(std::memchr(from, c, static_cast<std::size_t>(end - from)));
      return hit ? hit : end;
    };
    const char* cr = next(p, '\r');
    const char* lf = next(p, '\n');
    while (p < end) {
      if (cr < p) cr = next(p, '\r');
      if (lf < p) lf = next(p, '\n');
      const char* stop = std::min(cr, lf);
      if (stop == end) {
        FCarry.append(p, static_cast<std::size_t>(end - p));
        return;
      }
      Emit(std::string_view(p, static_cast<std::size_t>(stop - p)), false);
      p = stop + 1;
      if (*stop == '\r') {
        if (p == end)
          FSkipLF = true;
        else if (*p == '\n')
          ++p;
      }
    }
  }

  bool FReadLn;
  bool FSkipLF = false;
  TMailSource::TLineSink FSink;
  void* FContext;
  TLineCarry FCarry;
};

// A boundary line: the whole line, trailing blanks and TABs aside, letter case included (RFC 2046).
bool IsBoundaryLine(std::string_view line, std::string_view boundary) {
  if (boundary.empty() || line.size() < boundary.size() || line[0] != '-') return false;
  std::size_t n = line.size();
  while (n > boundary.size() && (line[n - 1] == ' ' || line[n - 1] == '\t')) --n;
  return n == boundary.size() && line.substr(0, n) == boundary;
}

std::string FreshBoundary() {
  static thread_local std::mt19937_64 random{ksrtl::RandomNumber()};
  static const char digits[] = "0123456789abcdef";
  std::string b = "=_KS_";
  for (int i = 0; i < 2; ++i) {
    uint64_t v = random();
    for (int j = 0; j < 16; ++j, v >>= 4) b.push_back(digits[v & 15]);
  }
  return b;
}

// A source's bytes as a read-only stream, for a parse through the streamer's buffer.
class TSourceStream final : public ksrtl::TStream {
 public:
  explicit TSourceStream(const TMailSource& source) : FSource(source) {}
  int64_t Read(void* buffer, int64_t count) override {
    const int64_t n = std::min(count, FSource.Size - FPosition);
    if (n <= 0) return 0;
    FSource.ReadInto(FPosition, n, static_cast<char*>(buffer));
    FPosition += n;
    return n;
  }
  int64_t Write(const void*, int64_t) override { throw EWriteError("A mail's source cannot be written."); }
  int64_t Seek(int64_t offset, ksrtl::TSeekOrigin origin) override {
    const int64_t base = origin == ksrtl::soBeginning ? 0 : origin == ksrtl::soCurrent ? FPosition : FSource.Size;
    if (base + offset < 0) throw EStreamError("Stream seek error: before the beginning");
    FPosition = base + offset;
    return FPosition;
  }
  int64_t GetSize() override { return FSource.Size; }
  void SetSize(int64_t) override { throw EWriteError("A mail's source cannot change its size."); }

 private:
  const TMailSource& FSource;
  int64_t FPosition = 0;
};

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Source bytes

void AppendBareCrsAsLineEnds(std::string& out, std::string_view piece, bool& cr) {
  if (piece.empty()) return;
  if (cr && piece[0] != '\n') out.push_back('\n');
  cr = false;
  std::size_t from = 0;
  for (;;) {
    const void* found = std::memchr(piece.data() + from, '\r', piece.size() - from);
    if (!found) {
      out.append(piece.substr(from));
      return;
    }
    const auto at = static_cast<std::size_t>(static_cast<const char*>(found) - piece.data());
    out.append(piece.substr(from, at + 1 - from));
    from = at + 1;
    if (from == piece.size()) {
      cr = true;
      return;
    }
    if (piece[from] != '\n') out.push_back('\n');
  }
}

void RaiseMailListIndex(int32_t index) { throw EListError("List index out of bounds (" + std::to_string(index) + ")"); }

std::shared_ptr<TMailSource> TMailSource::FromBytes(std::string bytes) {
  const auto size = static_cast<int64_t>(bytes.size());
  auto source = std::make_shared<TMailSource>(std::move(bytes));
  source->Size = size;
  return source;
}

std::shared_ptr<TMailSource> TMailSource::FromFile(ksrtl::TReadFile file) {
  auto source = std::make_shared<TMailSource>();
  source->Size = file.Size();
  source->File = std::move(file);
  return source;
}

std::shared_ptr<TMailSource> TMailSource::WithBareCrsAsLineEnds(std::shared_ptr<const TMailSource> base) {
  // One pass over the base counts each block's bare CRs: the LF added for one is converted with its CR.
  const int64_t blocks = (base->Size + ConvertBlock - 1) / ConvertBlock;
  struct TCount {
    std::vector<int64_t> Starts;
    int64_t At = 0;
    bool Cr = false;
    void Bare(int64_t at) { ++Starts[static_cast<std::size_t>(at / ConvertBlock) + 1]; }
  } count{std::vector<int64_t>(static_cast<std::size_t>(blocks) + 1, 0)};
  base->ForEachChunk(
      0, base->Size,
      [](void* c, std::string_view piece) {
        auto& n = *static_cast<TCount*>(c);
        if (n.Cr && piece[0] != '\n') n.Bare(n.At - 1);
        n.Cr = false;
        for (const char* p = piece.data(); (p = static_cast<const char*>(std::memchr(
                                                p, '\r', static_cast<std::size_t>(piece.data() + piece.size() - p))));
             ++p) {
          const auto at = static_cast<std::size_t>(p - piece.data());
          if (at + 1 == piece.size())
            n.Cr = true;
          else if (p[1] != '\n')
            n.Bare(n.At + static_cast<int64_t>(at));
        }
        n.At += static_cast<int64_t>(piece.size());
      },
      &count);
  if (count.Cr) count.Bare(base->Size - 1);
  for (int64_t b = 0; b < blocks; ++b) {
    auto& next = count.Starts[static_cast<std::size_t>(b) + 1];
    next += count.Starts[static_cast<std::size_t>(b)] + std::min(ConvertBlock, base->Size - b * ConvertBlock);
  }
  auto view = std::make_shared<TMailSource>();
  view->Size = count.Starts.back();
  view->FBlockStarts = std::move(count.Starts);
  view->FBase = std::move(base);
  return view;
}

std::unique_ptr<ksrtl::TStream> TMailSource::NewStream() const {
  // A file that shrank since it was opened ends where it ends now, as its parse always read it.
  if (File.IsOpen()) return std::make_unique<ksrtl::TReadFileStream>(File);
  return std::make_unique<TSourceStream>(*this);
}

int64_t TMailSource::GetMemAvailable() const {
  if (FMemAvailable < 0) FMemAvailable = ksrtl::AvailablePhysicalMemory();
  return FMemAvailable;
}

void TMailSource::ReadInto(int64_t start, int64_t length, char* target) const {
  if (start < 0 || length < 0 || start > Size || length > Size - start)
    throw EReadError("A located mail body lies outside the mail's data.");
  if (FBase) {
    ForEachConverted(
        start, start + length,
        [](void* t, std::string_view piece) {
          auto& to = *static_cast<char**>(t);
          std::memcpy(to, piece.data(), piece.size());
          to += piece.size();
        },
        &target);
    return;
  }
  if (InMemory()) {
    if (length > 0) std::memcpy(target, Bytes().data() + start, static_cast<std::size_t>(length));
    return;
  }
  const int64_t got = File.ReadAt(start, target, length);
  if (got != length)
    throw EReadError("The mail file could not be read: " +
                     std::string(got < 0 ? std::strerror(File.Error()) : "it has become shorter"));
}

void TMailSource::ForEachChunk(int64_t start, int64_t end, TChunkSink sink, void* context) const {
  const int64_t length = end - start;
  if (length <= 0) return;
  if (!File.IsOpen()) {
    // In memory or converted; a file's reads check the span themselves.
    if (start < 0 || end > Size) throw EReadError("A located mail body lies outside the mail's data.");
    if (FBase)
      ForEachConverted(start, end, sink, context);
    else
      sink(context,
           std::string_view(Bytes()).substr(static_cast<std::size_t>(start), static_cast<std::size_t>(length)));
    return;
  }
  // From the file through one block that stays in the cache, never the whole span at once. The block is
  // read into before it is scanned, so it is not cleared first.
  const std::unique_ptr<char[]> block(new char[static_cast<std::size_t>(std::min(ChunkSize, length))]);
  for (int64_t pos = start; pos < end;) {
    const int64_t n = std::min(ChunkSize, end - pos);
    ReadInto(pos, n, block.get());
    pos += n;
    sink(context, std::string_view(block.get(), static_cast<std::size_t>(n)));
  }
}

void TMailSource::ForEachConverted(int64_t start, int64_t end, TChunkSink sink, void* context) const {
  if (end <= start) return;
  // The base from the start of the block that holds start to the end of the one that holds the last byte,
  // and the byte behind: the LF that may follow a CR there.
  const auto block = [this](int64_t at) {
    return static_cast<int64_t>(std::upper_bound(FBlockStarts.begin(), FBlockStarts.end(), at) - FBlockStarts.begin()) -
           1;
  };
  const int64_t from = block(start) * ConvertBlock;
  const int64_t to = std::min(FBase->Size, (block(end - 1) + 1) * ConvertBlock + 1);
  struct TConvert {
    TChunkSink Sink;
    void* Context;
    int64_t Start, End;
    int64_t At;  // where Out begins in the converted bytes
    bool Cr = false;
    std::string Out;
    void Emit() {
      const int64_t a = std::max(At, Start);
      const int64_t b = std::min(At + static_cast<int64_t>(Out.size()), End);
      if (a < b)
        Sink(Context, std::string_view(Out).substr(static_cast<std::size_t>(a - At), static_cast<std::size_t>(b - a)));
      At += static_cast<int64_t>(Out.size());
      Out.clear();
    }
  } convert{sink, context, start, end, FBlockStarts[static_cast<std::size_t>(from / ConvertBlock)], false, {}};
  // Converted a chunk at a time, so a base in memory is never copied whole.
  convert.Out.reserve(static_cast<std::size_t>(2 * std::min(ChunkSize, to - from)) + 1);
  FBase->ForEachChunk(
      from, to,
      [](void* c, std::string_view piece) {
        auto& into = *static_cast<TConvert*>(c);
        for (std::size_t at = 0; at < piece.size(); at += ChunkSize) {
          AppendBareCrsAsLineEnds(into.Out, piece.substr(at, ChunkSize), into.Cr);
          into.Emit();
        }
      },
      &convert);
  if (convert.Cr && to == FBase->Size) {
    convert.Out.push_back('\n');
    convert.Emit();
  }
}

void TMailSource::ForEachLine(int64_t start, int64_t end, bool readLn, TLineSink sink, void* context) const {
  TLineCutter cutter(readLn, sink, context);
  ForEachChunk(
      start, end, [](void* c, std::string_view piece) { static_cast<TLineCutter*>(c)->Feed(piece); }, &cutter);
  cutter.Finish();
}

// ---------------------------------------------------------------------------------------------------

std::string ZeroPad(int64_t Value, int32_t Width) {
  std::string s = std::to_string(Value);
  if (static_cast<int64_t>(s.size()) < Width) s.insert(0, static_cast<std::size_t>(Width) - s.size(), '0');
  return s;
}

TMailPart::TMailPart(TMail* Mail, TMailPart* Parent)
    : FMail(Mail), FParent(Parent), FDepth(Parent ? Parent->FDepth + 1 : 0), FHeader(std::make_unique<THeader>()) {
  ResetBody();
}

TMailPart::~TMailPart() {
  FBody->SetOnChange(nullptr);
  ClearParts();
}

void TMailPart::ClearParts() noexcept {
  // Freed level by level, so a deep tree never recurses.
  std::vector<std::unique_ptr<TMailPart>> pending;
  pending.swap(FParts);
  while (!pending.empty()) {
    std::unique_ptr<TMailPart> part = std::move(pending.back());
    pending.pop_back();
    for (auto& sub : part->FParts) pending.push_back(std::move(sub));
    part->FParts.clear();
  }
}

void TMailPart::ResetBody() {
  if (FBody) FBody->SetOnChange(nullptr);
  FBody = std::make_shared<ksrtl::TStringList>();
  FBody->SetOnChange([this] { BodyChanged(); });
  FSource.reset();
  FBodyLoaded = true;
  FBodyStart = FBodyEnd = 0;
  ++FBodyGeneration;
}

void TMailPart::BodyChanged() {
  ++FBodyGeneration;
  if (!FSilent) SetModified(true);
}

bool TMailPart::GetModified() const noexcept { return FModified || FStructureDiffers || FHeader->GetModified(); }

void TMailPart::SetModified(bool Value) {
  FModified = Value;
  FHeader->SetModified(Value);
  for (TMailPart* p = FParent; p; p = p->FParent) {
    p->FModified = true;
    p->FHeader->SetModified(true);
  }
}

void TMailPart::MailListsChanged() {
  if (FMail) FMail->MailPartModified();
}

bool TMailPart::Related(const TMailPart& other) const noexcept {
  for (const TMailPart* p = &other; p; p = p->FParent)
    if (p == this) return true;
  for (const TMailPart* p = FParent; p; p = p->FParent)
    if (p == &other) return true;
  return false;
}

// ---------------------------------------------------------------------------------------------------
// Header and body

void TMailPart::SetHeader(const THeader& Header) {
  if (&Header == FHeader.get()) return;
  FHeader->Assign(Header);
  MailListsChanged();
  SetModified(true);
}

ksrtl::TStringList& TMailPart::GetBody() {
  LoadBody();
  return *FBody;
}

std::shared_ptr<ksrtl::TStringList> TMailPart::GetBodyList() {
  LoadBody();
  return FBody;
}

void TMailPart::SetBody(const ksrtl::TStringList& Lines) {
  if (&Lines == FBody.get()) return;
  FSource.reset();
  ++FBodyGeneration;
  FBodyLoaded = true;
  FSilent = true;
  FBody->Assign(Lines);
  FSilent = false;
  SetModified(true);
}

void TMailPart::LoadBody() {
  if (!FSource) return;
  FSilent = true;
  try {
    FBody->BeginUpdate();
    FBody->Clear();
    EachBodyLine([this](std::string_view line) { FBody->Add(std::string(line)); });
    FBody->EndUpdate();
  } catch (...) {
    // The body stays located: a later access and a save raise again rather than see it empty.
    FBody->Clear();
    FBody->EndUpdate();
    FSilent = false;
    throw;
  }
  FSilent = false;
  FSource.reset();
  FBodyLoaded = true;
}

void TMailPart::ForEachBodyLine(TLineSink Sink, void* Context) {
  if (!FSource) {
    for (const std::string& line : *FBody) Sink(Context, line);
    return;
  }
  const int64_t length = FBodyEnd - FBodyStart;
  // Read on first use: in one piece (cut at any line end) only when it fits comfortably.
  const int64_t onePieceLimit = FMail ? FMail->GetLargeFileLimit() : OnePieceLimit;
  const bool readLn =
      FSpanReadLn || length >= onePieceLimit || length * 2 >= FSource->GetMemAvailable() - MemoryReserve;
  FSource->ForEachLine(FBodyStart, FBodyEnd, readLn, Sink, Context);
}

void TMailPart::NoteLocatedLine(std::string_view line, int64_t bytes) noexcept {
  if (line.size() >= 2 && line[0] == '-' && line[1] == '-') FLinesSeen.Dashed = true;
  if (std::memchr(line.data(), '\r', line.size())) FLinesSeen.Plain = false;
  // The streamer drops one CR before the LF that ends a line.
  if (bytes != static_cast<int64_t>(line.size()) + 2) FLinesSeen.CrLf = false;
  ++FLinesSeen.Count;
}

bool TMailPart::SpanIsData() const {
  if (!FSource || !FParts.empty()) return false;
  const TEncodeType type = ContentEncodeType();
  if (type != e7bit && type != e8bit) return false;
  const std::string main = GetContentTypeType();
  return !ksrtl::AnsiSameText(main, "text") && !ksrtl::AnsiSameText(main, "multipart") &&
         !ksrtl::AnsiSameText(main, "message");
}

bool TMailPart::MayHoldDashLine() const noexcept { return !FSource || !FLinesSeen.Plain || FLinesSeen.Dashed; }

bool TMailPart::ReadOnFirstUse() const noexcept { return FSource && !FSource->InMemory(); }

bool TMailPart::GetBodyBytes(std::string_view& Bytes) const {
  if (!FSource || !FSource->InMemory() || !FSpanReadLn) return false;
  if (FBodyStart < 0 || FBodyEnd > FSource->Size || FBodyEnd < FBodyStart) return false;
  Bytes = std::string_view(FSource->Bytes())
              .substr(static_cast<std::size_t>(FBodyStart), static_cast<std::size_t>(FBodyEnd - FBodyStart));
  return true;
}

// ---------------------------------------------------------------------------------------------------
// Content type, encoding, boundary, names

namespace {

// A type mail programs can read: two RFC 2045 tokens (no blank, control or special character) with one
// "/" between them. In a digest they read any other as a mail ("message rfc822", "/", message\/rfc822).
bool IsMediaType(std::string_view type) {
  const auto token = [](std::string_view t) {
    return !t.empty() && std::none_of(t.begin(), t.end(), [](char c) {
      const auto u = static_cast<unsigned char>(c);
      return u <= ' ' || u == 0x7F || std::string_view("()<>@,;:\\\"/[]?=").find(c) != std::string_view::npos;
    });
  };
  const std::size_t slash = type.find('/');
  return slash != std::string_view::npos && token(type.substr(0, slash)) && token(type.substr(slash + 1));
}

}  // namespace

std::string TMailPart::GetContentType() const {
  std::string main;
  if (const THeaderItem* field = FHeader->GetHeader("Content-Type")) {
    for (const std::string& v : field->GetValues()) {
      if (v.find('=') == std::string::npos) {
        main = mailparams::BareType(v);
        break;
      }
    }
  }
  if (ReadAsText()) return "text/plain";
  // RFC 2046: a part of a digest without a type of its own is a mail, as mail programs read it; so is
  // one whose type they cannot read.
  if (!IsMediaType(main) && FParent && ksrtl::AnsiSameText(FParent->GetContentType(), "multipart/digest"))
    return "message/rfc822";
  if (main.empty() && !IsAttachment()) return "text/plain";
  return main;
}

namespace {

const char* const StructuralFields[] = {"Content-Type", "Content-Disposition", "Content-Transfer-Encoding"};

// The type a Content-Type field names, bare; empty when it names none.
std::string FieldType(const THeaderItem& field) {
  for (const std::string& v : field.GetValues())
    if (v.find('=') == std::string::npos) return mailparams::BareType(v);
  return std::string();
}

bool IsFieldBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// GMime reads a type followed by a parameter without the ';' between them ("text/html charset=x") as that
// type and that parameter: the type, and the parameter's value behind the blank, or empty.
std::string UnseparatedType(const std::string& value) {
  const std::size_t blank = value.find_first_of(" \t\r\n");
  const std::size_t equals = value.find('=');
  if (blank == std::string::npos || equals == std::string::npos || equals < blank) return std::string();
  const std::string type = mailparams::BareType(value.substr(0, blank));
  return type.find('/') == std::string::npos ? std::string() : type;
}

std::string UnseparatedParam(const std::string& value, std::string_view name) {
  if (UnseparatedType(value).empty()) return std::string();
  for (std::size_t at = value.find_first_of(" \t\r\n"); at < value.size(); ++at) {
    if (!IsFieldBlank(value[at])) continue;
    std::size_t begin = at;
    while (begin < value.size() && IsFieldBlank(value[begin])) ++begin;
    if (!ksrtl::SameText(std::string_view(value).substr(begin, name.size()), name)) continue;
    std::size_t i = begin + name.size();
    while (i < value.size() && IsFieldBlank(value[i])) ++i;
    if (i >= value.size() || value[i] != '=') continue;
    ++i;
    while (i < value.size() && IsFieldBlank(value[i])) ++i;
    std::size_t end = i;
    while (end < value.size() && !IsFieldBlank(value[end])) ++end;
    std::string found = value.substr(i, end - i);
    if (found.size() >= 2 && found.front() == '"' && found.back() == '"') found = found.substr(1, found.size() - 2);
    return found;
  }
  return std::string();
}

bool NamesMultipart(const THeaderItem& field) {
  const std::string type = FieldType(field);
  return ksrtl::AnsiSameText(std::string_view(type).substr(0, type.find('/')), "multipart");
}

// A type that mail programs open as a mail: message/rfc822, message/global, message/news, and the first
// fragment of a message/partial, which begins with the header of the mail it carries (whole when it is
// the only one).
bool NamesMail(const THeaderItem& field, const std::string& type) {
  if (ksrtl::AnsiSameText(type, "message/rfc822") || ksrtl::AnsiSameText(type, "message/global") ||
      ksrtl::AnsiSameText(type, "message/news"))
    return true;
  return ksrtl::AnsiSameText(type, "message/partial") &&
         ksrtl::StrToIntDef(ksrtl::Trim(mailparams::ReadParam(&field, "number")), 0) == 1;
}

}  // namespace

bool TMailPart::IsAttachedMail() const {
  if (!FHeader->GetHeader("Content-Type")) return ksrtl::AnsiSameText(GetContentType(), "message/rfc822");
  // Whichever Content-Type field a mail program reads; a type no reader can parse is the default.
  const THeaderItem* read = FHeader->GetHeader("Content-Type");
  for (const THeaderItem* field : FieldReadings("Content-Type")) {
    std::string type = FieldType(*field);
    if (!IsMediaType(type) && field == read) type = GetContentType();
    if (NamesMail(*field, type)) return true;
  }
  return false;
}

bool TMailPart::HeaderIsMultipart() const {
  const THeaderItem* field = FHeader->GetHeader("Content-Type");
  return field && NamesMultipart(*field);
}

bool TMailPart::ReadAsText() const { return FTextual && FParts.empty() && HeaderIsMultipart(); }

bool TMailPart::GetNestedTooDeeply() const { return FNestedTooDeep && FParts.empty() && HeaderIsMultipart(); }

std::string TMailPart::GetContentTypeType() const {
  const std::string t = GetContentType();
  return t.substr(0, t.find('/'));
}

std::string TMailPart::GetContentTypeSubType() const {
  const std::string t = GetContentType();
  const std::size_t slash = t.find('/');
  return slash == std::string::npos ? t : t.substr(slash + 1);
}

void TMailPart::SetContentTypeType(const std::string& T) {
  const std::string t = GetContentType();
  const std::size_t slash = t.find('/');
  SetContentType(slash == std::string::npos ? T + "/plain" : T + t.substr(slash));
  SetModified(true);
}

void TMailPart::SetContentTypeSubType(const std::string& S) {
  const std::string t = GetContentType();
  const std::size_t slash = t.find('/');
  SetContentType(slash == std::string::npos ? "text/" + S : t.substr(0, slash + 1) + S);
  SetModified(true);
}

void TMailPart::SetContentType(const std::string& V) {
  THeaderItem* field = FHeader->GetHeader("Content-Type");
  if (!field) {
    FHeader->Add("Content-Type", V);
  } else {
    ksrtl::TStringList& values = field->GetValues();
    int32_t index = -1;
    for (int32_t i = 0; i < values.GetCount() && index < 0; ++i)
      if (values.GetStrings(i).find('=') == std::string::npos) index = i;
    if (index >= 0)
      values.SetStrings(index, V);
    else
      values.Insert(0, V);
  }
  MailListsChanged();
  SetModified(true);
}

bool TMailPart::GetMultipartSection() const { return ksrtl::AnsiSameText(GetContentTypeType(), "multipart"); }

void TMailPart::SetMultipartSection(bool B) {
  SetContentType(B ? "multipart/mixed" : "text/plain");
  MailListsChanged();
  SetModified(true);
}

bool TMailPart::IsText() const { return ksrtl::AnsiSameText(GetContentTypeType(), "text"); }

bool TMailPart::IsAttachment() const {
  if (GetNestedTooDeeply() || FTooManyParts) return true;
  const THeaderItem* disposition = FHeader->GetHeader("Content-Disposition");
  if (!disposition) return false;
  if (mailparams::HasValue(*disposition, "attachment")) return true;
  if (!mailparams::ReadParam(disposition, "filename").empty() || !GetName().empty()) return true;
  if (mailparams::HasValue(*disposition, "inline")) {
    const THeaderItem* type = FHeader->GetHeader("Content-Type");
    if (!type) return true;
    const std::string text = type->GetName() + ": " + type->GetValuesAsText();
    return text.find(" text/") == std::string::npos;
  }
  return false;
}

std::string TMailPart::GetContentTransferEncoding() const {
  const THeaderItem* field = FHeader->GetHeader("Content-Transfer-Encoding");
  if (!field) return "7bit";
  return field->GetValue();
}

void TMailPart::SetContentTransferEncoding(const std::string& V) {
  FHeader->Replace("Content-Transfer-Encoding", V);
  SetModified(true);
}

TEncodeType TMailPart::GetEncodeType() const {
  // Compared as mail programs compare it: comments and quotes dropped, blanks trimmed, any letter case.
  const std::string name = ksrtl::AnsiLowerCase(mailparams::BareValue(GetContentTransferEncoding()));
  for (int t = e8bit; t <= eUUE; ++t)
    if (name == EncodeTypeNames[t]) return static_cast<TEncodeType>(t);
  // The names mail programs give uuencode.
  if (name == "x-uuencode" || name == "x-uue" || name == "uue") return eUUE;
  return eUnknown;
}

TEncodeType TMailPart::ContentEncodeType() const {
  const TEncodeType type = GetEncodeType();
  if (type != eUnknown) return type;
  // What is no encoding to the filters is read as readers read it: by its first word, else as raw bytes.
  const THeaderItem* field = FHeader->GetHeader("Content-Transfer-Encoding");
  return field ? mailparams::TransferEncodingReadings(field->GetValuesAsText(), field->GetWrittenValue()).front()
               : e7bit;
}

std::vector<TEncodeType> TMailPart::EncodingReadingsOf(const THeaderItem& field) const {
  std::vector<TEncodeType> readings =
      mailparams::TransferEncodingReadings(field.GetValuesAsText(), field.GetWrittenValue());
  if (FRawUU && std::find(readings.begin(), readings.end(), eUUE) != readings.end() &&
      std::find(readings.begin(), readings.end(), e8bit) == readings.end() &&
      std::find(readings.begin(), readings.end(), e7bit) == readings.end())
    readings.push_back(e8bit);
  return readings;
}

bool TMailPart::EncodingReadingsDiffer() const {
  std::vector<TEncodeType> readings;
  for (const THeaderItem* field : FieldReadings("Content-Transfer-Encoding"))
    for (const TEncodeType type : EncodingReadingsOf(*field))
      if (std::find(readings.begin(), readings.end(), type) == readings.end()) readings.push_back(type);
  return readings.size() > 1;
}

std::string TMailPart::GetBoundary() const {
  // Read as mail programs read it: in any of its forms, the one that stands first counting.
  std::string b;
  mailparams::ReadBoundary(FHeader->GetHeader("Content-Type"), b);
  return b;
}

bool TMailPart::HasBoundary() const {
  std::string b;
  return mailparams::ReadBoundary(FHeader->GetHeader("Content-Type"), b);
}

void TMailPart::SetBoundary(const std::string& B) {
  mailparams::SetParam(*FHeader, "boundary", B);
  SetModified(true);
}

std::string TMailPart::BoundaryBegin() const {
  const std::string b = GetBoundary();
  return b.empty() ? std::string() : "--" + b;
}

std::string TMailPart::BoundaryEnd() const {
  const std::string b = GetBoundary();
  return b.empty() ? std::string() : "--" + b + "--";
}

std::string TMailPart::GetContentID() const { return FHeader->GetHeaderStr("Content-ID"); }

void TMailPart::SetContentID(const std::string& V) {
  if (V.empty())
    FHeader->Delete(std::string("Content-ID"));
  else
    FHeader->SetHeaderStr("Content-ID", V);
  SetModified(true);
}

std::string TMailPart::GetName() const { return mailparams::ReadParam(FHeader->GetHeader("Content-Type"), "name"); }

void TMailPart::SetName(const std::string& N) {
  mailparams::SetParam(*FHeader, "name", N);
  SetModified(true);
}

std::string TMailPart::GetCharset() const {
  return mailparams::ReadParam(FHeader->GetHeader("Content-Type"), "charset");
}

void TMailPart::SetCharset(const std::string& C) {
  mailparams::SetParam(*FHeader, "charset", C);
  SetModified(true);
}

std::string TMailPart::GetFileName() const {
  std::string name = mailparams::ReadParam(FHeader->GetHeader("Content-Disposition"), "filename");
  if (name.empty()) name = GetName();
  if (name.empty() && FParent && IsAttachment()) name = "Att" + ZeroPad(FParent->IndexOf(this), 5) + ".txt";
  return name;
}

std::vector<std::string> TMailPart::GetFileNames() const {
  std::vector<std::string> written;
  for (const auto& [name, param] : {std::pair{"Content-Disposition", "filename"}, std::pair{"Content-Type", "name"}})
    for (const THeaderItem* field : FieldReadings(name)) mailparams::AddParamReadings(field, param, written);
  // A Macintosh saves the data fork of a multipart/appledouble under its header's real name.
  for (std::string& name : AppleDoubleNames(*this)) written.push_back(std::move(name));
  std::vector<std::string> names;
  for (const std::string& name : written)
    for (std::string& saved : SavedFileNames(name))
      if (std::find(names.begin(), names.end(), saved) == names.end()) names.push_back(std::move(saved));
  return names;
}

namespace {

bool IsTokenChar(char c) {
  return static_cast<unsigned char>(c) > ' ' && c != 0x7F &&
         std::string_view("()<>@,;:\\\"/[]?=").find(c) == std::string_view::npos;
}

// A type as "type/subtype" tokens, blanks around the slash skipped; what follows them is left out.
std::string TokenType(std::string_view type) {
  std::size_t i = 0;
  const auto skipBlanks = [&] {
    while (i < type.size() && (type[i] == ' ' || type[i] == '\t' || type[i] == '\r' || type[i] == '\n')) ++i;
  };
  skipBlanks();
  const std::size_t start = i;
  while (i < type.size() && IsTokenChar(type[i])) ++i;
  std::string out(type.substr(start, i - start));
  skipBlanks();
  if (i == type.size() || type[i] != '/') return out;
  ++i;
  skipBlanks();
  const std::size_t sub = i;
  while (i < type.size() && IsTokenChar(type[i])) ++i;
  return out + "/" + std::string(type.substr(sub, i - sub));
}

}  // namespace

bool TMailPart::SomeContentTypeIs(std::initializer_list<std::string_view> Types) const {
  for (const THeaderItem* field : FieldReadings("Content-Type")) {
    const std::string type = FieldType(*field);
    const std::string unseparated =
        field->GetValues().GetCount() > 0 ? UnseparatedType(field->GetValues().GetStrings(0)) : "";
    // GMime reads a type and a subtype as tokens and passes over what stands behind them ("text/html x",
    // "text/html/x", "application/xhtml+xml,name=...").
    const std::string word =
        TokenType(field->GetValues().GetCount() > 0 ? std::string_view(field->GetValues().GetStrings(0)) : type);
    if (std::any_of(Types.begin(), Types.end(), [&](std::string_view t) {
          return ksrtl::AnsiSameText(type, t) || ksrtl::AnsiSameText(unseparated, t) || ksrtl::AnsiSameText(word, t);
        }))
      return true;
  }
  return false;
}

std::vector<std::string> TMailPart::GetCharsets() const {
  std::vector<std::string> charsets;
  const auto add = [&](std::string charset) {
    if (!charset.empty() && std::find(charsets.begin(), charsets.end(), charset) == charsets.end())
      charsets.push_back(std::move(charset));
  };
  add(GetCharset());
  for (const THeaderItem* field : FieldReadings("Content-Type")) {
    add(mailparams::ReadParam(field, "charset"));
    for (std::string& charset : mailparams::ValueReadings(field, "charset")) add(std::move(charset));
    if (field->GetValues().GetCount() > 0) add(UnseparatedParam(field->GetValues().GetStrings(0), "charset"));
  }
  return charsets;
}

bool TMailPart::IsHtmlInSomeReading() const { return SomeContentTypeIs({"text/html"}); }

bool TMailPart::IsMailInSomeReading() const {
  if (IsAttachedMail()) return true;
  // A web archive is a mail of pages that a browser opens.
  if (FParts.empty()) {
    if (SomeContentTypeIs({"application/x-mimearchive"})) return true;
    const std::vector<std::string> names = GetFileNames();
    if (std::any_of(names.begin(), names.end(), [](const std::string& n) { return IsWebArchiveName(n); })) return true;
  }
  for (const THeaderItem* field : FieldReadings("Content-Type"))
    if (ksrtl::AnsiSameText(std::string_view(FieldType(*field)).substr(0, 8), "message/")) return true;
  return false;
}

bool TMailPart::IsSignedMail() const {
  if (SomeContentTypeIs({"application/pkcs7-mime", "application/x-pkcs7-mime"})) return true;
  const std::vector<std::string> names = GetFileNames();
  return std::any_of(names.begin(), names.end(), [](std::string_view n) {
    return n.size() >= 4 && ksrtl::AnsiSameText(n.substr(n.size() - 4), ".p7m");
  });
}

namespace {

// A Content-Type field that shows parts: a multipart, or a mail.
bool ShowsParts(const THeaderItem& field) { return NamesMultipart(field) || NamesMail(field, FieldType(field)); }

// What a structural field gives the reading of a part's bytes: the type and boundaries of a Content-Type,
// the encodings of a Content-Transfer-Encoding.
std::string StructureOf(const THeaderItem& field) {
  std::string structure;
  if (ksrtl::SameText(field.GetName(), "Content-Transfer-Encoding")) {
    for (const TEncodeType type :
         mailparams::TransferEncodingReadings(field.GetValuesAsText(), field.GetWrittenValue()))
      structure += static_cast<char>('0' + type);
  } else if (ksrtl::SameText(field.GetName(), "Content-Type")) {
    structure = ksrtl::AnsiLowerCase(FieldType(field));
    for (const std::string& b : mailparams::BoundaryReadings(&field)) structure.append("\n").append(b);
  }
  return structure;
}

// The names of a field's parameters as written, in their order.
std::vector<std::string> ParamNames(const THeaderItem& field) {
  std::vector<std::string> names;
  for (const std::string& v : field.GetValues())
    if (const std::size_t equals = v.find('='); equals != std::string::npos)
      names.push_back(ksrtl::AnsiLowerCase(ksrtl::Trim(std::string_view(v).substr(0, equals))));
  return names;
}

}  // namespace

std::vector<const THeaderItem*> TMailPart::FieldReadings(std::string_view Name) const {
  std::vector<const THeaderItem*> fields;
  for (int32_t i = 0; i < FHeader->GetCount(); ++i)
    if (ksrtl::SameText(FHeader->GetItems(i).GetName(), Name)) fields.push_back(&FHeader->GetItems(i));
  for (const auto& reading : FFieldReadings)
    if (ksrtl::SameText(reading->GetName(), Name)) fields.push_back(reading.get());
  return fields;
}

std::vector<std::string> TMailPart::BoundaryReadings() const {
  std::vector<std::string> readings;
  for (const THeaderItem* field : FieldReadings("Content-Type"))
    for (std::string& b : mailparams::BoundaryReadings(field))
      if (std::find(readings.begin(), readings.end(), b) == readings.end()) readings.push_back(std::move(b));
  return readings;
}

void TMailPart::ReadFieldReadings() {
  FFieldReadings.clear();
  FWordsDecoded = false;
  for (int32_t i = 0; i < FHeader->GetCount(); ++i) {
    THeaderItem& field = FHeader->GetItems(i);
    if (std::none_of(std::begin(StructuralFields), std::end(StructuralFields),
                     [&](const char* name) { return ksrtl::SameText(field.GetName(), name); }))
      continue;
    const std::string written = field.GetValuesAsText();
    if (THeaderItem::IsParameterField(field.GetName()) && written.find('"') != std::string::npos) {
      auto split = std::make_unique<THeaderItem>(nullptr, field.GetName());
      for (std::string& value : THeaderItem::SplitParameterList(written, true)) split->AddValue(value);
      if (split->GetValues().GetCount() != field.GetValues().GetCount() ||
          !std::equal(field.GetValues().begin(), field.GetValues().end(), split->GetValues().begin()))
        FFieldReadings.push_back(std::move(split));
    }
    if (written.find("=?") == std::string::npos) continue;
    const std::string decoded = DecodeHeader(written);
    if (decoded == written) continue;
    auto reading = std::make_unique<THeaderItem>(nullptr, field.GetName());
    reading->SetValuesAsText(decoded);
    if (StructureOf(*reading) != StructureOf(field)) {
      reading->SetValuesAsText(written);
      field.SetValuesAsText(decoded);
      FWordsDecoded = true;
    } else if (ParamNames(*reading) == ParamNames(field)) {
      continue;  // the values' own readings are judged (mailparams::AddParamReadings)
    }
    FFieldReadings.push_back(std::move(reading));
  }
}

bool TMailPart::ReadOneStructure() {
  bool differ = false;
  for (const char* name : StructuralFields) {
    const bool type = ksrtl::SameText(name, "Content-Type");
    int32_t first = -1, read = -1;
    for (int32_t i = 0; i < FHeader->GetCount(); ++i) {
      const THeaderItem& field = FHeader->GetItems(i);
      if (!ksrtl::SameText(field.GetName(), name)) continue;
      if (first < 0) first = read = i;
      if (type && read == first && !ShowsParts(FHeader->GetItems(first)) && ShowsParts(field)) read = i;
    }
    if (first < 0) continue;
    const std::string value = FHeader->GetItems(read).GetValuesAsText();
    for (int32_t i = first; i < FHeader->GetCount() && !differ; ++i) {
      const THeaderItem& field = FHeader->GetItems(i);
      differ = ksrtl::SameText(field.GetName(), name) && field.GetValuesAsText() != value;
    }
    if (read != first) FHeader->Exchange(first, read);
  }
  if (differ || FWordsDecoded) return true;
  // A multipart's other boundaries differ only where their split shows parts (ReadOtherSplits).
  if (HeaderIsMultipart()) return false;
  return EncodingReadingsDiffer();
}

void TMailPart::KeepStructureRead() {
  for (const char* name : StructuralFields) {
    const int32_t read = FHeader->IndexOf(name);
    for (int32_t i = FHeader->GetCount() - 1; i > read && read >= 0; --i)
      if (ksrtl::SameText(FHeader->GetItems(i).GetName(), name)) FHeader->Delete(i);
  }
  // The boundary read in place of all its forms; an empty one (a part without sub-parts, since the save
  // gives every other one a boundary first) goes, and the part still reads as the text it was read as.
  const THeaderItem* type = FHeader->GetHeader("Content-Type");
  std::string boundary;
  if (BoundaryReadings().size() > 1 && mailparams::ReadBoundary(type, boundary))
    mailparams::SetParam(*FHeader, "boundary", boundary);
  // mailparser would split a part that is no multipart by it.
  if (!HeaderIsMultipart() && !BoundaryReadings().empty()) mailparams::SetParam(*FHeader, "boundary", std::string());
  // The encoding read, written so that every reader takes it alike (uuencode has no such name).
  if (FParts.empty() && EncodingReadingsDiffer()) {
    const TEncodeType read = ContentEncodeType();
    // Written from the name even where the value read was that name already, a control character aside.
    if (read != eUUE) FHeader->Replace("Content-Transfer-Encoding", EncodeTypeNames[read]).SetFolded(false);
    // A text in uuencode goes back as the bytes read, in Base64, which every reader decodes alike.
    if (read == eUUE) SetContent(eBase64, DecodedContent());
  }
  FStructureDiffers = false;
}

void TMailPart::AddReadingChanges(std::vector<std::string>& Reasons) const {
  auto add = [&](std::string reason) {
    if (std::find(Reasons.begin(), Reasons.end(), reason) == Reasons.end()) Reasons.push_back(std::move(reason));
  };
  if (FFieldsBehind && FModified) add("fields behind a line that is no field are written as text of the body");
  if (!FStructureDiffers) return;
  if (FWordsDecoded) add("a structural field with encoded words is written decoded");
  for (const char* name : StructuralFields) {
    int32_t count = 0;
    for (int32_t i = 0; i < FHeader->GetCount(); ++i) count += ksrtl::SameText(FHeader->GetItems(i).GetName(), name);
    if (count > 1) add(std::string("one ") + name + " field is kept of " + std::to_string(count));
  }
  if (HeaderIsMultipart() && BoundaryReadings().size() > 1) add("the boundary is kept in the one form read");
  if (!HeaderIsMultipart() && !BoundaryReadings().empty())
    add("the boundary of a part that is no multipart is left out");
  if (FParts.empty() && EncodingReadingsDiffer() && ContentEncodeType() == eUUE)
    add("a text in uuencode is written in base64, as every reader decodes it alike");
  if (FParts.empty() && EncodingReadingsDiffer() && ContentEncodeType() != eUUE) {
    const THeaderItem* field = FHeader->GetHeader("Content-Transfer-Encoding");
    std::string written = field ? field->GetWrittenValue() : GetContentTransferEncoding();
    // As written, blanks in front and the line end aside (as Python reads it); a control character in it
    // shows as a blank in the log.
    const std::size_t from = written.find_first_not_of(" \t\r\n");
    written =
        from == std::string::npos ? std::string() : written.substr(from, written.find_last_not_of("\r\n") - from + 1);
    std::replace_if(
        written.begin(), written.end(), [](char c) { return (c >= 0 && c < ' ') || c == 0x7F; }, ' ');
    if (written != EncodeTypeNames[ContentEncodeType()])
      add("the transfer encoding \"" + written + "\" is written \"" + EncodeTypeNames[ContentEncodeType()] + "\"");
  }
}

std::vector<std::unique_ptr<TMailPart>> TMailPart::OtherEncodingReadings() {
  std::vector<std::unique_ptr<TMailPart>> readings;
  if (!FStructureDiffers || !FParts.empty()) return readings;
  std::vector<TEncodeType> read{ContentEncodeType()};
  std::optional<std::string> decoded;  // the part as read, decoded once for every other reading
  for (const THeaderItem* field : FieldReadings("Content-Transfer-Encoding")) {
    for (const TEncodeType type : EncodingReadingsOf(*field)) {
      if (std::find(read.begin(), read.end(), type) != read.end()) continue;
      read.push_back(type);
      auto other = std::make_unique<TMailPart>(nullptr, nullptr);
      other->FHeader->Assign(*FHeader);
      for (int32_t j = other->FHeader->GetCount(); j-- > 0;)
        if (ksrtl::SameText(other->FHeader->GetItems(j).GetName(), "Content-Transfer-Encoding"))
          other->FHeader->Delete(j);
      other->FHeader->Add("Content-Transfer-Encoding", EncodeTypeNames[type]);
      other->SetBody(GetBody());
      other->SetModified(false);
      // A reading that decodes to the same bytes (7bit and 8bit) shows nothing more; one that cannot be
      // compared is kept, and whoever reads it meets the error.
      try {
        if (!decoded) decoded = DecodedContent();
        if (other->DecodedContent() == *decoded) continue;
      } catch (const EMailDecodeError&) {
      }
      readings.push_back(std::move(other));
    }
  }
  return readings;
}

void TMailPart::SetFileName(const std::string& F) {
  if (F.empty()) {
    FHeader->Delete(std::string("Content-Disposition"));
  } else {
    THeaderItem* field = FHeader->GetHeader("Content-Disposition");
    if (!field) field = &FHeader->Add("Content-Disposition", std::string());
    ksrtl::TStringList values;
    values.Add("attachment");
    values.Add("filename=\"" + F + "\"");
    field->SetValues(values);
  }
  MailListsChanged();
  SetModified(true);
}

// ---------------------------------------------------------------------------------------------------
// Sub-parts

TMailPart& TMailPart::GetParts(int32_t I) const {
  if (I < 0 || I >= GetCount()) RaiseMailListIndex(I);
  return *FParts[static_cast<std::size_t>(I)];
}

void TMailPart::SetParts(int32_t I, TMailPart& Part) {
  TMailPart& target = GetParts(I);
  if (&target == &Part) return;
  target.Assign(Part);
  MailListsChanged();
  SetModified(true);
}

TMailPart& TMailPart::Add() {
  if (FDepth + 1 > MaxDepth) throw Exception("Mail parts are nested too deeply.");
  FParts.push_back(std::make_unique<TMailPart>(FMail, this));
  SetModified(true);
  return *FParts.back();
}

void TMailPart::Delete(int32_t I) {
  GetParts(I);
  std::unique_ptr<TMailPart> part = std::move(FParts[static_cast<std::size_t>(I)]);
  FParts.erase(FParts.begin() + I);
  if (FMail) FMail->MailPartRemoved(*part);
  part.reset();
  SetModified(true);
}

void TMailPart::Delete(TMailPart* Part) {
  const int32_t i = IndexOf(Part);
  if (i >= 0) Delete(i);
}

int32_t TMailPart::IndexOf(const TMailPart* Part) const noexcept {
  for (std::size_t i = 0; i < FParts.size(); ++i)
    if (FParts[i].get() == Part) return static_cast<int32_t>(i);
  return -1;
}

void TMailPart::Move(int32_t From, int32_t To) {
  GetParts(From);
  GetParts(To);
  auto first = FParts.begin();
  if (From < To)
    std::rotate(first + From, first + From + 1, first + To + 1);
  else
    std::rotate(first + To, first + From, first + From + 1);
  MailListsChanged();
  SetModified(true);
}

void TMailPart::Exchange(int32_t I, int32_t J) {
  GetParts(I);
  GetParts(J);
  std::swap(FParts[static_cast<std::size_t>(I)], FParts[static_cast<std::size_t>(J)]);
  MailListsChanged();
  SetModified(true);
}

void TMailPart::Clear() {
  ClearParts();
  MailListsChanged();
  SetModified(true);
}

void TMailPart::Assign(TMailPart& Source) {
  if (Related(Source)) {
    // Copying from inside the own subtree (or from an ancestor) would free or grow what is being read.
    TMailPart snapshot(nullptr, nullptr);
    snapshot.AssignFrom(Source);
    AssignFrom(snapshot);
  } else {
    AssignFrom(Source);
  }
  MailListsChanged();
  SetModified(true);
}

void TMailPart::AssignFrom(TMailPart& source) {
  FHeader->Assign(*source.FHeader);
  if (source.FSource) {
    // A located body is shared, not read: its bytes never change.
    ResetBody();
    FSource = source.FSource;
    FBodyStart = source.FBodyStart;
    FBodyEnd = source.FBodyEnd;
    FSpanReadLn = source.FSpanReadLn;
    FLinesSeen = source.FLinesSeen;
    FBodyLoaded = source.FBodyLoaded;
  } else {
    FSource.reset();
    FBodyLoaded = true;
    FSilent = true;
    FBody->Assign(*source.FBody);
    FSilent = false;
  }
  FTextual = source.FTextual;
  FNestedTooDeep = source.FNestedTooDeep;
  FTooManyParts = source.FTooManyParts;
  FEpilogue = source.FEpilogue;
  FStructureDiffers = source.FStructureDiffers;
  FRawUU = source.FRawUU;
  FOtherNames = source.FOtherNames;
  FFieldReadings.clear();
  for (const auto& reading : source.FFieldReadings) {
    FFieldReadings.push_back(std::make_unique<THeaderItem>(nullptr, reading->GetName()));
    FFieldReadings.back()->SetValues(reading->GetValues());
  }
  FWordsDecoded = source.FWordsDecoded;
  ClearParts();
  for (const auto& sub : source.FParts) {
    if (FDepth + 1 > MaxDepth) throw Exception("Mail parts are nested too deeply.");
    FParts.push_back(std::make_unique<TMailPart>(FMail, this));
    FParts.back()->AssignFrom(*sub);
  }
  FModified = true;
}

// ---------------------------------------------------------------------------------------------------
// Reading and writing

void TMailPart::LoadFromTextStreamer(TTextStreamer& Streamer) {
  // The boundaries of the enclosing multiparts end this part as they would in a whole mail.
  FTooManyParts = false;
  TLoadState state;
  for (const TMailPart* p = FParent; p; p = p->FParent)
    if (p->HeaderIsMultipart() && p->HasBoundary())
      state.Stack.insert(state.Stack.begin(), TBoundary(p->GetBoundary()));
  LoadPart(Streamer, nullptr, state);
}

TMailPart::TBoundary::TBoundary(const std::string& boundary) : Open("--" + boundary), Close(Open + "--") {}

TMailPart::TPartEnd TMailPart::MatchBoundary(std::string_view line, const std::vector<TBoundary>& stack) {
  // The innermost boundary first, as mail programs test them (RFC 2046 5.1.2).
  if (line.size() >= 2 && line[0] == '-' && line[1] == '-') {
    for (std::size_t i = stack.size(); i-- > 0;) {
      if (IsBoundaryLine(line, stack[i].Open)) return {static_cast<int32_t>(i), false};
      if (IsBoundaryLine(line, stack[i].Close)) return {static_cast<int32_t>(i), true};
    }
  }
  return {};
}

bool TMailPart::MayDifferAtCrs(std::string_view line, bool header) noexcept {
  const void* cr = std::memchr(line.data(), '\r', line.size());
  if (!cr) return false;
  if (header) return true;
  if (line.starts_with("--")) return true;
  for (std::size_t at = static_cast<const char*>(cr) - line.data(); at != std::string_view::npos;
       at = line.find('\r', at + 1))
    if (line.substr(at + 1).starts_with("--")) return true;
  return false;
}

TMailPart::TPartEnd TMailPart::LoadPart(TTextStreamer& Streamer, const std::shared_ptr<TMailSource>& Source,
                                        TLoadState& State) {
  std::vector<TBoundary>& Stack = State.Stack;
  ResetBody();
  ClearParts();
  FTextual = FNestedTooDeep = false;
  TPartEnd end;
  // A part may end right after its header (RFC 2046): a boundary of an enclosing part ends the header and
  // the part, or the next part would be read as more of this header and hidden from the filters.
  // The header also ends, as mail programs read it, at a line that is neither a field nor a
  // continuation: that line begins the body. A header's first line may be an mbox "From " envelope, in
  // a part as at the mail's start, as mail programs read it (read as a line of the body, it would hide
  // the part's header, and the attachment it names, in a text).
  // A view into the streamer's block: only what is kept (header lines, body lines of a part not located)
  // is copied.
  std::string_view line;
  bool pending = false;
  int64_t bodyStart = Streamer.GetPosition();
  bool fieldsBehind = false;
  const bool headerGiven = State.HeaderGiven;
  State.HeaderGiven = false;
  FOtherNames.clear();
  if (!headerGiven) {
    ksrtl::TStringList lines;
    while (!Streamer.GetIsEof() && Streamer.ReadLine(line)) {
      if (line.empty()) {
        bodyStart = Streamer.GetPosition();
        break;
      }
      if (!State.MayDifferAtCrs) State.MayDifferAtCrs = MayDifferAtCrs(line, true);
      end = MatchBoundary(line, Stack);
      if (end.Level >= 0) break;
      bool ends = false;
      if (!THeader::BelongsToHeader(line, lines.GetCount() == 0, false, ends)) {
        pending = true;
        break;
      }
      lines.Add(std::string(line));
      bodyStart = Streamer.GetPosition();
    }
    FHeader->LoadFromStrings(lines, true);
    if (pending && !State.Other) fieldsBehind = ReadFieldsBehind(Streamer, lines, bodyStart, line, Stack);
  }
  ReadFieldReadings();
  FStructureDiffers = ReadOneStructure();
  const bool ended = end.Level >= 0;
  const bool located = Source != nullptr;
  if (located) {
    ++FBodyGeneration;
    FSource = Source;
    FBodyStart = FBodyEnd = bodyStart;
    FSpanReadLn = !FMail || FMail->GetMailFileName().empty() || (FMail->GetBodiesInMemory() && IsAttachment());
    FBodyLoaded = FSpanReadLn;
    FLinesSeen = TLinesSeen();
  }
  // Only a multipart has sub-parts (a boundary parameter elsewhere means nothing); from the depth limit on
  // its boundary is not used, and the part is listed as an attachment for the filters.
  const int32_t own = static_cast<int32_t>(Stack.size());
  bool multipart = false;
  if (HeaderIsMultipart() && !FTooManyParts && HasBoundary()) {
    if (FDepth >= MaxLoadDepth) FNestedTooDeep = true;
    multipart = FDepth < MaxLoadDepth;
    if (multipart) Stack.emplace_back(GetBoundary());
  }
  bool blank = true;
  FSilent = true;
  while (!ended && (pending || (!Streamer.GetIsEof() && Streamer.ReadLine(line)))) {
    pending = false;
    if (!line.empty()) {
      if (!State.MayDifferAtCrs && !Stack.empty()) State.MayDifferAtCrs = MayDifferAtCrs(line, false);
      const TPartEnd match = MatchBoundary(line, Stack);
      // The own closing line before any sub-part stays a body line.
      if (match.Level >= 0 && !(match.Level == own && match.Close)) {
        if (match.Level < own) {
          end = match;
          break;
        }
        end = LoadSubParts(Streamer, Source, State);
        break;
      }
      blank = false;
    }
    if (located) {
      NoteLocatedLine(line, Streamer.GetPosition() - FBodyEnd);
      FBodyEnd = Streamer.GetPosition();
    } else
      FBody->Add(std::string(line));
  }
  FSilent = false;
  if (multipart) Stack.pop_back();
  // A text in uuencode without a begin line is its raw bytes to Python.
  FRawUU = false;
  if (!multipart && !State.Other && ContentEncodeType() == eUUE &&
      (ksrtl::AnsiSameText(GetContentTypeType(), "text") || IsHtmlInSomeReading()) && !HoldsUUBeginLine()) {
    FRawUU = true;
    FStructureDiffers = true;
  }
  // mailparser splits a part by its boundary whatever its type.
  if (!State.Other && (multipart ? BoundaryReadings().size() > 1 : !HeaderIsMultipart() && !BoundaryReadings().empty()))
    ReadOtherSplits(Streamer, Source, State, bodyStart);
  if (located && FBodyEnd == FBodyStart) {
    FSource.reset();
    FBodyLoaded = true;
  }
  // A multipart that got no sub-parts is read as text/plain, as mail programs show it.
  FTextual = HeaderIsMultipart() && FParts.empty();
  end.Blank = blank && FHeader->GetCount() == 0;
  SetModified(false);
  FModified = FFieldsBehind = fieldsBehind;
  return end;
}

bool TMailPart::ReadFieldsBehind(TTextStreamer& Streamer, const ksrtl::TStringList& Fields, int64_t At,
                                 std::string_view& Line, const std::vector<TBoundary>& Stack) {
  // GMime passes over a line that is no field and reads the header on up to its empty line. mailparser
  // reads on too, and takes a line that begins with CRs, vertical tabs, form feeds or no-break spaces
  // (white space it trims, but no fold) as the field behind them, the line that ended the header too.
  ksrtl::TStringList lines;
  lines.Assign(Fields);
  bool found = false;
  auto take = [&](std::string_view l) {
    bool ends = false;
    if (THeader::BelongsToHeader(l, false, false, ends)) {
      found = found || (l[0] != ' ' && l[0] != '\t');
      lines.Add(std::string(l));
      return;
    }
    const std::size_t name = l.find_first_not_of("\r\v\f\xA0");
    if (name == 0 || name == std::string_view::npos || l[name] == ' ' || l[name] == '\t' ||
        !THeader::IsHeaderLine(l.substr(name)))
      return;
    found = true;
    lines.Add(std::string(l.substr(name)));
  };
  take(Line);
  std::string_view l;
  while (!Streamer.GetIsEof() && Streamer.ReadLine(l)) {
    if (l.empty() || MatchBoundary(l, Stack).Level >= 0) break;
    take(l);
  }
  Streamer.SetPosition(At);
  Streamer.ReadLine(Line);
  if (!found) return false;
  TMailPart read(nullptr, nullptr);
  read.FHeader->LoadFromStrings(lines, true);
  for (std::string& name : read.GetFileNames())
    if (std::find(FOtherNames.begin(), FOtherNames.end(), name) == FOtherNames.end())
      FOtherNames.push_back(std::move(name));
  return true;
}

void TMailPart::ReadOtherSplits(TTextStreamer& Streamer, const std::shared_ptr<TMailSource>& Source, TLoadState& State,
                                int64_t BodyStart) {
  // The boundaries the part is not split by: the other readings of a multipart's, any of another part's.
  const bool split = HeaderIsMultipart();
  std::vector<std::string> others;
  for (std::string& b : BoundaryReadings())
    if (!split || b != GetBoundary()) others.push_back(std::move(b));
  const int64_t end = Streamer.GetPosition();
  for (const std::string& boundary : others) {
    // The same lines split at the other boundary, within the same enclosing parts and the same part limit.
    TMailPart other(nullptr, nullptr);
    other.FHeader->Add("Content-Type", "multipart/mixed");
    mailparams::SetParam(*other.FHeader, "boundary", boundary);
    if (boundary.empty()) other.FHeader->GetItems(0).AddValue("boundary=\"\"");
    TLoadState state{State.Stack, State.Parts, true, true};
    Streamer.SetPosition(BodyStart);
    other.LoadPart(Streamer, Source, state);
    State.Parts = state.Parts;
    // Split so, the part shows parts: its save keeps the boundary read, or leaves out the boundary of a
    // part that is no multipart. A split that shows none shows less than the filters read.
    if (!other.FParts.empty()) FStructureDiffers = true;
    std::vector<const TMailPart*> walk;
    for (const auto& sub : other.FParts) walk.push_back(sub.get());
    while (!walk.empty()) {
      const TMailPart* p = walk.back();
      walk.pop_back();
      for (std::string& name : p->GetFileNames())
        if (std::find(FOtherNames.begin(), FOtherNames.end(), name) == FOtherNames.end())
          FOtherNames.push_back(std::move(name));
      for (const auto& sub : p->FParts) walk.push_back(sub.get());
    }
  }
  Streamer.SetPosition(end);
}

TMailPart::TPartEnd TMailPart::LoadSubParts(TTextStreamer& Streamer, const std::shared_ptr<TMailSource>& Source,
                                            TLoadState& State) {
  const int32_t own = static_cast<int32_t>(State.Stack.size()) - 1;
  bool epilogue = false;
  for (;;) {
    auto sub = std::make_unique<TMailPart>(FMail, this);
    if (State.Parts >= MaxLoadParts) {
      // Past the part limit the rest of the stream, boundaries and all, is one part that the filters
      // see as an attachment; it ends every part around it.
      sub->FTooManyParts = true;
      TLoadState rest;
      sub->LoadPart(Streamer, Source, rest);
      FParts.push_back(std::move(sub));
      return {};
    }
    ++State.Parts;
    const TPartEnd end = sub->LoadPart(Streamer, Source, State);
    // A part with nothing in it is no part; nor are blank lines behind a nested part's closing boundary.
    const bool empty = sub->FHeader->GetCount() == 0 && sub->FBody->GetCount() == 0 && sub->FBodyEnd == sub->FBodyStart;
    if (!empty && !(epilogue && end.Blank)) {
      sub->FEpilogue = epilogue;
      FParts.push_back(std::move(sub));
    }
    // The end of the stream, the own closing line, or an enclosing part's boundary ends this part too.
    if (end.Level < own || (end.Level == own && end.Close)) return end;
    // A nested multipart ended at its own closing line: the lines behind it, up to the next boundary, are
    // read as a further part, and written back where they stood.
    epilogue = end.Level > own;
  }
}

void TMailPart::SaveToTextStreamer(TTextStreamer& Streamer) {
  // Boundaries are settled for the whole subtree before its first header is written.
  struct TFrame {
    TMailPart* Part;
    std::string Open;
  };
  std::vector<TMailPart*> pending{this};
  while (!pending.empty()) {
    TMailPart* p = pending.back();
    pending.pop_back();
    if (!p->FParts.empty() && p->GetBoundary().empty()) p->SetBoundary(FreshBoundary());
    for (auto it = p->FParts.rbegin(); it != p->FParts.rend(); ++it) pending.push_back(it->get());
  }
  // A body line that begins with "--" and the boundary of its own part or of an enclosing one would
  // read as structure: such a part gets a fresh boundary that no line of its subtree begins with.
  auto collides = [](TMailPart& top, const std::string& open) {
    bool found = false;
    std::vector<TMailPart*> walk{&top};
    while (!walk.empty() && !found) {
      TMailPart* p = walk.back();
      walk.pop_back();
      if (p->MayHoldDashLine())
        p->EachBodyLine([&](std::string_view l) {
          if (!found && l.size() >= 2 && l[0] == '-' && l[1] == '-' && ksrtl::StartsText(open, l)) found = true;
        });
      for (auto& sub : p->FParts) walk.push_back(sub.get());
    }
    return found;
  };
  std::vector<TMailPart*> collided;
  {
    std::vector<TFrame> path;
    std::vector<std::pair<TMailPart*, std::size_t>> walk{{this, 0}};
    while (!walk.empty()) {
      auto [p, level] = walk.back();
      walk.pop_back();
      path.resize(level);
      auto test = [&](std::string_view l) {
        if (l.size() < 2 || l[0] != '-' || l[1] != '-') return;
        for (TFrame& f : path) {
          if (f.Part && !f.Open.empty() && ksrtl::StartsText(f.Open, l)) {
            collided.push_back(f.Part);
            f.Part = nullptr;
          }
        }
      };
      // Only a part with sub-parts writes boundary lines. One without keeps its header as it was read:
      // a boundary left there, read again innermost first, would take an enclosing part's lines.
      const std::string b = p->GetBoundary();
      if (p->FParts.empty() && !b.empty()) test("--" + b);
      path.push_back({p, b.empty() || p->FParts.empty() ? std::string() : "--" + b});
      // The part read past the part limit holds the rest of the mail, boundary lines and all, and is read
      // as one part again wherever they stand.
      if (!p->FTooManyParts && p->MayHoldDashLine()) p->EachBodyLine(test);
      for (auto it = p->FParts.rbegin(); it != p->FParts.rend(); ++it) walk.emplace_back(it->get(), level + 1);
    }
  }
  for (TMailPart* p : collided) {
    std::string b;
    do b = FreshBoundary();
    while (collides(*p, "--" + b));
    p->SetBoundary(b);
  }
  SavePart(Streamer);
}

void TMailPart::SavePart(TTextStreamer& Streamer, bool EpilogueFollows) {
  // A header written from its values keeps one field of each structural name: a repeated field left
  // beside a rewritten one (a fresh boundary, a new encoding) would give other mail programs another reading.
  if (FStructureDiffers || FHeader->GetModified()) KeepStructureRead();
  FHeader->SaveToTextStreamer(Streamer);
  if (SpanIsCrLfLines()) {
    // Located and ended with CR LF throughout: the span is what writing its lines gives, so it is copied.
    FSource->ForEachChunk(
        FBodyStart, FBodyEnd, [](void* c, std::string_view piece) { static_cast<TTextStreamer*>(c)->Write(piece); },
        &Streamer);
    Streamer.WriteLines(std::string_view(), FLinesSeen.Count);
  } else if (SpanIsData()) {
    // Data whose bare CRs and LFs are bytes of its own: written as it stands, and ended by a line end for
    // the boundary line behind it.
    struct TCopy {
      TTextStreamer& To;
      char Last = '\n';
    } copy{Streamer};
    FSource->ForEachChunk(
        FBodyStart, FBodyEnd,
        [](void* c, std::string_view piece) {
          auto* to = static_cast<TCopy*>(c);
          to->To.Write(piece);
          if (!piece.empty()) to->Last = piece.back();
        },
        &copy);
    // A bare CR is no line end to most readers: the boundary line behind it would join the data's last
    // line. A CR LF follows it whatever the mail's line ends, since a LF alone would take the CR along.
    if (copy.Last == '\r') Streamer.Write("\r\n");
    Streamer.WriteLines(copy.Last == '\n' || copy.Last == '\r' ? std::string_view() : std::string_view("\r\n"),
                        FLinesSeen.Count);
  } else {
    EachBodyLine([&](std::string_view l) { Streamer.WriteLn(l); });
  }
  if (FParts.empty()) SetBoundary(std::string());
  const std::string b = GetBoundary();
  if (!b.empty() && !FParts.empty()) {
    const std::string open = "--" + b;
    for (std::size_t i = 0; i < FParts.size(); ++i) {
      // Lines read from behind a nested part's closing boundary go back there, so the save adds no part
      // that mail programs did not show.
      if (!WritesEpilogue(i)) Streamer.WriteLn(open);
      FParts[i]->SavePart(Streamer, WritesEpilogue(i + 1));
    }
    if (!EndsTheStream()) {
      Streamer.WriteLn(open + "--");
      if (!EpilogueFollows) Streamer.WriteLn(std::string_view());
    }
  }
  SetModified(false);
}

bool TMailPart::EndsTheStream() const noexcept {
  const TMailPart* p = this;
  while (!p->FTooManyParts && !p->FParts.empty()) p = p->FParts.back().get();
  return p->FTooManyParts;
}

bool TMailPart::WritesEpilogue(std::size_t Index) const {
  if (Index == 0 || Index >= FParts.size() || !FParts[Index]->FEpilogue) return false;
  const TMailPart& before = *FParts[Index - 1];
  return !before.FParts.empty() && !before.GetBoundary().empty();
}
