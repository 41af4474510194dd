// The header reader on any bytes, in place and through the buffer: it never raises; the block it writes
// has one empty line (its last) and ends exactly where the body begins; and reading it back gives the
// same fields, the values losing at most blanks and control bytes at their ends, and a line break inside
// a name turned into a blank.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "MailRead.h"

namespace {

// A stream that is not a memory stream, so the streamer reads it in small chunks.
class TChunkStream : public ksrtl::TStream {
 public:
  explicit TChunkStream(const std::string& data) : FData(data) {}
  int64_t Read(void* buffer, int64_t count) override {
    const int64_t n = std::min<int64_t>(count, static_cast<int64_t>(FData.size()) - FPos);
    if (n <= 0) return 0;
    std::memcpy(buffer, FData.data() + FPos, static_cast<std::size_t>(n));
    FPos += n;
    return n;
  }
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t offset, ksrtl::TSeekOrigin origin) override {
    const int64_t base = origin == ksrtl::soBeginning ? 0
                         : origin == ksrtl::soCurrent ? FPos
                                                      : static_cast<int64_t>(FData.size());
    FPos = base + offset;
    return FPos;
  }
  void SetSize(int64_t) override {}

 private:
  const std::string& FData;
  int64_t FPos = 0;
};

struct TShape {
  std::vector<std::string> Names;
  std::string Text;  // all values without blanks and control bytes
  std::string Written;
  bool operator==(const TShape& o) const { return Names == o.Names && Text == o.Text; }
};

TShape Read(ksrtl::TStream& stream, int64_t chunk, std::string* body) {
  TTextStreamer reader(stream, true, chunk);
  THeader header;
  header.LoadFromTextStreamer(reader);
  if (body) reader.ReadLn(*body);
  TShape shape;
  for (int32_t i = 0; i < header.GetCount(); ++i) {
    const THeaderItem& item = header.GetItems(i);
    std::string name = item.GetName();
    std::replace_if(
        name.begin(), name.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
    shape.Names.push_back(name);
    for (const std::string& value : item.GetValues()) {
      for (const char c : value) {
        if (static_cast<unsigned char>(c) > ' ') shape.Text.push_back(c);
      }
    }
  }
  ksrtl::TMemoryStream out;
  TTextStreamer writer(out, false);
  header.SaveToTextStreamer(writer);
  writer.Flush();
  shape.Written = out.GetBytes();
  return shape;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  ksrtl::TMemoryStream memory(input);
  const TShape first = Read(memory, 0, nullptr);

  // The two read paths differ only in a final CR without LF.
  if (input.empty() || input.back() != '\r') {
    TChunkStream chunked(input);
    if (Read(chunked, 5, nullptr).Written != first.Written) __builtin_trap();
  }
  const std::string& written = first.Written;
  if (written.size() < 2 || written.compare(written.size() - 2, 2, "\r\n") != 0) __builtin_trap();
  if (written != "\r\n" && written.find("\r\n\r\n") != written.size() - 4) __builtin_trap();

  ksrtl::TMemoryStream again(written + "BODY\r\n");
  std::string body;
  if (!(Read(again, 0, &body) == first) || body != "BODY") __builtin_trap();
  return 0;
}
