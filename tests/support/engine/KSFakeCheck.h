// A check as a built-in filter sees it: a mail made of header fields and attachment names, a real
// configuration in a scratch folder, and the log lines and per-check data the filter leaves.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "KSInterfaceStubs.h"
#include "KSInternals.h"
#include "KSIntf.h"
#include "KSTestSupport.h"

namespace kstest {

TRef<IStringList> ListOf(const std::vector<std::string>& lines);
std::vector<std::string> LinesOf(IStringList* list);

// An application object for tests that only need an engine folder (configuration files and the like).
class TFolderApp : public TInterfaced<IVarnoKestraneApp> {
 public:
  explicit TFolderApp(std::string folder) : FFolder(std::move(folder)) {}
  // Checks running at once, as a nested check sees them.
  int32_t InstanceCount = 0;

  IConfig* GetConfig() override { return nullptr; }
  int32_t GetInstanceCount() override { return InstanceCount; }
  IVarnoKestraneInstance* GetInstances(int32_t) override { return nullptr; }
  std::string GetVarnoKestranePath() override { return FFolder; }
  IPluginList* GetPlugins() override { return nullptr; }
  int32_t RunInstance(const std::string&) override { return 0; }

 private:
  std::string FFolder;
};

struct TFakeField {
  std::string Name;
  std::vector<std::string> Values;
};

// Subject and From read the first field of their name with its values joined by "; ", as the mail
// object reads them (no decoding: the fake's texts are plain).
class TFakeMail final : public TMailStub {
 public:
  std::vector<TFakeField> Fields;
  std::vector<std::string> AttachmentNames;
  int32_t SetSubjectCalls = 0;

  IHeader* GetHeader() override;
  int32_t GetAttachmentCount() override { return static_cast<int32_t>(AttachmentNames.size()); }
  IMailAttachment* GetAttachments(int32_t Index) override;
  std::string GetSubject() override { return FieldText("Subject"); }
  void SetSubject(const std::string& Value) override;
  std::string GetFrom() override { return FieldText("From"); }
  std::string ExtractEmailAddress(const std::string& S) override;

  const TFakeField* Field(const std::string& name) const;

 private:
  std::string FieldText(const std::string& name) const;
};

struct TLogLine {
  int32_t Kind;
  std::string Source;  // the plug-in's name
  std::string Text;
  bool operator==(const TLogLine&) const = default;
};

std::ostream& operator<<(std::ostream& out, const TLogLine& line);

// The check instance: its configuration, mail and folder as given, its kind in FileType, the check's
// file when UseFile named one; log lines and per-check data are kept for the test to read.
class TFakeInstance final : public TVarnoKestraneInstanceStub, public ICheckMailModel {
 public:
  TFakeInstance(TRef<IConfig> config, TRef<IMail> mail, std::string folder)
      : FConfig(std::move(config)), FMail(std::move(mail)), FFolder(std::move(folder)) {}

  // The check's arguments name file, as the host server's call does.
  void UseFile(const std::string& file);

  TVarnoMailFileType FileType = ftInMail;
  // What GetApp answers; none unless a test sets it.
  TRef<IVarnoKestraneApp> App;
  std::vector<TLogLine> Lines;
  std::map<std::string, std::string> GlobalData;
  int32_t MailRequests = 0;

  // It offers the model of an engine's mail as the engine's check does.
  int32_t QueryInterface(const TGUID& iid, void** obj) override;
  int32_t AddRef() override { return TVarnoKestraneInstanceStub::AddRef(); }
  int32_t Release() override { return TVarnoKestraneInstanceStub::Release(); }
  TMail* GetMailModel() override;

  IArguments* GetArguments() override;
  IConfig* GetConfig() override { return TRef<IConfig>(FConfig).Detach(); }
  TVarnoMailType GetMailType() override { return FileType == ftOutMail ? mtOutMail : mtInMail; }
  TVarnoMailFileType GetFileType() override { return FileType; }
  IMail* GetMail() override {
    ++MailRequests;
    return TRef<IMail>(FMail).Detach();
  }
  std::string GetVarnoKestranePath() override { return FFolder; }
  IVarnoKestraneApp* GetApp() override { return TRef<IVarnoKestraneApp>(App).Detach(); }
  void Log(IPlugin* Plugin, int32_t Kind, const std::string& Text) override;
  void LogError(IPlugin* Plugin, const std::string& Text) override { Log(Plugin, 0, Text); }
  void LogWarn(IPlugin* Plugin, const std::string& Text) override { Log(Plugin, 1, Text); }
  void LogExtra(IPlugin* Plugin, const std::string& Text) override { Log(Plugin, 2, Text); }
  void LogOK(IPlugin* Plugin, const std::string& Text) override { Log(Plugin, 3, Text); }
  void LogDebug(IPlugin* Plugin, const std::string& Text) override { Log(Plugin, 4, Text); }
  void VirusReason(IPlugin* Plugin, const std::string& Text) override {
    LogWarn(Plugin, Text);
    SetGlobalData("VirusReason", Text);
  }
  IStringList* NewStringList() override;
  // A real mail parsed from the bytes, as the engine's check makes one.
  IMail* LoadMailFromMemory(const char* Text, int32_t Length) override;
  void SetGlobalData(const std::string& Name, const std::string& Value) override { GlobalData[Name] = Value; }
  std::string GetGlobalData(const std::string& Name) override { return GlobalData[Name]; }

 private:
  TRef<IConfig> FConfig;
  TRef<IMail> FMail;
  std::string FFolder;
  TRef<IArguments> FArguments;
};

// A scratch engine folder with its configuration, one fake mail and one check over both.
class TFilterTest : public TScratchTest {
 protected:
  TFilterTest();

  void WriteClf(const std::string& text) const { WriteFile(Dir / "VarnoKestrane.clf", text); }

  TRef<TFolderApp> App;
  TRef<IConfig> Config;
  TRef<TFakeMail> Mail;
  TRef<TFakeInstance> Instance;
};

}  // namespace kstest
