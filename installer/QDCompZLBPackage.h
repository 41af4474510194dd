// The package component: reads and writes "ZLP1.0" packages (zlib-compressed entries and directory), either
// files of their own or appended to a program. The installer opens, lists and extracts; the build writes.
// Packages are outside input: every number read is checked against the file before it is used.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "KSClock.h"
#include "KSException.h"
#include "KSStreams.h"

KS_DECLARE_EXCEPTION(EZLibPackage, Exception);

enum TFileCompressionLevel : uint8_t { fcNone, fcFastest, fcDefault, fcMaximum };

// Windows file attributes as the directory stores them. Only read-only has an effect on Linux.
constexpr uint32_t faReadOnly = 0x00000001;
constexpr uint32_t faHidden = 0x00000002;
constexpr uint32_t faSysFile = 0x00000004;
constexpr uint32_t faDirectory = 0x00000010;
constexpr uint32_t faArchive = 0x00000020;
constexpr uint32_t faNormal = 0x00000080;
// Not a Windows attribute (Windows leaves the top bit unused): a program, library or script that is
// extracted with execute permission.
constexpr uint32_t faExecutable = 0x80000000;

// A window on another stream that starts at a base offset.
class TVirtualStream : public ksrtl::TStream {
 public:
  TVirtualStream(std::unique_ptr<ksrtl::TStream> inner, int64_t base);
  TVirtualStream(ksrtl::TStream& inner, int64_t base);

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, ksrtl::TSeekOrigin origin) override;
  int64_t GetSize() override;
  void SetSize(int64_t size) override;

  int64_t GetBase() const noexcept { return FBase; }
  // Moves the window without touching the inner stream.
  void SetBase(int64_t base) noexcept { FBase = base; }
  ksrtl::TStream& GetInner() noexcept { return *FInner; }

 private:
  std::unique_ptr<ksrtl::TStream> FOwned;
  ksrtl::TStream* FInner;
  int64_t FBase;
};

class TZLibPackage;

// One entry of the directory.
class TFileInfo {
 public:
  // A new entry: compressed, attributes normal, all three times now (or the given time). Times are local
  // day numbers (ksrtl::TDateTime).
  explicit TFileInfo(TZLibPackage* package);
  TFileInfo(TZLibPackage* package, ksrtl::TDateTime time);

  uint32_t GetOffset() const noexcept { return FOffset; }
  int32_t GetStoredSize() const noexcept { return FStoredSize; }
  bool GetCompressed() const noexcept { return FCompressed; }
  const std::string& GetFileName() const noexcept { return FFileName; }
  const std::string& GetPath() const noexcept { return FPath; }
  // Path + FileName without the leading "\", e.g. Program\Plugins\Denyfeed.so.
  std::string GetStoredName() const;
  uint32_t GetSize() const noexcept { return FSize; }
  TZLibPackage* GetPackage() const noexcept { return FPackage; }

  // The setters change the package's directory: it is written as any other change is.
  uint32_t GetAttributes() const noexcept { return FAttributes; }
  void SetAttributes(uint32_t value);
  ksrtl::TDateTime GetCreationTime() const noexcept { return FCreationTime; }
  void SetCreationTime(ksrtl::TDateTime value);
  ksrtl::TDateTime GetLastAccessTime() const noexcept { return FLastAccessTime; }
  void SetLastAccessTime(ksrtl::TDateTime value);
  ksrtl::TDateTime GetLastWriteTime() const noexcept { return FLastWriteTime; }
  void SetLastWriteTime(ksrtl::TDateTime value);

 private:
  friend class TZLibPackage;
  template <typename T>
  void Change(T& field, T value);

  uint32_t FOffset = 0;
  int32_t FStoredSize = 0;
  TZLibPackage* FPackage;
  bool FCompressed = true;
  std::string FFileName;
  std::string FPath;
  uint32_t FSize = 0;
  uint32_t FAttributes = faNormal;
  ksrtl::TDateTime FCreationTime;
  ksrtl::TDateTime FLastAccessTime;
  ksrtl::TDateTime FLastWriteTime;
};

// A region of the data area that a deleted entry left free.
class THoleInfo {
 public:
  THoleInfo(uint32_t offset, uint32_t size) : FSize(size), FOffset(offset) {}
  uint32_t GetSize() const noexcept { return FSize; }
  uint32_t GetOffset() const noexcept { return FOffset; }

 private:
  friend class TZLibPackage;
  uint32_t FSize;
  uint32_t FOffset;
};

