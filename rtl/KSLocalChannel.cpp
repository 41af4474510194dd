// The local message channel: non-blocking Unix-domain stream sockets, each wait bounded by a deadline.
#include "KSLocalChannel.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>

#include "KSProcess.h"

namespace ksrtl {
namespace {

using TClock = std::chrono::steady_clock;

// Uses steady_clock, so deadlines do not move when the system time is set.
int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now().time_since_epoch()).count();
}

// A negative timeout means no deadline (-1). Zero gives a deadline of now, so the waits below poll
// once without blocking.
int64_t DeadlineOf(int64_t timeoutMs) { return timeoutMs < 0 ? -1 : NowMs() + timeoutMs; }

// What poll may wait for: -1 for no deadline.
int RemainingMs(int64_t deadlineMs) {
  if (deadlineMs < 0) return -1;
  const int64_t left = deadlineMs - NowMs();
  if (left <= 0) return 0;
  // Capped so the value fits poll's int argument; a deadline already past gives 0.
  return left > 1000000 ? 1000000 : static_cast<int>(left);
}

TChannelResult Result(TChannelStatus status) {
  TChannelResult r;
  r.Status = status;
  return r;
}

TChannelResult SystemFailure(const std::string& what, int error) {
  TChannelResult r;
  r.Status = TChannelStatus::Failed;
  r.Error = error;
  r.Text = what + ": " + SysErrorMessage(error);
  return r;
}

TChannelResult Refusal(const std::string& text) {
  TChannelResult r;
  r.Status = TChannelStatus::Refused;
  r.Text = text;
  return r;
}

// Waits for events on handle until the deadline; false when the time ran out.
bool WaitFor(int handle, short events, int64_t deadlineMs) {
  // EINTR restarts the poll with whatever time is still left.
  for (;;) {
    pollfd p{handle, events, 0};
    const int n = ::poll(&p, 1, RemainingMs(deadlineMs));
    if (n > 0) return true;
    if (n == 0) return false;
    if (errno != EINTR) return true;  // the next call reports the error
  }
}

bool FillAddress(const std::string& path, sockaddr_un& address) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  // The path must leave a byte for its terminating NUL, which the memset supplies; a path that
  // fills sun_path is refused.
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.data(), path.size());
  return true;
}

void PutU32(std::string& to, uint32_t v) {
  // Least significant byte first: 0x01020304 goes out as 04 03 02 01, and GetU32 reads it back the
  // same way.
  for (int i = 0; i < 4; ++i) to += static_cast<char>((v >> (8 * i)) & 0xFF);
}

uint32_t GetU32(const char* from) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(from[i]);
  return v;
}

// A frame is an 8-byte header, the message number and then the payload length, followed by the
// payload; Send checks the size against MaxChannelPayload before framing.
std::string Frame(uint32_t message, std::string_view payload) {
  std::string bytes;
  bytes.reserve(8 + payload.size());
  PutU32(bytes, message);
  PutU32(bytes, static_cast<uint32_t>(payload.size()));
  bytes.append(payload);
  return bytes;
}

// Both the name and the name with ".lock" appended must pass, so a name that is valid alone but
// not with the suffix is refused.
bool ValidName(const std::string& name) { return IsPlainFileName(name) && IsPlainFileName(name + ".lock"); }

}  // namespace

const char* ChannelStatusName(TChannelStatus status) noexcept {
  switch (status) {
    case TChannelStatus::Done:
      return "Done";
    case TChannelStatus::NoListener:
      return "NoListener";
    case TChannelStatus::InUse:
      return "InUse";
    case TChannelStatus::Refused:
      return "Refused";
    case TChannelStatus::TimedOut:
      return "TimedOut";
    case TChannelStatus::Closed:
      return "Closed";
    case TChannelStatus::TooLarge:
      return "TooLarge";
    case TChannelStatus::Failed:
      return "Failed";
  }
  // Reached only for a value outside the listed enumerators.
  return "Failed";
}

// ---------------------------------------------------------------------------------------------------

TLocalConnection::~TLocalConnection() { Close(); }

TLocalConnection::TLocalConnection(TLocalConnection&& other) noexcept
    : FHandle(other.FHandle), FPeerPid(other.FPeerPid) {
  // The source gives up its handle, so its destructor does not close the socket now owned here.
  other.FHandle = -1;
}

