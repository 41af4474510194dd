#include <algorithm>
#include <cstring>

#include "MailRead.h"

namespace {

constexpr int64_t WriteFlushSize = 0x6000;

const char* const ReadOnlyText = "TextStreamer was opened for read only.";
const char* const WriteOnlyText = "TextStreamer was opened for write only.";

ksrtl::TStream& Required(ksrtl::TStream* stream) {
  if (!stream) throw Exception("TextStreamer needs a stream.");
  return *stream;
}

}  // namespace

TTextStreamer::TTextStreamer(ksrtl::TStream& Stream, bool ReadMode, int64_t BufSize)
    : FReadMode(ReadMode), FStream(&Stream) {
  Init(BufSize);
}

TTextStreamer::TTextStreamer(std::unique_ptr<ksrtl::TStream> Stream, bool ReadMode, int64_t BufSize)
    : FReadMode(ReadMode), FOwnedStream(std::move(Stream)), FStream(&Required(FOwnedStream.get())) {
  Init(BufSize);
}

void TTextStreamer::Init(int64_t bufSize) {
  FStreamPos = FStream->GetPosition();
  if (FReadMode) FSize = FStream->GetSize();
  FMemoryStream = dynamic_cast<ksrtl::TMemoryStream*>(FStream);
  if (!FReadMode) {
    // A writer only ever fills the write buffer.
    FWriteBuffer.reserve(WriteBufCapacity);
  } else if (!FMemoryStream) {
    FBufSize = std::max<int64_t>(bufSize, 1);
    // Filled by each read before it is scanned, so never cleared.
    FBuffer = std::make_unique_for_overwrite<char[]>(static_cast<std::size_t>(FBufSize) + 1);
  }
}

TTextStreamer::~TTextStreamer() {
  if (FReadMode) return;
  try {
    FlushPending();
  } catch (...) {
    // A destructor must not throw; writers that care call Flush.
  }
}

void TTextStreamer::CheckRead() const {
  if (!FReadMode) throw Exception(WriteOnlyText);
}

void TTextStreamer::CheckWrite() const {
  if (FReadMode) throw Exception(ReadOnlyText);
}

bool TTextStreamer::ReadLn(std::string& S) {
  std::string_view line;
  if (!ReadLine(line)) {
    S.clear();
    return false;
  }
  S.assign(line);
  return true;
}

bool TTextStreamer::ReadLine(std::string_view& S) {
  S = std::string_view();
  if (GetPosition() >= FSize) return false;
  return FBuffer ? ReadBuffered(S) : ReadInPlace(S);
}

const std::string& TTextStreamer::GetLastLine() const {
  KeepLastLine();
  return FLastLine;
}

void TTextStreamer::KeepLastLine() const {
  if (FLastWhere == TLastLine::InView) {
    FLastLine.assign(FLastView);
  } else if (FLastWhere == TLastLine::InStream) {
    // Read again from the stream's bytes, which may have shrunk since.
    const std::string& bytes = FMemoryStream->GetBytes();
    const auto at = static_cast<std::size_t>(std::min<int64_t>(FLastAt, static_cast<int64_t>(bytes.size())));
    FLastLine.assign(std::string_view(bytes).substr(at, FLastView.size()));
  }
  FLastWhere = TLastLine::Kept;
}

bool TTextStreamer::ReadInPlace(std::string_view& s) {
  // The block may have shrunk or moved since the last call.
  const std::string& bytes = FMemoryStream->GetBytes();
  const int64_t end = std::min(FSize, static_cast<int64_t>(bytes.size()));
  if (FStreamPos >= end) {
    FSize = FStreamPos;
    return false;
  }
  const char* p = bytes.data() + FStreamPos;
  const auto avail = static_cast<std::size_t>(end - FStreamPos);
  const auto* lf = static_cast<const char*>(std::memchr(p, '\n', avail));
  const std::size_t len = lf ? static_cast<std::size_t>(lf - p) : avail;
  s = std::string_view(p, len);
  if (lf) (!s.empty() && s.back() == '\r' ? FSawCrLf : FSawLf) = true;
  if (!s.empty() && s.back() == '\r') s.remove_suffix(1);
  FLastWhere = TLastLine::InStream;
  FLastAt = FStreamPos;
  FLastView = s;
  FStreamPos += static_cast<int64_t>(len) + (lf ? 1 : 0);
  ++FLine;
  return true;
}

bool TTextStreamer::Refill() {
  // The last line may view the block about to be overwritten; in its own block it stays as it is.
  if (FLastWhere != TLastLine::InView || FLastCarry.empty() || FLastView.data() != FLastCarry.data()) KeepLastLine();
  FBufPos = 0;
  FBufLen = 0;
  const int64_t want = std::min(FSize - FStreamPos, FBufSize);
  if (want <= 0) return false;
  // Another streamer over the same stream may have moved it.
  FStream->Seek(FStreamPos, ksrtl::soBeginning);
  const int64_t got = FStream->Read(FBuffer.get(), want);
  if (got <= 0) {
    // The stream ended early (a file that shrank): its end is here.
    FSize = FStreamPos;
    return false;
  }
  FBufLen = got;
  FBuffer[static_cast<std::size_t>(got)] = '\0';
  FStreamPos += got;
  return true;
}