class TZLibPackage {
 public:
  using TNotifyEvent = std::function<void(TZLibPackage& sender)>;
  using TFileEvent = std::function<void(TZLibPackage& sender, const std::string& fileName)>;
  using TProgressEvent = std::function<void(TZLibPackage& sender, const std::string& msg, int percentage)>;
  using TSaveAdvancedEvent = std::function<void(TZLibPackage& sender, ksrtl::TStream& stream, bool& compressed)>;
  using TLoadAdvancedEvent = std::function<void(TZLibPackage& sender, ksrtl::TStream& stream)>;

  TZLibPackage();
  // Closes an open package; a failing write of the directory is swallowed here (Close raises it).
  virtual ~TZLibPackage();
  TZLibPackage(const TZLibPackage&) = delete;
  TZLibPackage& operator=(const TZLibPackage&) = delete;

  // The progress text of the current action.
  virtual std::string GetActionText();
  // Adds the stream's whole contents under the stored name built from fileName; the new entry's index.
  virtual int32_t AddFile(const std::string& fileName, ksrtl::TStream& stream);
  // Replaces the entry of that stored name, or adds it. The old entry stays until the new data is stored.
  virtual int32_t UpdateFile(const std::string& fileName, ksrtl::TStream& stream);
  // Writes the entry's contents into stream at its current position.
  virtual void ExtractToStream(const std::string& name, ksrtl::TStream& stream);

  // Opens a package (a file of its own, or appended to a program); a missing file is created as an empty
  // package when createIfMissing. A package that cannot be read leaves the component closed.
  bool Open(const std::string& fileName, bool createIfMissing);
  // Writes the directory when it changed and releases the file (also when writing fails, which then raises).
  void Close();
  // Writes an empty package at the current base offset; nothing when OpenReadOnly.
  void CreateNew(const std::string& fileName);
  bool GetActive() const noexcept { return FOpened; }
  const std::string& GetFileName() const noexcept { return FFileName; }
  uint32_t GetBaseOffset() const noexcept { return FBaseOffset; }
  uint32_t GetDataEnd() const noexcept { return FDataEnd; }
  bool GetModified() const noexcept { return FModified; }
  uint8_t GetAction() const noexcept { return FAction; }

  int32_t FileCount() const;
  TFileInfo& Files(int32_t index) const;
  // Stored names match without regard to ASCII case, '/' standing for '\'.
  int32_t IndexOf(const std::string& name) const;
  TFileInfo& FileByName(const std::string& name) const;
  int32_t HoleCount() const;
  const THoleInfo& Holes(int32_t index) const;
  // The entry becomes a hole.
  void DeleteFile(const std::string& name);

  // Writes the entry into a file under targetFolder with its stored times and attributes. The stored
  // name is refused when it would lead outside targetFolder. An existing file is replaced only when the
  // new one is complete.
  void ExtractFile(const std::string& name, const std::string& targetFolder);
  // The same into targetFolder + subFolder, where subFolder (a stored path, "\" separated) comes from a
  // package and is held to the same rules as the entry's own path.
  void ExtractFile(const std::string& name, const std::string& targetFolder, const std::string& subFolder);
  // Raises the error that ExtractFile would raise for the entry's name (the links on the way excepted,
  // which only the extraction itself can see), so that a caller can refuse a package before writing.
  void CheckExtractName(const std::string& name, const std::string& subFolder) const;

  void BeginUpdate();
  void EndUpdate();

  TFileCompressionLevel GetCompressionLevel() const noexcept { return FCompressionLevel; }
  void SetCompressionLevel(TFileCompressionLevel value) noexcept { FCompressionLevel = value; }
  bool GetSavePaths() const noexcept { return FSavePaths; }
  void SetSavePaths(bool value) noexcept { FSavePaths = value; }
  const std::string& GetSavePathsRelativeTo() const noexcept { return FSavePathsRelativeTo; }
  void SetSavePathsRelativeTo(const std::string& value);
  bool GetExtractWithPaths() const noexcept { return FExtractWithPaths; }
  void SetExtractWithPaths(bool value) noexcept { FExtractWithPaths = value; }
  // In MiB and KiB; held in bytes.
  int32_t GetMaxMemoryStreamSize() const noexcept { return static_cast<int32_t>(FMaxMemoryStreamSize >> 20); }
  void SetMaxMemoryStreamSize(int32_t value) noexcept { FMaxMemoryStreamSize = static_cast<int64_t>(value) << 20; }
  int32_t GetMaxBufferSizeKb() const noexcept { return static_cast<int32_t>(FMaxBufferSize >> 10); }
  void SetMaxBufferSizeKb(int32_t value) noexcept { FMaxBufferSize = static_cast<int64_t>(value) << 10; }
  bool GetFastSaveRegistry() const noexcept { return FFastSaveRegistry; }
  void SetFastSaveRegistry(bool value) noexcept { FFastSaveRegistry = value; }
  bool GetOpenReadOnly() const noexcept { return FOpenReadOnly; }
  void SetOpenReadOnly(bool value) noexcept { FOpenReadOnly = value; }

