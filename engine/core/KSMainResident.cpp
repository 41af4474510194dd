// Resident mode: the engine stays in the host's process and checks the command lines clients hand over,
// one check at a time on a thread of its own while the thread that called Run takes the connections. The
// lifetime lock of its channel stands for the window: while it is held, an engine runs.
#include "KSMainResident.h"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "KSClock.h"
#include "KSLocalChannel.h"
#include "KSMainInternals.h"
#include "KSNamedLock.h"
#include "KSProcess.h"
#include "KSText.h"
#include "SharedMMFMem.h"

namespace {

// "Post the close message": handed to the channel without waiting for the engine to take it up.
void PostClose(const std::string& channel) {
  ksrtl::TLocalConnection connection;
  if (connection.Connect(channel, std::string(), 1000).Ok()) connection.Send(WmClose, {}, 1000);
}

// The engine's names and the folder they stand for, as it was when the engine started.
struct TEngineFolder {
  std::string Path;
  TResidentNames Names;
};

// The folder was moved away (or removed) under the engine: its name now leads clients of whatever folder
// takes the old path, whose configuration the engine would not read. Such an engine serves nobody.
bool FolderMoved(const TEngineFolder& folder) {
  try {
    return ksrtl::GetProductDir() != folder.Path;
  } catch (const Exception&) {
    return true;
  }
}

std::string HandOverNote(pid_t client, bool fromBlock) {
  return "Handed over to the resident engine (process " + ksrtl::IntToStr(ksrtl::CurrentProcessId()) + ") by process " +
         ksrtl::IntToStr(client) + (fromBlock ? " through the shared block." : ".");
}

// The checks run one at a time on a thread of their own, while the loop goes on taking connections: a
// request that comes while the request lock is held is refused at once, and its client checks the file
// itself rather than waiting in the queue. The block is read and stamped under the worker's lock.
class TCheckWorker {
 public:
  explicit TCheckWorker(TResidentBlock& block) : FBlock(block), FThread([this] { Work(); }) {}
  ~TCheckWorker() {
    {
      std::lock_guard<std::mutex> guard(FLock);
      FStop = true;
    }
    FWake.notify_all();
    FThread.join();
  }
  TCheckWorker(const TCheckWorker&) = delete;
  TCheckWorker& operator=(const TCheckWorker&) = delete;

  // Hands the check over with the request lock, which the loop has just taken and the check lets go.
  void Start(ksrtl::TLocalConnection connection, std::string commandLine, std::string note,
             ksrtl::TNamedMutex& requestLock) {
    {
      std::lock_guard<std::mutex> guard(FLock);
      FJob = std::make_unique<TJob>(TJob{std::move(connection), std::move(commandLine), std::move(note), &requestLock});
    }
    FWake.notify_all();
  }
  // A check is handed over or running. The loop asks before it takes the request lock, which this
  // process holds for the whole check through the one object it keeps.
  bool Busy() {
    std::lock_guard<std::mutex> guard(FLock);
    return FJob || FRunning;
  }
  bool IdleExpired() {
    std::lock_guard<std::mutex> guard(FLock);
    return !FJob && !FRunning && ResidentIdleExpired(ksrtl::Now(), FBlock.LastRequest, FBlock.IdleMinutes);
  }

 private:
  struct TJob {
    ksrtl::TLocalConnection Connection;
    std::string CommandLine;
    std::string Note;
    ksrtl::TNamedMutex* RequestLock;
  };

  void Work() {
    for (;;) {
      std::unique_ptr<TJob> job;
      {
        std::unique_lock<std::mutex> guard(FLock);
        FWake.wait(guard, [this] { return FStop || FJob; });
        if (!FJob) break;
        job = std::move(FJob);
        FRunning = true;
      }
      const int32_t answer = RunKeptOnce(FKept, job->CommandLine, job->Note);
      // Let go before the loop may see the worker free and take the lock again.
      job->RequestLock->Release();
      {
        std::lock_guard<std::mutex> guard(FLock);
        ++FBlock.RequestCount;
        FBlock.LastRequest = ksrtl::Now();
        FRunning = false;
      }
      // A client that went away only loses its answer.
      job->Connection.SendAnswer(answer, 1000);
    }
    // Ends on the thread its checks ran on.
    FKept.Reset();
  }

