#include "KSStopCleanup.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>

namespace ksrtl {
namespace {

enum TSlotState : int { Free, Filling, Entered };

struct TSlot {
  std::atomic<int> State{Free};
  int Folder = -1;
  char Name[256] = {};
};

// Plain storage the handler may read at any moment: nothing here is ever destroyed or moved.
TSlot Slots[32];

void RemoveAndStop(int signal) {
  for (TSlot& slot : Slots)
    if (slot.State.load() == Entered) ::unlinkat(slot.Folder, slot.Name, 0);
  // The handler reset itself on entry (SA_RESETHAND) and does not block its signal: this ends the process.
  ::raise(signal);
}

}  // namespace

void RemoveFilesOnStop() noexcept {
  static std::atomic<bool> installed{false};
  if (installed.exchange(true)) return;
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    struct sigaction current {};
    // A signal the program was started to ignore (nohup) stays ignored.
    if (::sigaction(signal, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = RemoveAndStop;
    ::sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND | SA_NODEFER;
    ::sigaction(signal, &action, nullptr);
  }
}

bool TStopFile::Enter(int folderHandle, const std::string& name) noexcept {
  Leave();
  if (name.empty() || name.size() >= sizeof(TSlot::Name)) return false;
  for (int i = 0; i < static_cast<int>(std::size(Slots)); ++i) {
    int expected = Free;
    if (!Slots[i].State.compare_exchange_strong(expected, Filling)) continue;
    Slots[i].Folder = folderHandle;
    std::memcpy(Slots[i].Name, name.c_str(), name.size() + 1);
    Slots[i].State.store(Entered);
    FSlot = i;
    return true;
  }
  return false;
}

void TStopFile::Leave() noexcept {
  if (FSlot < 0) return;
  Slots[FSlot].State.store(Free);
  FSlot = -1;
}

}  // namespace ksrtl
