// A local message channel between processes of one user, in place of window messages: a Unix-domain socket
// "<name>.sock" in the private runtime folder, held by the lock "<name>.lock" for the listener's life.
// Limits: payloads up to MaxChannelPayload; peers of another user are refused on both sides; every wait
// has a limit; a peer that went away never raises a signal here; every descriptor is close-on-exec.
//
// On the wire (little-endian): a message is a frame (u32 message number, u32 payload length, payload);
// an answer is one i32. A listener given a greeting sends it as a frame of number 0 on each connection it
// accepts, before anything else; a client that expects one checks it when it connects.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "KSException.h"
#include "KSFiles.h"
#include "KSNamedLock.h"

namespace ksrtl {

inline constexpr uint32_t MaxChannelPayload = 1u << 20;

enum class TChannelStatus : uint8_t {
  Done,
  NoListener,  // nobody listens under the name: no socket, or one left by a listener that died
  InUse,       // Listen: a live listener of this user holds the name
  Refused,     // the peer belongs to another user, or did not greet as expected
  TimedOut,    // nothing complete within the limit
  Closed,      // the peer closed its end first (or went away)
  TooLarge,    // a frame announced more than MaxChannelPayload bytes; the connection is no longer usable
  Failed       // the runtime folder or a system call failed; Text says why
};

struct TChannelResult {
  TChannelStatus Status = TChannelStatus::Failed;
  int Error = 0;     // errno of a failed system call, else 0
  std::string Text;  // for Failed and Refused: what went wrong, as a sentence
  bool Ok() const noexcept { return Status == TChannelStatus::Done; }
};

struct TChannelMessage {
  uint32_t Message = 0;
  std::string Payload;
};

// "Done", "NoListener", ...
KS_EXPORT const char* ChannelStatusName(TChannelStatus status) noexcept;

// Time-outs in milliseconds: negative waits without limit, 0 only takes what is there already.
class KS_EXPORT TLocalConnection {
 public:
  TLocalConnection() = default;
  ~TLocalConnection();
  TLocalConnection(TLocalConnection&& other) noexcept;
  TLocalConnection& operator=(TLocalConnection&& other) noexcept;
  TLocalConnection(const TLocalConnection&) = delete;
  TLocalConnection& operator=(const TLocalConnection&) = delete;

  // Connects to the listener of name, checks that it runs as this user and, when greeting is not empty,
  // waits for its greeting and compares it. The limit covers the whole (a busy listener greets late).
  TChannelResult Connect(const std::string& name, const std::string& greeting, int64_t timeoutMs);
  // The greeting, when the caller sent its message before waiting for it (Connect with no greeting):
  // the listener then finds the message waiting when it takes the connection up. Refused for another.
  TChannelResult ReceiveGreeting(const std::string& greeting, int64_t timeoutMs);

  TChannelResult Send(uint32_t message, std::string_view payload, int64_t timeoutMs);
  // A frame that arrives whole within the limit; a slow sender does not stretch it.
  TChannelResult Receive(TChannelMessage& message, int64_t timeoutMs);
  TChannelResult SendAnswer(int32_t answer, int64_t timeoutMs);
  TChannelResult ReceiveAnswer(int32_t& answer, int64_t timeoutMs);

  // The peer has closed its end (what it sent before may still wait to be read): nobody waits for an
  // answer any more.
  bool PeerHasClosed() const noexcept;
  bool IsOpen() const noexcept { return FHandle >= 0; }
  // For poll or an event loop's notifier.
  int GetHandle() const noexcept { return FHandle; }
  // The peer's process as the kernel saw it when the connection was made.
  pid_t GetPeerProcessId() const noexcept { return FPeerPid; }
  void Close() noexcept;

 private:
  friend class TLocalListener;
  TChannelResult SendBytes(std::string_view bytes, int64_t timeoutMs);
  TChannelResult ReceiveBytes(char* to, std::size_t count, int64_t deadlineMs);
  TChannelResult CheckPeer();

  int FHandle = -1;
  pid_t FPeerPid = 0;
};

class KS_EXPORT TLocalListener {
 public:
  TLocalListener() = default;
  ~TLocalListener();
  TLocalListener(const TLocalListener&) = delete;
  TLocalListener& operator=(const TLocalListener&) = delete;

  // Takes the name's lock without waiting (InUse when a live listener holds it), replaces a socket left
  // behind by one that died (safe: only the lock's holder may), binds and listens, mode 0600.
  TChannelResult Listen(const std::string& name, const std::string& greeting = std::string());
  // Listens as "<prefix><this process's id>", a name of this process alone: Close removes its lock file
  // too, so a program that ends leaves nothing behind (RemoveEndedProcessChannels sweeps what one that
  // was killed left).
  TChannelResult ListenAsProcess(const std::string& prefix, const std::string& greeting = std::string());
  // The next connection of this user, greeted (a peer that closed its end after sending is still
  // handed over, for what it sent). A connection of another user is closed unread and answered Refused;
  // the caller goes on accepting.
  TChannelResult Accept(TLocalConnection& connection, int64_t timeoutMs);

  bool IsListening() const noexcept { return FHandle >= 0; }
  // For poll or an event loop's notifier (non-blocking).
  int GetHandle() const noexcept { return FHandle; }
  // Removes the socket, then gives up the lock, so a new listener never meets a live socket.
  void Close() noexcept;
  const std::string& GetName() const noexcept { return FName; }

 private:
  std::string FName;
  std::string FSocketName;
  bool FRemoveLockFile = false;
  std::string FGreeting;
  int FHandle = -1;
  dev_t FDevice = 0;
  ino_t FInode = 0;
  std::unique_ptr<TRuntimeDir> FDir;
  std::unique_ptr<TNamedMutex> FLock;
};

// The names of the listeners' sockets in the runtime folder that begin with prefix, sorted (a socket left
// by a listener that died is listed too; connecting to it answers NoListener). Empty when the folder
// cannot be read.
KS_EXPORT std::vector<std::string> ListLocalChannels(const std::string& prefix);

// Removes the socket and the lock file of each channel "<prefix><process id>" (ListenAsProcess) of the
// runtime folder that is proven left behind: its process no longer exists, its files are this user's, and
// its lock can be taken. The names removed; a channel of a live process, or one it cannot prove, stays.
KS_EXPORT std::vector<std::string> RemoveEndedProcessChannels(const std::string& prefix);

}  // namespace ksrtl
