// Resident mode: the engine stays in the host's process and checks the command lines clients hand over,
// one connection at a time on the thread that called Run. The lifetime lock of its channel stands for
// the window: while it is held, an engine runs.
#include "KSMainResident.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include "KSClock.h"
#include "KSLocalChannel.h"
#include "KSMain.h"
#include "KSNamedLock.h"
#include "KSProcess.h"
#include "KSText.h"
#include "SharedMMFMem.h"

namespace {

using TSteadyClock = std::chrono::steady_clock;

// "Post the close message": handed to the channel without waiting for the engine to take it up.
void PostClose() {
  ksrtl::TLocalConnection connection;
  if (connection.Connect(ResidentWindowClass, std::string(), 1000).Ok()) connection.Send(WmClose, {}, 1000);
}

std::string HandOverNote(pid_t client, bool fromBlock) {
  return "Handed over to the resident engine (process " + ksrtl::IntToStr(ksrtl::CurrentProcessId()) + ") by process " +
         ksrtl::IntToStr(client) + (fromBlock ? " through the shared block." : ".");
}

// One connection, one message; true when the engine is to quit.
bool Serve(ksrtl::TLocalConnection& connection, TResidentBlock& block) {
  ksrtl::TChannelMessage message;
  if (!connection.Receive(message, ResidentReceiveTimeoutMs).Ok()) return false;
  int32_t answer = 0;
  if (message.Message == WmResidentRequest) {
    // Its client checks the file itself when it gives up waiting: once is enough.
    if (connection.PeerHasClosed()) return false;
    const bool fromBlock = message.Payload.empty();
    const std::string note = HandOverNote(connection.GetPeerProcessId(), fromBlock);
    answer = HandleResidentRequest(block, fromBlock ? nullptr : &message.Payload,
                                   [&](const std::string& commandLine) { return RunOnceNoted(commandLine, note); });
  }
  // A client that went away only loses its answer.
  connection.SendAnswer(answer, 1000);
  return message.Message == WmClose;
}

void MessageLoop(ksrtl::TLocalListener& listener, TResidentBlock& block) {
  auto nextTick = TSteadyClock::now() + std::chrono::seconds(1);
  for (;;) {
    const auto now = TSteadyClock::now();
    if (now >= nextTick) {
      // Ticks missed during a long check come as one.
      nextTick = now + std::chrono::seconds(1);
      if (ResidentIdleExpired(ksrtl::Now(), block.LastRequest, block.IdleMinutes)) return;
      continue;
    }
    const int64_t waitMs = std::chrono::ceil<std::chrono::milliseconds>(nextTick - now).count();
    ksrtl::TLocalConnection connection;
    const ksrtl::TChannelResult accepted = listener.Accept(connection, waitMs);
    if (accepted.Ok()) {
      if (Serve(connection, block)) return;
    } else if (accepted.Status == ksrtl::TChannelStatus::Failed) {
      // Out of descriptors, say: wait for the next tick rather than spin.
      std::this_thread::sleep_until(nextTick);
    }
  }
}

}  // namespace

bool ResidentIdleExpired(double Now, double LastRequest, uint32_t IdleMinutes) noexcept {
  const double days = std::fabs(Now - LastRequest);
  // Beyond any real span (or no number at all): nothing to round.
  if (!(days < 1e6)) return true;
  const int64_t idleMs = std::llround(days * ksrtl::MSecsPerDay);
  return idleMs > static_cast<int64_t>(IdleMinutes) * 60000;
}

int32_t HandleResidentRequest(TResidentBlock& Block, const std::string* Payload,
                              const std::function<int32_t(const std::string&)>& Check) {
  std::unique_ptr<ksrtl::TNamedMutex> mutex;
  try {
    mutex = std::make_unique<ksrtl::TNamedMutex>(ResidentMutexName);
  } catch (const Exception&) {
    return -1;
  }
  // Held by anyone else (a client, another engine's request): refused, as the mutex that already exists.
  if (!mutex->Acquire(0)) return -1;
  struct TStamp {
    TResidentBlock& Block;
    ~TStamp() {
      ++Block.RequestCount;
      Block.LastRequest = ksrtl::Now();
    }
  } stamp{Block};
  if (Payload) return Check(*Payload);
  return Check(std::string(Block.CommandLine, strnlen(Block.CommandLine, sizeof Block.CommandLine)));
}

int32_t RunResident() {
  const TRef<TArguments> arguments = MakeRef<TArguments>(std::string());
  ksrtl::TLocalListener listener;
  const ksrtl::TChannelResult listening = listener.Listen(ResidentWindowClass, ResidentWindowTitle);
  if (listening.Status == ksrtl::TChannelStatus::InUse) {
    if (arguments->FindCmdLineSwitch("quit", true)) PostClose();
    return 0;
  }
  // Answering 0 would tell the host that an engine runs.
  if (!listening.Ok()) throw EInOutError("The resident engine cannot start: " + listening.Text);

  void* memory = SharedAllocMem(ResidentSharedMemName, sizeof(TResidentBlock), FileMapAllAccess);
  if (!memory) return 0;
  struct TRelease {
    void*& Memory;
    ~TRelease() { SharedFreeMem(Memory); }
  } release{memory};
  auto& block = *static_cast<TResidentBlock*>(memory);
  block.LastRequest = ksrtl::Now();
  block.IdleMinutes = ResidentIdleMinutes;
  // Last: whoever sees the process id sees a block that is set up.
  block.ProcessId = static_cast<uint32_t>(ksrtl::CurrentProcessId());

  MessageLoop(listener, block);
  // Clients meet no socket from here on; the block goes after it.
  listener.Close();
  return 0;
}
