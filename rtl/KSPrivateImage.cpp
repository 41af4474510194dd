/*
 * Gives a loaded library private pages in place of its file's pages. The dynamic linker's link map
 * and program headers give the page-rounded span of the library's segments. /proc/self/maps lists
 * the file-backed mappings inside that span. Each readable mapping is read through /proc/self/mem
 * into an anonymous copy, which gets the mapping's protection and is then moved over the original
 * address with mremap. Mappings are replaced one at a time, so a Refused result leaves the earlier
 * ones private and the later ones still mapped from the file.
 */
#include "KSPrivateImage.h"

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <vector>

#include "KSProcess.h"

namespace ksrtl {
namespace {

struct TRange {
  uintptr_t Start = 0;
  uintptr_t End = 0;
};

// The span of the object's loaded segments, found by its load address.
struct TFind {
  uintptr_t Base = 0;
  const char* Name = nullptr;
  TRange Span;
  bool Found = false;
};

int FindObject(dl_phdr_info* info, std::size_t, void* data) {
  auto* find = static_cast<TFind*>(data);
  // Returning 0 lets dl_iterate_phdr go on to the next object; only an object matching both the
  // load address and the name is measured.
  if (info->dlpi_addr != find->Base || !info->dlpi_name || std::strcmp(info->dlpi_name, find->Name) != 0) return 0;
  const uintptr_t page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& segment = info->dlpi_phdr[i];
    if (segment.p_type != PT_LOAD) continue;
    const uintptr_t start = (info->dlpi_addr + segment.p_vaddr) & ~(page - 1);
    // With a page size of 4096, a segment at 0x1234 with memsz 0x100 gives start 0x1000 and end
    // 0x2000.
    const uintptr_t end = (info->dlpi_addr + segment.p_vaddr + segment.p_memsz + page - 1) & ~(page - 1);
    // The span grows to the lowest start and the highest end over all PT_LOAD segments; Found
    // marks that the first value is already set.
    if (!find->Found || start < find->Span.Start) find->Span.Start = start;
    if (!find->Found || end > find->Span.End) find->Span.End = end;
    find->Found = true;
  }
  return find->Found ? 1 : 0;
}

struct TMapping {
  TRange Range;
  int Protection = 0;
};

// Closes the descriptor on every return path of the functions below.
class TFd {
 public:
  explicit TFd(int fd) : FFd(fd) {}
  ~TFd() {
    if (FFd >= 0) ::close(FFd);
  }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  int Get() const { return FFd; }

 private:
  int FFd;
};

// The text has the form "<what>: <system message>".
TPrivateImageResult Refused(int error, const std::string& what) {
  return {TPrivateImageOutcome::Refused, error, what + ": " + SysErrorMessage(error)};
}

// The mappings of a file inside span, as the kernel lists them now. Anonymous ones (the zero-filled
// data) are private already.
bool FileMappings(const TRange& span, std::vector<TMapping>& mappings, int& error) {
  TFd maps(::open("/proc/self/maps", O_RDONLY | O_CLOEXEC));
  if (maps.Get() < 0) {
    error = errno;
    return false;
  }
  std::string text;
  // The whole file is read before any parsing, so the listing is complete before a line is used.
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(maps.Get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = errno;
      return false;
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    uintptr_t start = 0, stop = 0;
    char perms[5] = {};
    unsigned long long offset = 0, inode = 0;
    char device[32] = {};
    // Parses the address range, permissions, offset, device and inode; the path column is not
    // read, and a line with fewer fields is skipped.
    if (std::sscanf(line.c_str(), "%" SCNxPTR "-%" SCNxPTR " %4s %llx %31s %llu", &start, &stop, perms, &offset, device,
                    &inode) != 6)
      continue;
    // Inode 0 marks an anonymous mapping. A mapping that reaches outside the span is skipped.
    if (inode == 0 || start < span.Start || stop > span.End) continue;
    TMapping mapping;
    mapping.Range = {start, stop};
    // Only the r, w and x flags are carried over; the private/shared column is ignored.
    mapping.Protection =
        (perms[0] == 'r' ? PROT_READ : 0) | (perms[1] == 'w' ? PROT_WRITE : 0) | (perms[2] == 'x' ? PROT_EXEC : 0);
    mappings.push_back(mapping);
  }
  return true;
}

// Reads the pages through the process's memory file, so a page the file no longer backs (a rewrite that
// shortened it) is an error here instead of a signal.
bool ReadOwnMemory(int memory, uintptr_t from, char* to, std::size_t length, int& error) {
  std::size_t done = 0;
  while (done < length) {
    // In /proc/self/mem the file offset is the virtual address itself.
    const ssize_t n = ::pread(memory, to + done, length - done, static_cast<off_t>(from + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A read of 0 bytes means nothing more can be read at that address, and it is reported as
      // EIO.
      error = n < 0 ? errno : EIO;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

TPrivateImageResult MakeImagePrivate(TLibHandle library) {
  link_map* map = nullptr;
  if (!library || ::dlinfo(library, RTLD_DI_LINKMAP, &map) != 0 || !map)
    return {TPrivateImageOutcome::NotFound, 0, "no loaded library"};
  TFind find;
  find.Base = map->l_addr;
  // A null name becomes "" so that FindObject can still compare it with strcmp.
  find.Name = map->l_name ? map->l_name : "";
  ::dl_iterate_phdr(FindObject, &find);
  if (!find.Found) return {TPrivateImageOutcome::NotFound, 0, "no loaded object at the library's address"};
  std::vector<TMapping> mappings;
  int error = 0;
  if (!FileMappings(find.Span, mappings, error)) return Refused(error, "/proc/self/maps");
  TFd memory(::open("/proc/self/mem", O_RDONLY | O_CLOEXEC));
  if (memory.Get() < 0) return Refused(errno, "/proc/self/mem");
  for (const TMapping& mapping : mappings) {
    // Pages nobody may touch (the gaps between segments) hold nothing that runs.
    if (mapping.Protection == 0) continue;
    // The copy is filled by reading, so a mapping without read permission is refused.
    if (!(mapping.Protection & PROT_READ)) return Refused(EACCES, "a mapping that cannot be read");
    const std::size_t length = mapping.Range.End - mapping.Range.Start;
    // The copy starts out writable so it can be filled, and gets its final protection only
    // afterwards.
    void* copy = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (copy == MAP_FAILED) return Refused(errno, "mmap");
    if (!ReadOwnMemory(memory.Get(), mapping.Range.Start, static_cast<char*>(copy), length, error)) {
      ::munmap(copy, length);
      return Refused(error, "reading the library's pages");
    }
    // The protection is set before the move, so the pages at the library's address never carry a
    // different protection.
    if (::mprotect(copy, length, mapping.Protection) != 0) {
      error = errno;
      ::munmap(copy, length);
      return Refused(error, "mprotect");
    }
    // One step: the old pages go and the copy takes their place. The kernel names them by number.
    void* const target = reinterpret_cast<void*>(mapping.Range.Start);  // NOLINT(performance-no-int-to-ptr)
    // MREMAP_FIXED requires MREMAP_MAYMOVE; whatever was mapped at the target is unmapped by this
    // same call.
    void* placed = ::mremap(copy, length, length, MREMAP_MAYMOVE | MREMAP_FIXED, target);
    if (placed == MAP_FAILED) {
      error = errno;
      ::munmap(copy, length);
      return Refused(error, "mremap");
    }
  }
  return {TPrivateImageOutcome::Done, 0, std::string()};
}

}  // namespace ksrtl
