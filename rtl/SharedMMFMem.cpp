// Named shared blocks as files of the runtime folder. Every opener holds a shared flock on its block;
// a closer that can turn it into an exclusive one is the last and removes the name, so the block lives
// as long as someone has it open, as a named mapping does.
#include "SharedMMFMem.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "KSFiles.h"
#include "KSProcess.h"

namespace {

// The open list; its end releases what is still open, as the unit's finalisation.
struct TOpenList {
  std::unique_ptr<TMMFHandleList> First;
  ~TOpenList();
};

TOpenList OpenList;

[[noreturn]] void RaiseOSError(const std::string& what, const std::string& name, int error) {
  throw EOSError(what + " \"" + name + "\". " + ksrtl::SysErrorMessage(error));
}

bool SameFile(int handle, int folder, const std::string& name) {
  struct stat mine {};
  struct stat named {};
  return ::fstat(handle, &mine) == 0 && ::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         mine.st_dev == named.st_dev && mine.st_ino == named.st_ino;
}

void Release(TMMFHandleList& record) noexcept {
  if (record.Address) ::munmap(record.Address, record.Size);
  // Nobody else holds it: the name goes with us, unless it already names a newer block.
  if (::flock(record.Handle, LOCK_EX | LOCK_NB) == 0 && SameFile(record.Handle, record.FolderHandle, record.Name))
    ::unlinkat(record.FolderHandle, record.Name.c_str(), 0);
  ::close(record.Handle);
  ::close(record.FolderHandle);
}

TOpenList::~TOpenList() {
  for (TMMFHandleList* r = First.get(); r; r = r->Next.get()) Release(*r);
}

// A new block of size bytes under name, published whole; -1 with errno EEXIST when another process was
// first.
int CreateBlock(const ksrtl::TRuntimeDir& dir, const std::string& name, uint32_t size) {
  int handle = ::openat(dir.GetHandle(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  std::string temporary;
  if (handle < 0) {
    // A file system without unnamed files: a name of our own that nobody maps.
    temporary = "." + name + "." + std::to_string(::getpid()) + ".new";
    handle = ::openat(dir.GetHandle(), temporary.c_str(), O_CREAT | O_EXCL | O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (handle < 0) return -1;
  }
  // Locked before anyone can see it, so no closer takes it for unused.
  int linked = -1;
  if (::ftruncate(handle, size) == 0 && ::flock(handle, LOCK_SH) == 0) {
    if (temporary.empty())
      linked = ::linkat(AT_FDCWD, ("/proc/self/fd/" + std::to_string(handle)).c_str(), dir.GetHandle(), name.c_str(),
                        AT_SYMLINK_FOLLOW);
    else
      linked = ::linkat(dir.GetHandle(), temporary.c_str(), dir.GetHandle(), name.c_str(), 0);
  }
  const int error = errno;
  if (!temporary.empty()) ::unlinkat(dir.GetHandle(), temporary.c_str(), 0);
  if (linked != 0) {
    ::close(handle);
    errno = error;
    return -1;
  }
  return handle;
}

void CheckName(const std::string& name) {
  if (name.find('\\') != std::string::npos || !ksrtl::IsPlainFileName(name))
    throw ESharedMemError("Invalid MMF name \"" + name + "\"");
  for (const TMMFHandleList* r = OpenList.First.get(); r; r = r->Next.get())
    if (r->Name == name) throw ESharedMemError("Shared MMF name \"" + name + "\" already opened.");
}

}  // namespace

int32_t SharedGetMem(void*& P, const std::string& Name, uint32_t Size, uint32_t Access) {
  P = nullptr;
  CheckName(Name);
  const bool writable = (Access & FileMapWrite) != 0;
  const bool copy = !writable && (Access & FileMapCopy) != 0;
  if (!writable && !copy && (Access & FileMapRead) == 0) RaiseOSError("Cannot map the shared block", Name, EINVAL);

  const ksrtl::TRuntimeDir dir;
  int32_t result = 0;
  int handle = -1;
  std::size_t size = Size;
  for (;;) {
    handle = ::openat(dir.GetHandle(), Name.c_str(), (writable ? O_RDWR : O_RDONLY) | O_NOFOLLOW | O_CLOEXEC);
    if (handle < 0 && errno != ENOENT) RaiseOSError("Cannot open the shared block", Name, errno);
    if (handle < 0) {
      if (Size == 0) return 0;
      handle = CreateBlock(dir, Name, Size);
      if (handle >= 0) {
        result = 0;
        break;
      }
      if (errno != EEXIST) RaiseOSError("Cannot create the shared block", Name, errno);
      continue;  // created by another process between the two steps
    }
    if (::flock(handle, LOCK_SH) != 0) {
      const int error = errno;
      ::close(handle);
      RaiseOSError("Cannot open the shared block", Name, error);
    }
    // The last closer may have removed the name meanwhile: then start over.
    if (!SameFile(handle, dir.GetHandle(), Name)) {
      ::close(handle);
      continue;
    }
    struct stat st {};
    const int statResult = ::fstat(handle, &st);
    int error = statResult != 0 ? errno : 0;
    if (error == 0 && st.st_uid != ::geteuid()) error = EACCES;
    // A mapping beyond the file's end would fault on first use.
    if (error == 0 && (st.st_size < static_cast<off_t>(Size) || st.st_size == 0)) error = EINVAL;
    if (error != 0) {
      ::close(handle);
      RaiseOSError("Cannot use the shared block", Name, error);
    }
    if (Size == 0) size = static_cast<std::size_t>(st.st_size);
    result = ErrorAlreadyExists;
    break;
  }

  const int protection = writable || copy ? PROT_READ | PROT_WRITE : PROT_READ;
  void* address = ::mmap(nullptr, size, protection, copy ? MAP_PRIVATE : MAP_SHARED, handle, 0);
  const int folder = ::fcntl(dir.GetHandle(), F_DUPFD_CLOEXEC, 0);
  if (address == MAP_FAILED || folder < 0) {
    const int error = errno;
    if (address != MAP_FAILED) ::munmap(address, size);
    ::close(handle);
    RaiseOSError("Cannot map the shared block", Name, error);
  }
  auto record = std::make_unique<TMMFHandleList>();
  record->Address = address;
  record->Handle = handle;
  record->Name = Name;
  record->Size = size;
  record->FolderHandle = folder;
  std::unique_ptr<TMMFHandleList>* end = &OpenList.First;
  while (*end) end = &(*end)->Next;
  *end = std::move(record);
  P = address;
  return result;
}

void* SharedAllocMem(const std::string& Name, uint32_t Size, uint32_t Access) {
  void* p = nullptr;
  const int32_t result = SharedGetMem(p, Name, Size, Access);
  if (result == 0 && p && Size > 0 && (Access & (FileMapWrite | FileMapCopy)) != 0) std::memset(p, 0, Size);
  return p;
}

bool SharedOpenMem(void*& P, const std::string& Name, uint32_t Access) {
  return SharedGetMem(P, Name, 0, Access) == ErrorAlreadyExists;
}

void* SharedOpenMem(const std::string& Name, uint32_t Access) {
  void* p = nullptr;
  SharedOpenMem(p, Name, Access);
  return p;
}

bool SharedFreeMem(void*& P) {
  for (std::unique_ptr<TMMFHandleList>* link = &OpenList.First; *link; link = &(*link)->Next) {
    if ((*link)->Address != P) continue;
    std::unique_ptr<TMMFHandleList> record = std::move(*link);
    *link = std::move(record->Next);
    Release(*record);
    P = nullptr;
    return true;
  }
  return false;
}

bool SharedCloseMem(void*& P) { return SharedFreeMem(P); }