TLocalConnection& TLocalConnection::operator=(TLocalConnection&& other) noexcept {
  if (this != &other) {
    // Any socket this object held is closed before it takes the other's.
    Close();
    FHandle = other.FHandle;
    FPeerPid = other.FPeerPid;
    other.FHandle = -1;
  }
  return *this;
}

void TLocalConnection::Close() noexcept {
  if (FHandle >= 0) ::close(FHandle);
  FHandle = -1;
  FPeerPid = 0;
}

TChannelResult TLocalConnection::CheckPeer() {
  // SO_PEERCRED gives the credentials of the process at the other end. Only a peer running as this
  // effective user is accepted, and its pid is kept.
  ucred peer{};
  socklen_t size = sizeof peer;
  if (::getsockopt(FHandle, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0)
    return SystemFailure("Cannot identify the peer", errno);
  if (peer.uid != ::geteuid())
    return Refusal("The peer (process " + std::to_string(peer.pid) + ") runs as user " + std::to_string(peer.uid) +
                   ", not as this user.");
  FPeerPid = peer.pid;
  return Result(TChannelStatus::Done);
}

TChannelResult TLocalConnection::Connect(const std::string& name, const std::string& greeting, int64_t timeoutMs) {
  // One deadline, taken before anything else, bounds the whole call, the greeting included.
  Close();
  const int64_t deadline = DeadlineOf(timeoutMs);
  if (!ValidName(name)) return Refusal("\"" + name + "\" is no valid channel name.");
  sockaddr_un address{};
  try {
    const TRuntimeDir dir;
    if (!FillAddress(dir.GetEntryPath(name + ".sock"), address))
      return SystemFailure("Cannot reach \"" + name + "\"", ENAMETOOLONG);
    FHandle = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (FHandle < 0) return SystemFailure("Cannot create a socket", errno);
    // The folder stays open until connect has resolved the path through it.
    for (;;) {
      if (::connect(FHandle, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) break;
      const int error = errno;
      if (error == EINTR) continue;
      // ENOENT means there is no socket file, and ECONNREFUSED a socket file nobody listens on;
      // both mean nobody serves the name.
      if (error == ENOENT || error == ECONNREFUSED) {
        Close();
        return Result(TChannelStatus::NoListener);
      }
      if (error != EAGAIN) {
        Close();
        return SystemFailure("Cannot connect to \"" + name + "\"", error);
      }
      // The listener's queue is full: it is busy, try again shortly.
      if (RemainingMs(deadline) == 0) {
        Close();
        return Result(TChannelStatus::TimedOut);
      }
      // With no deadline, RemainingMs gives -1, and the retries go on until the listener's queue
      // admits the connection.
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  } catch (const Exception& e) {
    Close();
    TChannelResult r = Result(TChannelStatus::Failed);
    r.Text = e.GetMessage();
    return r;
  }
  TChannelResult r = CheckPeer();
  // RemainingMs turns the deadline back into a timeout: -1 stays unbounded, and a passed deadline
  // gives 0, so the greeting must already have arrived.
  if (r.Ok() && !greeting.empty()) r = ReceiveGreeting(greeting, RemainingMs(deadline));
  // Any failure, a refused peer included, leaves the object unconnected.
  if (!r.Ok()) Close();
  return r;
}

TChannelResult TLocalConnection::ReceiveGreeting(const std::string& greeting, int64_t timeoutMs) {
  TChannelMessage hello;
  TChannelResult r = Receive(hello, timeoutMs);
  // The greeting is message 0 with a payload exactly equal to greeting; a receive failure is
  // passed on unchanged.
  if (r.Ok() && (hello.Message != 0 || hello.Payload != greeting)) {
    Close();
    return Refusal("The listener did not greet as expected.");
  }
  return r;
}

bool TLocalConnection::PeerHasClosed() const noexcept {
  if (FHandle < 0) return true;
  // A zero timeout makes this a check without waiting; POLLRDHUP reports a peer that shut down its
  // writing side.
  pollfd p{FHandle, POLLRDHUP, 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

TChannelResult TLocalConnection::SendBytes(std::string_view bytes, int64_t timeoutMs) {
  if (FHandle < 0) return Result(TChannelStatus::Closed);
  const int64_t deadline = DeadlineOf(timeoutMs);
  while (!bytes.empty()) {
    // MSG_NOSIGNAL: a peer that went away must not end this process with SIGPIPE.
    const ssize_t n = ::send(FHandle, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n >= 0) {
      // Partial sends happen when the socket buffer is full; the rest goes out in later rounds.
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (errno == EINTR) continue;
    if (errno == EPIPE || errno == ECONNRESET) return Result(TChannelStatus::Closed);
    if (errno != EAGAIN) return SystemFailure("Cannot send", errno);
    // EAGAIN means the buffer is full: wait for room until the deadline, then try again.
    if (!WaitFor(FHandle, POLLOUT, deadline)) return Result(TChannelStatus::TimedOut);
  }
  return Result(TChannelStatus::Done);
}

// Takes an absolute deadline rather than a timeout, so the header and payload of one message share
// it.
TChannelResult TLocalConnection::ReceiveBytes(char* to, std::size_t count, int64_t deadlineMs) {
  if (FHandle < 0) return Result(TChannelStatus::Closed);
  while (count > 0) {
    const ssize_t n = ::recv(FHandle, to, count, MSG_DONTWAIT);
    if (n > 0) {
      to += n;
      count -= static_cast<std::size_t>(n);
      continue;
    }
    // The peer closed its end, possibly in the middle of a message.
    if (n == 0) return Result(TChannelStatus::Closed);
    if (errno == EINTR) continue;
    if (errno == ECONNRESET) return Result(TChannelStatus::Closed);
    if (errno != EAGAIN) return SystemFailure("Cannot receive", errno);
    if (!WaitFor(FHandle, POLLIN, deadlineMs)) return Result(TChannelStatus::TimedOut);
  }
  return Result(TChannelStatus::Done);
}

TChannelResult TLocalConnection::Send(uint32_t message, std::string_view payload, int64_t timeoutMs) {
  if (payload.size() > MaxChannelPayload) return Result(TChannelStatus::TooLarge);
  return SendBytes(Frame(message, payload), timeoutMs);
}

TChannelResult TLocalConnection::Receive(TChannelMessage& message, int64_t timeoutMs) {
  const int64_t deadline = DeadlineOf(timeoutMs);
  char header[8];
  TChannelResult r = ReceiveBytes(header, sizeof header, deadline);
  if (!r.Ok()) return r;
  // Header bytes 4 to 7 hold the length, and bytes 0 to 3 the message number.
  const uint32_t length = GetU32(header + 4);
  if (length > MaxChannelPayload) {
    // The payload stays unread and the stream could not be resynchronised, so the connection is
    // closed rather than reading payload bytes as the next header.
    Close();
    return Result(TChannelStatus::TooLarge);
  }
  message.Message = GetU32(header);
  // The message number is set before the payload arrives, so on failure the caller holds a partial
  // message along with a status that is not Done.
  message.Payload.assign(length, '\0');
  return ReceiveBytes(message.Payload.data(), length, deadline);
}

TChannelResult TLocalConnection::SendAnswer(int32_t answer, int64_t timeoutMs) {
  std::string bytes;
  // An answer is 4 bytes with no header; -1 goes out as FF FF FF FF, and ReceiveAnswer casts it
  // back to -1.
  PutU32(bytes, static_cast<uint32_t>(answer));
  return SendBytes(bytes, timeoutMs);
}

TChannelResult TLocalConnection::ReceiveAnswer(int32_t& answer, int64_t timeoutMs) {
  char bytes[4];
  TChannelResult r = ReceiveBytes(bytes, sizeof bytes, DeadlineOf(timeoutMs));
  // answer keeps its previous value when receiving fails.
  if (r.Ok()) answer = static_cast<int32_t>(GetU32(bytes));
  return r;
}

// ---------------------------------------------------------------------------------------------------

TLocalListener::~TLocalListener() { Close(); }

TChannelResult TLocalListener::Listen(const std::string& name, const std::string& greeting) {
  Close();
  if (!ValidName(name)) return Refusal("\"" + name + "\" is no valid channel name.");
  try {
    auto dir = std::make_unique<TRuntimeDir>();
    auto lock = std::make_unique<TNamedMutex>(name);
    // Acquire(0) does not wait: if another holds the lock, another listener has the name.
    if (!lock->Acquire(0)) return Result(TChannelStatus::InUse);
    const std::string socketName = name + ".sock";
    // Only the lock's holder listens, so whatever has the name now was left by a listener that died.
    if (::unlinkat(dir->GetHandle(), socketName.c_str(), 0) != 0 && errno != ENOENT)
      return SystemFailure("Cannot remove the old socket of \"" + name + "\"", errno);
    sockaddr_un address{};
    if (!FillAddress(dir->GetEntryPath(socketName), address))
      return SystemFailure("Cannot listen as \"" + name + "\"", ENAMETOOLONG);
    const int handle = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (handle < 0) return SystemFailure("Cannot create a socket", errno);
    struct stat st {};
    // bind creates the socket file, which is then made owner-only; its device and inode are
    // recorded so Close can recognise it later.
    if (::bind(handle, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::fchmodat(dir->GetHandle(), socketName.c_str(), 0600, 0) != 0 ||
        ::fstatat(dir->GetHandle(), socketName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        ::listen(handle, SOMAXCONN) != 0) {
      // errno is saved before close and unlinkat can change it; the unlink removes a file bind may
      // already have created.
      const int error = errno;
      ::close(handle);
      ::unlinkat(dir->GetHandle(), socketName.c_str(), 0);
      return SystemFailure("Cannot listen as \"" + name + "\"", error);
    }
    FHandle = handle;
    FDevice = st.st_dev;
    FInode = st.st_ino;
    FSocketName = socketName;
    FGreeting = greeting;
    FName = name;
    // The folder and lock are kept only on success; on an early return their unique_ptrs release
    // them, which frees the name again.
    FDir = std::move(dir);
    FLock = std::move(lock);
  } catch (const Exception& e) {
    TChannelResult r = Result(TChannelStatus::Failed);
    r.Text = e.GetMessage();
    return r;
  }
  return Result(TChannelStatus::Done);
}

TChannelResult TLocalListener::Accept(TLocalConnection& connection, int64_t timeoutMs) {
  connection.Close();
  if (FHandle < 0) return Result(TChannelStatus::Closed);
  const int64_t deadline = DeadlineOf(timeoutMs);
  for (;;) {
    // accept4 makes the new socket non-blocking and close-on-exec in one step.
    const int handle = ::accept4(FHandle, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (handle >= 0) {
      connection.FHandle = handle;
      break;
    }
    // ECONNABORTED means a client left before it was accepted, so the next one is tried.
    if (errno == EINTR || errno == ECONNABORTED) continue;
    if (errno != EAGAIN) return SystemFailure("Cannot accept a connection", errno);
    if (!WaitFor(FHandle, POLLIN, deadline)) return Result(TChannelStatus::TimedOut);
  }
  TChannelResult r = connection.CheckPeer();
  if (!r.Ok()) {
    connection.Close();
    return r;
  }
  // A peer that sent its message and closed its end without waiting for the greeting still has that
  // message read; its answer is what it loses.
  if (!FGreeting.empty()) {
    // The greeting goes out as message 0 with its own one-second limit, not the caller's timeout.
    r = connection.Send(0, FGreeting, 1000);
    if (!r.Ok() && r.Status != TChannelStatus::Closed) {
      connection.Close();
      return r;
    }
  }
  return Result(TChannelStatus::Done);
}

void TLocalListener::Close() noexcept {
  if (FHandle >= 0) {
    ::close(FHandle);
    // Only our own socket: never one a later listener put there.
    struct stat st {};
    // FDir is set whenever FHandle is, since a successful Listen sets both.
    if (::fstatat(FDir->GetHandle(), FSocketName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_dev == FDevice &&
        st.st_ino == FInode)
      ::unlinkat(FDir->GetHandle(), FSocketName.c_str(), 0);
  }
  FHandle = -1;
  // Still held, so nobody meets the name half removed.
  if (FRemoveLockFile && FLock) FLock->RemoveFile();
  FRemoveLockFile = false;
  FName.clear();
  FDir.reset();
  FLock.reset();
}

TChannelResult TLocalListener::ListenAsProcess(const std::string& prefix, const std::string& greeting) {
  // The name is the prefix plus this process id, so "app" and 4242 give "app4242".
  TChannelResult r = Listen(prefix + std::to_string(CurrentProcessId()), greeting);
  // Only such a name has its lock file removed by Close.
  FRemoveLockFile = r.Ok();
  return r;
}

std::vector<std::string> RemoveEndedProcessChannels(const std::string& prefix) {
  std::vector<std::string> removed;
  try {
    const TRuntimeDir dir;
    // The process ids that name a channel's socket or lock file.
    std::vector<pid_t> ids;
    {
      // fdopendir takes ownership of the descriptor and closedir closes it, so a duplicate is
      // listed and the folder's own handle stays open.
      const int handle = ::dup(dir.GetHandle());
      DIR* listing = handle >= 0 ? ::fdopendir(handle) : nullptr;
      if (!listing) {
        if (handle >= 0) ::close(handle);
        return removed;
      }
      while (const dirent* entry = ::readdir(listing)) {
        const std::string_view name = entry->d_name;
        if (name.size() <= prefix.size() || name.substr(0, prefix.size()) != prefix) continue;
        const std::string_view rest = name.substr(prefix.size());
        const size_t dot = rest.find('.');
        const std::string_view digits = rest.substr(0, dot);
        const std::string_view ending = dot == std::string_view::npos ? std::string_view() : rest.substr(dot);
        // Only the prefix, a decimal id and ".sock" or ".lock" match. At most 9 digits keeps stol
        // in range, and the rule against a leading zero keeps each id to one spelling:
        // "p0123.sock" is not the file that prefix + to_string(123) names.
        if ((ending != ".sock" && ending != ".lock") || digits.empty() || digits.size() > 9 ||
            digits.find_first_not_of("0123456789") != std::string_view::npos || digits.front() == '0')
          continue;
        const pid_t id = static_cast<pid_t>(std::stol(std::string(digits)));
        // The socket and the lock of one process add its id only once.
        if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
      }
      ::closedir(listing);
    }
    for (const pid_t id : ids) {
      // A process that exists, or that this user may not even ask about, may still own the name.
      if (id == CurrentProcessId() || ::kill(id, 0) == 0 || errno != ESRCH) continue;
      const std::string name = prefix + std::to_string(id);
      bool others = false;
      for (const std::string& file : {name + ".sock", name + ".lock"}) {
        struct stat st {};
        if (::fstatat(dir.GetHandle(), file.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_uid != ::geteuid())
          others = true;
      }
      // Files of another user are left alone, even when their process has ended.
      if (others) continue;
      TNamedMutex lock(name);
      // Not waiting: whoever holds the lock still owns the name.
      if (!lock.Acquire(0)) continue;
      struct stat st {};
      const std::string socketName = name + ".sock";
      // The socket entry is removed only if it really is a socket, not some other file placed
      // under that name.
      if (::fstatat(dir.GetHandle(), socketName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISSOCK(st.st_mode))
        ::unlinkat(dir.GetHandle(), socketName.c_str(), 0);
      // The name is reported only when its lock file was removed as well.
      if (lock.RemoveFile()) removed.push_back(name);
    }
  } catch (const Exception&) {
    // A runtime folder that cannot be had holds nothing to sweep.
  }
  return removed;
}

std::vector<std::string> ListLocalChannels(const std::string& prefix) {
  std::vector<std::string> names;
  try {
    const TRuntimeDir dir;
    const int handle = ::dup(dir.GetHandle());
    DIR* listing = handle >= 0 ? ::fdopendir(handle) : nullptr;
    if (!listing) {
      if (handle >= 0) ::close(handle);
      return names;
    }
    const std::string suffix = ".sock";
    while (const dirent* entry = ::readdir(listing)) {
      const std::string name = entry->d_name;
      // The length check leaves at least one character between the prefix and ".sock", so a listed
      // name is never just the prefix.
      if (name.size() <= prefix.size() + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
          name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        continue;
      struct stat st {};
      // Entries that merely end in ".sock" but are no socket are skipped.
      if (::fstatat(dir.GetHandle(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISSOCK(st.st_mode))
        names.push_back(name.substr(0, name.size() - suffix.size()));
    }
    ::closedir(listing);
  } catch (const Exception&) {
    // A failure partway gives an empty list, not a partial one.
    names.clear();
  }
  // Sorted so the order does not depend on the directory listing.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace ksrtl
