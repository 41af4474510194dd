// The bytes a mail was read from, shared by the parts whose bodies are still located in them: the whole
// file or stream in memory, or an open descriptor of a large file (which stays readable when the file is
// renamed over or removed meanwhile).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "KSReadFile.h"
#include "KSStreams.h"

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

  bool InMemory() const noexcept { return !File.IsOpen(); }
  const std::string& Bytes() const noexcept { return Memory.GetBytes(); }
  // Available physical memory, read once, on first need.
  int64_t GetMemAvailable() const;
  // Into a caller's block of at least length bytes; raises EReadError when the bytes cannot be had.
  void ReadInto(int64_t start, int64_t length, char* target) const;
  // The bytes [start, end) in order, in pieces: one view of a mail in memory, blocks of a file.
  void ForEachChunk(int64_t start, int64_t end, TChunkSink sink, void* context) const;
  // The lines of [start, end), read in one pass: readLn cuts at LF with one CR before it dropped;
  // otherwise at CR LF, a lone LF or a lone CR.
  void ForEachLine(int64_t start, int64_t end, bool readLn, TLineSink sink, void* context) const;

 private:
  mutable int64_t FMemAvailable = -1;
};

// The list index error of the part tree and the mail's lists.
[[noreturn]] void RaiseMailListIndex(int32_t index);
