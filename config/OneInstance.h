// The program runs once: a starting program asks the running instance (under a named lock, through a
// local channel in the private runtime folder) whether it owns the identifier, hands its command line over
// and ends; the running instance comes to the front.
#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ksrtl {
class TLocalListener;
}
class QSocketNotifier;

// The identifier of the configuration program's instance.
inline constexpr const char* ConfigInstanceId = "Quillmoor\\Varno Server\\VarnoKestrane";

// The window messages the channel carries: a frame's number is the message, its payload [u32 wParam]
// [u32 lParam, or a record's dwData] and then a record's bytes (so cbData is the payload's size less 8).
inline constexpr uint32_t OneInstanceProbeMessage = 0xC000;  // the registered message; lParam = sender's pid
inline constexpr uint32_t WM_COPYDATA_MESSAGE = 0x004A;
inline constexpr uint32_t WM_USER_MESSAGE = 0x0400;

// The byte-exact records. Identifier (dwData 1): 256 bytes, [length n][n bytes][rest not significant].
std::string EncodeIdRecord(const std::string& id);
// The identifier, or none when the record is shorter than its length says.
std::optional<std::string> DecodeIdRecord(const std::string& record);
// Parameters (dwData 2): u32 N, then each string zero-terminated, then one more zero byte.
std::string EncodeParamsRecord(const std::vector<std::string>& params);
// Reads at most N strings within the record, stopping at the first empty one; never past the record.
std::vector<std::string> DecodeParamsRecord(const std::string& record);

// True when the program may run: no running instance accepted Id. False also when the lock was not
// obtained within 5 seconds. OwnChannel is the caller's own channel to skip (empty: none).
bool CheckInstance(const std::string& Id, const std::string& OwnChannel = std::string());

class TOneInstance : public QObject {
 public:
  using TAllowEvent = std::function<void(TOneInstance& sender, bool& allow)>;
  using TParamsEvent = std::function<void(TOneInstance& sender, const std::vector<std::string>& args)>;

  explicit TOneInstance(QObject* owner);
  ~TOneInstance() override;

  bool GetActive() const { return FActive; }
  void SetActive(bool value) { FActive = value; }
  bool GetAutoCheck() const { return FAutoCheck; }
  void SetAutoCheck(bool value) { FAutoCheck = value; }
  bool GetAutoActivateApp() const { return FAutoActivateApp; }
  void SetAutoActivateApp(bool value) { FAutoActivateApp = value; }
  const std::string& GetId() const { return FId; }
  // Cut to 255 characters.
  void SetId(const std::string& value) { FId = value.substr(0, 255); }
  void SetOnAllow(TAllowEvent handler) { FOnAllow = std::move(handler); }
  void SetOnGetParams(TParamsEvent handler) { FOnGetParams = std::move(handler); }
  std::string GetChannel() const;

  // The hidden window's procedure: the answer to one message.
  virtual int32_t WndProc(uint32_t message, uint32_t wParam, uint32_t lParam, const std::string& data);
  virtual bool Check();
  virtual void ActivateApplication();
  // Runs Check when AutoCheck is set (the form's loading in the original).
  void Loaded();

 protected:
  virtual bool DoAllow();
  virtual void DoGetParams(const std::vector<std::string>& args);

 private:
  bool FActive = true;
  bool FAutoCheck = true;
  bool FAutoActivateApp = true;
  std::string FId;
  TAllowEvent FOnAllow;
  TParamsEvent FOnGetParams;
  std::vector<std::string> FParams;
  void Serve();

  std::string FChannel;
  std::unique_ptr<ksrtl::TLocalListener> FListener;
  QSocketNotifier* FNotifier = nullptr;
};

// No system setting to act on here.
inline bool IsAnimationEnabled() { return false; }
inline void SetAnimation(bool) {}