bool TTextStreamer::ReadBuffered(std::string_view& s) {
  // The last line may be the carry about to be reused: the carry's block becomes the last line's. A block
  // that held an earlier line goes.
  if (FLastWhere == TLastLine::InView && !FCarry.empty() && FLastView.data() == FCarry.data()) {
    FCarry.swap(FLastCarry);
  } else if (FLastWhere != TLastLine::InView || FLastCarry.empty() || FLastView.data() != FLastCarry.data()) {
    FLastCarry.release();
  }
  FCarry.clear();
  bool carried = false;
  bool found = false;
  bool any = false;
  for (;;) {
    if (FBufPos >= FBufLen && !Refill()) break;
    any = true;
    char* start = FBuffer.get() + FBufPos;
    const auto avail = static_cast<std::size_t>(FBufLen - FBufPos);
    const auto* lf = static_cast<const char*>(std::memchr(start, '\n', avail));
    if (lf) {
      const auto len = static_cast<std::size_t>(lf - start);
      if (carried) {
        FCarry.append(start, len);
        s = FCarry.view();
      } else {
        s = std::string_view(start, len);
      }
      FBufPos += static_cast<int64_t>(len) + 1;
      found = true;
      break;
    }
    // Only a line that crosses a refill is joined.
    FCarry.append(start, avail);
    carried = true;
    FBufPos = FBufLen;
  }
  if (!any) return false;
  if (!found) s = FCarry.view();
  // A CR that ended the previous chunk belongs to this line end as well.
  if (found) (!s.empty() && s.back() == '\r' ? FSawCrLf : FSawLf) = true;
  if (found && !s.empty() && s.back() == '\r') s.remove_suffix(1);
  ++FLine;
  FLastWhere = TLastLine::InView;
  FLastView = s;
  return true;
}

void TTextStreamer::Write(std::string_view S) {
  CheckWrite();
  if (S.empty()) return;
  if (static_cast<int64_t>(S.size()) >= WriteFlushSize) {
    // A large piece goes to the stream as it is, not through the buffer.
    FlushPending();
    FStream->WriteBuffer(S.data(), static_cast<int64_t>(S.size()));
    FStreamPos += static_cast<int64_t>(S.size());
    return;
  }
  FWriteBuffer.append(S);
  FStreamPos += static_cast<int64_t>(S.size());
  if (static_cast<int64_t>(FWriteBuffer.size()) >= WriteFlushSize) FlushPending();
}

void TTextStreamer::AppendLfLines(std::string_view S) {
  for (std::size_t at = 0; at < S.size();) {
    const std::size_t crlf = S.find("\r\n", at);
    const std::size_t end = crlf == std::string_view::npos ? S.size() : crlf;
    const std::string_view piece = S.substr(at, end - at);
    // A long piece goes to the stream as it stands: the buffer would hold a copy of it whole.
    if (static_cast<int64_t>(piece.size()) >= WriteFlushSize) {
      Write(piece);
    } else {
      FWriteBuffer.append(piece);
      FStreamPos += static_cast<int64_t>(piece.size());
    }
    if (crlf == std::string_view::npos) break;
    FWriteBuffer.push_back('\n');
    ++FStreamPos;
    at = crlf + 2;
  }
}

void TTextStreamer::WriteLines(std::string_view Text, int64_t Lines) {
  if (FLfLineEnds) {
    CheckWrite();
    AppendLfLines(Text);
    if (static_cast<int64_t>(FWriteBuffer.size()) >= WriteFlushSize) FlushPending();
  } else {
    Write(Text);
  }
  FLine += Lines;
}

void TTextStreamer::WriteLn(std::string_view S) {
  CheckWrite();
  // One flush test per line, as for a single Write of the line and its end.
  if (FLfLineEnds) {
    AppendLfLines(S);
    FWriteBuffer.push_back('\n');
    ++FStreamPos;
  } else if (static_cast<int64_t>(S.size()) >= WriteFlushSize) {
    // A long line goes to the stream as it stands, not through the buffer, which would hold it whole.
    Write(S);
    FWriteBuffer.append("\r\n", 2);
    FStreamPos += 2;
  } else {
    FWriteBuffer.append(S);
    FWriteBuffer.append("\r\n", 2);
    FStreamPos += static_cast<int64_t>(S.size()) + 2;
  }
  ++FLine;
  if (static_cast<int64_t>(FWriteBuffer.size()) >= WriteFlushSize) FlushPending();
}

void TTextStreamer::FlushPending() {
  if (FWriteBuffer.empty()) return;
  try {
    FStream->WriteBuffer(FWriteBuffer.data(), static_cast<int64_t>(FWriteBuffer.size()));
  } catch (...) {
    // What failed is not written again by a later flush.
    FWriteBuffer.clear();
    throw;
  }
  FWriteBuffer.clear();
}

void TTextStreamer::Flush() {
  CheckWrite();
  FlushPending();
}

void TTextStreamer::Clear() {
  CheckWrite();
  FWriteBuffer.clear();
  FStream->SetSize(0);
  FStreamPos = FStream->GetPosition();
}

void TTextStreamer::SetPosition(int64_t P) {
  CheckRead();
  FStream->Seek(P, ksrtl::soBeginning);
  FLine = P == 0 ? 0 : -1;
  FStreamPos = P;
  FBufPos = 0;
  FBufLen = 0;
}

void TTextStreamer::SetLine(int64_t N) {
  SetPosition(0);
  FLine = 0;
  FLastLine.clear();
  FLastWhere = TLastLine::Kept;
  std::string line;
  for (int64_t i = 0; i < N && ReadLn(line); ++i) {
  }
}
