/*
 * Lets an already running instance of the program take over later starts through local channels.
 * Each instance listens on a channel named with a shared prefix. A newcomer's CheckInstance,
 * holding a named mutex, sends each other channel a probe, then an id record, then its own command
 * line. On the running side, Serve reads messages from the event loop, and WndProc answers 2 to a
 * probe from another process and 2 to a matching id when DoAllow returns false. The parameters are
 * then handed on through a queued call to DoGetParams. Check quits the newcomer when a peer
 * claimed it, and Loaded runs Check only when FAutoCheck is set.
 */
#include "OneInstance.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QWidget>

#include "KSFiles.h"
#include "KSLocalChannel.h"
#include "KSMain.h"
#include "KSNamedLock.h"
#include "KSProcess.h"

namespace {

const char* const LockName = "OrbelOneInstanceAppCommunication Message Identifier";
const char* const ChannelPrefix = "TPUtilWindow-";
// This limit applies to each connect, send and wait for an answer.
constexpr int ChannelTimeoutMs = 5000;

// Writes the low byte first. For example, 0x01020304 becomes the bytes 04 03 02 01.
void PutU32(std::string& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

uint32_t GetU32(const std::string& in, size_t at) {
  uint32_t value = 0;
  // Rebuilds the value from the highest byte down. The caller must provide four bytes from
  // position at.
  for (size_t i = 4; i-- > 0;) value = (value << 8) | static_cast<unsigned char>(in[at + i]);
  return value;
}

// The payload is wParam, then lParam, then the data. Serve splits it again at byte 8.
std::string MessagePayload(uint32_t wParam, uint32_t lParam, const std::string& data) {
  std::string payload;
  PutU32(payload, wParam);
  PutU32(payload, lParam);
  return payload + data;
}

// One message to the peer and its answer; 0 when the peer does not answer within the limit.
int32_t SendMessage(ksrtl::TLocalConnection& peer, uint32_t message, uint32_t lParam, const std::string& data) {
  // Stays 0 when either the send or the wait for the answer fails.
  int32_t answer = 0;
  if (!peer.Send(message, MessagePayload(0, lParam, data), ChannelTimeoutMs).Ok() ||
      !peer.ReceiveAnswer(answer, ChannelTimeoutMs).Ok())
    return 0;
  return answer;
}

// The process's own command line as the newcomer hands it over: the program file first.
std::vector<std::string> OwnCommandLine() {
  std::vector<std::string> args;
  TRef<IArguments> arguments = NewArguments(std::string());
  args.reserve(static_cast<size_t>(arguments->GetArgumentCount()));
  for (int32_t i = 0; i < arguments->GetArgumentCount(); ++i) args.push_back(arguments->GetArguments(i));
  return args;
}

}  // namespace

// The record is always 256 bytes: a length byte followed by up to 255 id bytes, padded with zeros.
// For example, "abc" becomes 3, 'a', 'b', 'c' and 252 zero bytes.
std::string EncodeIdRecord(const std::string& id) {
  const std::string cut = id.substr(0, 255);
  std::string record(256, '\0');
  record[0] = static_cast<char>(cut.size());
  record.replace(1, cut.size(), cut);
  return record;
}

std::optional<std::string> DecodeIdRecord(const std::string& record) {
  if (record.empty()) return std::nullopt;
  const size_t n = static_cast<unsigned char>(record[0]);
  // A record shorter than its length byte claims gives no id. Bytes after the id are ignored.
  if (1 + n > record.size()) return std::nullopt;
  return record.substr(1, n);
}

// The record holds the count, then each parameter cut at its first NUL and ended by a NUL, then
// one more NUL. For example, {"a","bc"} gives 02 00 00 00 'a' 00 'b' 'c' 00 00.
std::string EncodeParamsRecord(const std::vector<std::string>& params) {
  std::string record;
  PutU32(record, static_cast<uint32_t>(params.size()));
  for (const std::string& p : params) {
    record += p.substr(0, p.find('\0'));
    record.push_back('\0');
  }
  record.push_back('\0');
  return record;
}

std::vector<std::string> DecodeParamsRecord(const std::string& record) {
  std::vector<std::string> params;
  if (record.size() < 4) return params;
  const uint32_t n = GetU32(record, 0);
  size_t at = 4;
  // N bounds the count only; the strings are read within the record, never past it.
  while (params.size() < n && at < record.size()) {
    const size_t end = record.find('\0', at);
    // An empty string stops the reading, so parameters that follow an empty one are not returned.
    if (end == std::string::npos || end == at) break;
    params.push_back(record.substr(at, end - at));
    at = end + 1;
  }
  return params;
}

bool CheckInstance(const std::string& Id, const std::string& OwnChannel) {
  ksrtl::TNamedMutex lock(LockName);
  // Not getting the lock within 5000 ms returns false, which Check treats like a peer having taken
  // over.
  if (!lock.Acquire(5000)) return false;
  bool found = false;
  const uint32_t pid = static_cast<uint32_t>(ksrtl::CurrentProcessId());
  for (const std::string& channel : ksrtl::ListLocalChannels(ChannelPrefix)) {
    if (channel == OwnChannel) continue;
    ksrtl::TLocalConnection peer;
    if (!peer.Connect(channel, std::string(), ChannelTimeoutMs).Ok()) continue;
    // The newcomer's process id goes along, so a channel of this same process answers 0 and is
    // passed over.
    if (SendMessage(peer, OneInstanceProbeMessage, pid, std::string()) != 2) continue;
    if (SendMessage(peer, WM_COPYDATA_MESSAGE, 1, EncodeIdRecord(Id)) != 2) continue;
    found = true;
    // Only the first peer that answers 2 to both the probe and the id gets the command line. Its
    // answer is not used.
    SendMessage(peer, WM_COPYDATA_MESSAGE, 2, EncodeParamsRecord(OwnCommandLine()));
    break;
  }
  return !found;
}

TOneInstance::TOneInstance(QObject* owner) : QObject(owner), FListener(std::make_unique<ksrtl::TLocalListener>()) {
  // The id is cut to the 255 bytes an id record can carry, so it compares equal to what a newcomer
  // sends.
  FId = QApplication::applicationName().toStdString().substr(0, 255);
  // What earlier instances that were killed left; this one's own files go when it ends.
  ksrtl::RemoveEndedProcessChannels(ChannelPrefix);
  const ksrtl::TChannelResult listening = FListener->ListenAsProcess(ChannelPrefix);
  FChannel = FListener->GetName();
  if (!listening.Ok())
    throw EInOutError("Cannot answer later starts (" + std::string(ksrtl::ChannelStatusName(listening.Status)) + "). " +
                      listening.Text);
  // The notifier calls Serve from the event loop whenever the listener has a connection waiting.
  FNotifier = new QSocketNotifier(FListener->GetHandle(), QSocketNotifier::Read, this);
  connect(FNotifier, &QSocketNotifier::activated, this, [this] { Serve(); });
}

// Once FActive is false, WndProc answers 0 to every message.
TOneInstance::~TOneInstance() { FActive = false; }

std::string TOneInstance::GetChannel() const { return FChannel; }

// Answers every newcomer waiting now, one message after another, from the event loop.
void TOneInstance::Serve() {
  try {
    ksrtl::TLocalConnection peer;
    // A wait of 0 accepts only connections already waiting. Each one is read until a receive fails
    // or runs out of time, or an answer cannot be sent.
    while (FListener->Accept(peer, 0).Ok()) {
      ksrtl::TChannelMessage message;
      while (peer.Receive(message, ChannelTimeoutMs).Ok()) {
        const std::string& p = message.Payload;
        // A payload shorter than its two 32-bit words is answered 0 without being handled.
        const int32_t answer = p.size() < 8 ? 0 : WndProc(message.Message, GetU32(p, 0), GetU32(p, 4), p.substr(8));
        if (!peer.SendAnswer(answer, ChannelTimeoutMs).Ok()) break;
      }
    }
  } catch (...) {
    // A newcomer's failure never reaches the running program.
  }
}

int32_t TOneInstance::WndProc(uint32_t message, uint32_t, uint32_t lParam, const std::string& data) {
  if (!FActive) return 0;
  if (message == OneInstanceProbeMessage) return lParam != static_cast<uint32_t>(ksrtl::CurrentProcessId()) ? 2 : 0;
  if (message == WM_COPYDATA_MESSAGE) {
    try {
      if (lParam == 1) {
        const std::optional<std::string> id = DecodeIdRecord(data);
        // 2 tells the newcomer that this instance takes its place. It is answered only when the
        // ids match and DoAllow returns false.
        return id && *id == FId && !DoAllow() ? 2 : 0;
      }
      if (lParam == 2) {
        // The call is queued, so DoGetParams runs after the answer has been sent and not while the
        // newcomer waits for it.
        FParams = DecodeParamsRecord(data);
        QMetaObject::invokeMethod(
            this, [this] { WndProc(WM_USER_MESSAGE + 1, 0, 0, std::string()); }, Qt::QueuedConnection);
      }
    } catch (...) {
      // Swallowed, as the window procedure's errors are.
    }
    return 0;
  }
  if (message == WM_USER_MESSAGE + 1) {
    // The stored parameters are moved out and cleared, so each record is handed on once.
    std::vector<std::string> params = std::move(FParams);
    FParams.clear();
    DoGetParams(params);
  }
  return 0;
}

bool TOneInstance::DoAllow() {
  // Without an FOnAllow handler, this stays false, so every matching id is answered 2.
  bool allow = false;
  if (FOnAllow) FOnAllow(*this, allow);
  return allow;
}

void TOneInstance::DoGetParams(const std::vector<std::string>& args) {
  // The windows are brought forward before the handler receives the arguments.
  if (FAutoActivateApp) ActivateApplication();
  if (FOnGetParams) FOnGetParams(*this, args);
}

bool TOneInstance::Check() {
  if (CheckInstance(FId, GetChannel())) return true;
  QApplication::quit();
  return false;
}

void TOneInstance::ActivateApplication() {
  for (QWidget* window : QApplication::topLevelWidgets()) {
    // A hidden window that is not minimized is left alone.
    if (!window->isVisible() && !window->isMinimized()) continue;
    if (window->isMinimized()) window->showNormal();
    window->raise();
    window->activateWindow();
  }
  // A modal dialog takes the input: it comes last, so that it stands in front of the window it blocks.
  if (QWidget* modal = QApplication::activeModalWidget()) {
    modal->raise();
    modal->activateWindow();
  }
}

void TOneInstance::Loaded() {
  if (FAutoCheck) Check();
}