  TResidentBlock& FBlock;
  std::mutex FLock;
  std::condition_variable FWake;
  std::unique_ptr<TJob> FJob;
  // The application object of the last check, on this thread only.
  TRef<IVarnoKestraneApp> FKept;
  bool FRunning = false;
  bool FStop = false;
  std::thread FThread;
};

// The request lock, opened once for the engine's life (its runtime folder checked and its lock file
// opened then, not at every request); none while it cannot be opened, and a request is refused.
ksrtl::TNamedMutex* RequestLock(std::unique_ptr<ksrtl::TNamedMutex>& kept, const std::string& name) {
  if (!kept) {
    try {
      kept = std::make_unique<ksrtl::TNamedMutex>(name);
    } catch (const Exception&) {
      kept.reset();
    }
  }
  return kept.get();
}

// One connection, one message; true when the engine is to quit.
bool Serve(ksrtl::TLocalConnection& connection, TResidentBlock& block, TCheckWorker& worker,
           const TEngineFolder& folder, std::unique_ptr<ksrtl::TNamedMutex>& keptLock) {
  ksrtl::TChannelMessage message;
  if (!connection.Receive(message, ResidentReceiveTimeoutMs).Ok()) return false;
  int32_t answer = 0;
  if (message.Message == WmResidentRequest) {
    // Its client checks the file itself when it gives up waiting: once is enough.
    if (connection.PeerHasClosed()) return false;
    // Refused, so its client checks the file itself, and the engine goes.
    if (FolderMoved(folder)) {
      connection.SendAnswer(-1, 1000);
      return true;
    }
    const bool fromBlock = message.Payload.empty();
    // Held by a running check, a client or another engine: busy, answered at once.
    ksrtl::TNamedMutex* requestLock = worker.Busy() ? nullptr : RequestLock(keptLock, folder.Names.Mutex);
    if (!requestLock || !requestLock->Acquire(0)) {
      answer = -1;
    } else {
      std::string commandLine =
          fromBlock ? std::string(block.CommandLine, strnlen(block.CommandLine, sizeof block.CommandLine))
                    : std::move(message.Payload);
      std::string note = HandOverNote(connection.GetPeerProcessId(), fromBlock);
      worker.Start(std::move(connection), std::move(commandLine), std::move(note), *requestLock);
      return false;
    }
  }
  connection.SendAnswer(answer, 1000);
  return message.Message == WmClose;
}

void MessageLoop(ksrtl::TLocalListener& listener, TResidentBlock& block, const TEngineFolder& folder) {
  // Declared after the block it stamps and ended first: a check still running when the loop ends (a
  // quit) is finished and answered before the engine goes, and before the lock it holds.
  std::unique_ptr<ksrtl::TNamedMutex> requestLock;
  TCheckWorker worker(block);
  auto nextTick = ksrtl::SteadyNow() + std::chrono::seconds(1);
  for (;;) {
    const auto now = ksrtl::SteadyNow();
    if (now >= nextTick) {
      // Ticks missed come as one; a running check is no idle time.
      nextTick = now + std::chrono::seconds(1);
      if (worker.IdleExpired()) return;
      continue;
    }
    const int64_t waitMs = std::chrono::ceil<std::chrono::milliseconds>(nextTick - now).count();
    ksrtl::TLocalConnection connection;
    const ksrtl::TChannelResult accepted = listener.Accept(connection, waitMs);
    if (accepted.Ok()) {
      if (Serve(connection, block, worker, folder, requestLock)) return;
    } else if (accepted.Status == ksrtl::TChannelStatus::Failed) {
      // Out of descriptors, say: wait for the next tick rather than spin.
      ksrtl::SleepUntil(nextTick);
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

int32_t HandleResidentRequest(TResidentBlock& Block, const std::string& MutexName, const std::string* Payload,
                              const std::function<int32_t(const std::string&)>& Check) {
  std::unique_ptr<ksrtl::TNamedMutex> mutex;
  try {
    mutex = std::make_unique<ksrtl::TNamedMutex>(MutexName);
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

int32_t RunResident(TArguments& Arguments) {
  const std::string productDir = ksrtl::GetProductDir();
  const TEngineFolder folder{productDir, TResidentNames(productDir)};
  ksrtl::TLocalListener listener;
  const ksrtl::TChannelResult listening = listener.Listen(folder.Names.Channel, ResidentWindowTitle);
  if (listening.Status == ksrtl::TChannelStatus::InUse) {
    if (Arguments.FindCmdLineSwitch("quit", true)) PostClose(folder.Names.Channel);
    return 0;
  }
  // Answering 0 would tell the host that an engine runs.
  if (!listening.Ok()) throw EInOutError("The resident engine cannot start: " + listening.Text);

  void* memory = SharedAllocMem(folder.Names.SharedMem, sizeof(TResidentBlock), FileMapAllAccess);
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

  MessageLoop(listener, block, folder);
  // Clients meet no socket from here on; the block goes after it.
  listener.Close();
  return 0;
}
