// Byte streams over files and memory, in place of the run-time library's stream classes. Sizes and
// positions are 64-bit; every descriptor is opened close-on-exec.
#pragma once

#include <cstdint>
#include <string>

#include "KSException.h"

KS_DECLARE_EXCEPTION(EStreamError, Exception);
KS_DECLARE_EXCEPTION(EReadError, EStreamError);
KS_DECLARE_EXCEPTION(EWriteError, EStreamError);

namespace ksrtl {

class TAtomicFile;

enum TSeekOrigin : uint8_t { soBeginning, soCurrent, soEnd };

class KS_EXPORT TStream {
 public:
  virtual ~TStream();
  // Move at most count bytes; the result is the number moved (0 at the end of the data).
  virtual int64_t Read(void* buffer, int64_t count) = 0;
  virtual int64_t Write(const void* buffer, int64_t count) = 0;
  // The new position from the beginning; a position before the beginning raises EStreamError.
  virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
  virtual int64_t GetSize();
  virtual void SetSize(int64_t size) = 0;

  int64_t GetPosition() { return Seek(0, soCurrent); }
  void SetPosition(int64_t position) { Seek(position, soBeginning); }
  // Exactly count bytes or EReadError / EWriteError.
  void ReadBuffer(void* buffer, int64_t count);
  void WriteBuffer(const void* buffer, int64_t count);
  void WriteBuffer(const std::string& bytes) { WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size())); }
};

// A stream over an open descriptor.
class KS_EXPORT THandleStream : public TStream {
 public:
  // Takes the descriptor over when ownsHandle: it is closed with the stream.
  THandleStream(int handle, bool ownsHandle);
  ~THandleStream() override;
  THandleStream(const THandleStream&) = delete;
  THandleStream& operator=(const THandleStream&) = delete;

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  void SetSize(int64_t size) override;
  int GetHandle() const noexcept { return FHandle; }

 protected:
  THandleStream() = default;
  int FHandle = -1;
  bool FOwnsHandle = false;
};

// Open modes as the run-time library combines them: one access value or fmCreate, plus one share value.
constexpr uint16_t fmOpenRead = 0x0000;
constexpr uint16_t fmOpenWrite = 0x0001;
constexpr uint16_t fmOpenReadWrite = 0x0002;
constexpr uint16_t fmShareExclusive = 0x0010;
constexpr uint16_t fmShareDenyWrite = 0x0020;
constexpr uint16_t fmShareDenyNone = 0x0040;
constexpr uint16_t fmCreate = 0xFF00;

// A named file. Denying others (every share value but fmShareDenyNone) takes an advisory lock that binds
// other lockers only: shared for a reader that denies writing, exclusive otherwise. A lock that is
// already held fails at once, as a sharing violation does.
class KS_EXPORT TFileStream : public THandleStream {
 public:
  TFileStream(const std::string& fileName, uint16_t mode);
  const std::string& GetFileName() const noexcept { return FFileName; }

 private:
  std::string FFileName;
};

// A write-only stream into the new file of a replacement (KSFiles.h), which it borrows; it cannot seek.
class KS_EXPORT TAtomicFileStream final : public TStream {
 public:
  explicit TAtomicFileStream(TAtomicFile& file) : FFile(file) {}
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  void SetSize(int64_t size) override;

 private:
  TAtomicFile& FFile;
  int64_t FPosition = 0;
};

// A growable block of bytes.
class KS_EXPORT TMemoryStream : public TStream {
 public:
  TMemoryStream() = default;
  explicit TMemoryStream(std::string bytes) : FData(std::move(bytes)) {}

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t GetSize() override { return static_cast<int64_t>(FData.size()); }
  void SetSize(int64_t size) override;

  const std::string& GetBytes() const noexcept { return FData; }
  void Clear() noexcept;

 private:
  std::string FData;
  int64_t FPosition = 0;
};

}  // namespace ksrtl
