// The bytes a mail was read from, shared by the parts whose bodies are still located in them: the whole
// file or stream in memory, an open descriptor of a large file (which stays readable when the file is
// renamed over or removed meanwhile), or another source read with each bare CR a line end.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "KSReadFile.h"
#include "KSStreams.h"

// Appends piece with each bare CR made CR LF: the lines Python's parser reads. cr: the byte appended last
// was a CR, whose LF may begin the next piece; at the end a CR still pending gets its LF.
void AppendBareCrsAsLineEnds(std::string& out, std::string_view piece, bool& cr);

struct TMailSource {
  using TLineSink = void (*)(void*, std::string_view);
  using TChunkSink = void (*)(void*, std::string_view);

  // The whole mail in memory; the parse scans this stream in place.
  ksrtl::TMemoryStream Memory;
  // A large mail file, open for the whole life of the parts located in it.
  ksrtl::TReadFile File;
  int64_t Size = 0;

  TMailSource() = default;
  explicit TMailSource(std::string bytes) : Memory(std::move(bytes)) {}
  TMailSource(const TMailSource&) = delete;
  TMailSource& operator=(const TMailSource&) = delete;
  ~TMailSource() = default;

  static std::shared_ptr<TMailSource> FromBytes(std::string bytes);
  static std::shared_ptr<TMailSource> FromFile(ksrtl::TReadFile file);
  // The bytes of base with each bare CR made CR LF, converted as they are read: the mail is not copied.
  static std::shared_ptr<TMailSource> WithBareCrsAsLineEnds(std::shared_ptr<const TMailSource> base);

  // Only bytes in memory are scanned in place; a file and a converted source are read on first use.
  bool InMemory() const noexcept { return !File.IsOpen() && !FBase; }
  const std::string& Bytes() const noexcept { return Memory.GetBytes(); }
  // A stream over the bytes of a source not in memory, for its parse.
  std::unique_ptr<ksrtl::TStream> NewStream() const;
  // Available physical memory, read once, on first need.
  int64_t GetMemAvailable() const;
  // Into a caller's block of at least length bytes; raises EReadError when the bytes cannot be had.
  void ReadInto(int64_t start, int64_t length, char* target) const;
  // The bytes [start, end) in order, in pieces: one view of a mail in memory, blocks of a file, converted
  // blocks of another source.
  void ForEachChunk(int64_t start, int64_t end, TChunkSink sink, void* context) const;
  // The lines of [start, end), read in one pass: readLn cuts at LF with one CR before it dropped;
  // otherwise at CR LF, a lone LF or a lone CR.
  void ForEachLine(int64_t start, int64_t end, bool readLn, TLineSink sink, void* context) const;

 private:
  void ForEachConverted(int64_t start, int64_t end, TChunkSink sink, void* context) const;

  mutable int64_t FMemAvailable = -1;
  // A converted source: its base, and for each block of 4 KiB of the base where the block's converted
  // bytes begin (a last entry: Size). A CR at a block's end is bare when no LF follows it.
  std::shared_ptr<const TMailSource> FBase;
  std::vector<int64_t> FBlockStarts;
};

// The list index error of the part tree and the mail's lists.
[[noreturn]] void RaiseMailListIndex(int32_t index);