  void SetOnChange(TNotifyEvent handler) { FOnChange = std::move(handler); }
  void SetOnFileExtracted(TFileEvent handler) { FOnFileExtracted = std::move(handler); }
  void SetOnFileAdded(TFileEvent handler) { FOnFileAdded = std::move(handler); }
  void SetOnFileUpdated(TFileEvent handler) { FOnFileUpdated = std::move(handler); }
  void SetOnProgress(TProgressEvent handler) { FOnProgress = std::move(handler); }
  void SetOnPackageOpened(TNotifyEvent handler) { FOnPackageOpened = std::move(handler); }
  void SetOnPackageClosed(TNotifyEvent handler) { FOnPackageClosed = std::move(handler); }
  void SetOnSaveAdvanced(TSaveAdvancedEvent handler) { FOnSaveAdvanced = std::move(handler); }
  void SetOnLoadAdvanced(TLoadAdvancedEvent handler) { FOnLoadAdvanced = std::move(handler); }

 private:
  friend class TFileInfo;

  void SetAction(uint8_t action, const std::string& fileName = std::string());
  std::vector<std::string> TargetName(const TFileInfo& entry, const std::string& subFolder,
                                      std::string& fileName) const;
  void CheckOpen() const;
  void CheckWritable() const;
  void OpenFile(const std::string& fileName);
  void ReleaseFile() noexcept;
  void LoadRegistry();
  bool HasRegistryAt(int64_t position, int64_t size);
  void ReadDirectory(const std::string& bytes);
  void LoadAdvanced(int64_t start, int64_t end);
  void SaveRegistry();
  std::string BuildDirectory() const;
  int32_t AddFileInternal(const std::string& fileName, ksrtl::TStream& stream, const TFileInfo* replacing);
  // Index of the best-fitting hole, -1 when none fits.
  int32_t FindHole(uint32_t length) const;
  void RemoveEntry(const TFileInfo* entry) noexcept;
  void SetStoredPath(TFileInfo& entry, const std::string& fileName) const;
  void EntryChanged();
  void Progress(int64_t done, int64_t count);
  int64_t BufferSize(int64_t count) const noexcept;
  int64_t CopyStream(ksrtl::TStream& source, ksrtl::TStream& dest, bool progress, int64_t count);
  int64_t CompressStream(ksrtl::TStream& source, ksrtl::TStream& dest, bool progress);
  int64_t DecompressStream(ksrtl::TStream& source, ksrtl::TStream& dest, bool progress, int64_t inputLimit,
                           int64_t expectedSize, const std::string& damage);

  uint32_t FDataEnd = 10;
  std::unique_ptr<TVirtualStream> FStream;
  std::vector<std::unique_ptr<TFileInfo>> FFiles;
  std::vector<THoleInfo> FHoles;
  bool FModified = false;
  uint8_t FAction = 0;
  std::string FActionFileName;
  int32_t FUpdateCount = 0;
  int64_t FRegistrySize = 0;
  uint32_t FBaseOffset = 0;
  bool FOpened = false;
  bool FOpenedReadOnly = false;
  std::string FFileName;

  TFileCompressionLevel FCompressionLevel = fcMaximum;
  bool FSavePaths = true;
  std::string FSavePathsRelativeTo;
  bool FExtractWithPaths = true;
  int64_t FMaxMemoryStreamSize = int64_t{10} << 20;
  int64_t FMaxBufferSize = int64_t{60} << 10;
  bool FFastSaveRegistry = true;
  bool FOpenReadOnly = false;

  TNotifyEvent FOnChange;
  TFileEvent FOnFileExtracted;
  TFileEvent FOnFileAdded;
  TFileEvent FOnFileUpdated;
  TProgressEvent FOnProgress;
  TNotifyEvent FOnPackageOpened;
  TNotifyEvent FOnPackageClosed;
  TSaveAdvancedEvent FOnSaveAdvanced;
  TLoadAdvancedEvent FOnLoadAdvanced;
};

// Every message and progress text of the component, "%s" where a name goes: the message identifiers under
// which a program's catalogue translates them.
const std::vector<std::string>& PackageTexts();
