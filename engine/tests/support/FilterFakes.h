// A check as a built-in filter sees it: a mail made of header fields and attachment names, a real
// configuration in a scratch folder, and the log lines and per-check data the filter leaves.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "FolderApp.h"
#include "InterfaceStubs.h"
#include "KSConfig.h"
#include "KSStringsAdapters.h"
#include "KSText.h"
#include "ScratchTest.h"

namespace enginetest {

inline TRef<IStringList> ListOf(const std::vector<std::string>& lines) {
  TRef<IStringList> list = NewStringListAdatper();
  for (const auto& line : lines) list->Add(line);
  return list;
}

inline std::vector<std::string> LinesOf(IStringList* list) {
  std::vector<std::string> lines;
  for (int32_t i = 0; list && i < list->GetCount(); ++i) lines.push_back(list->GetStrings(i));
  return lines;
}

struct TFakeField {
  std::string Name;
  std::vector<std::string> Values;
};

class TFakeHeaderItem final : public THeaderItemStub {
 public:
  explicit TFakeHeaderItem(TFakeField& field) : FField(field) {}
  std::string GetName() override { return FField.Name; }
  std::string GetValue() override { return FField.Values.empty() ? std::string() : FField.Values[0]; }
  void SetValue(const std::string& Value) override {
    FField.Values.clear();
    if (!Value.empty()) FField.Values.push_back(Value);
  }
  IStringList* GetValues() override { return ListOf(FField.Values).Detach(); }
  void SetValues(IStringList* Values) override { FField.Values = LinesOf(Values); }

 private:
  TFakeField& FField;
};

class TFakeHeader final : public THeaderStub {
 public:
  explicit TFakeHeader(std::vector<TFakeField>& fields) : FFields(fields) {}
  int32_t GetCount() override { return static_cast<int32_t>(FFields.size()); }
  IHeaderItem* GetItems(int32_t Index) override { return MakeRef<TFakeHeaderItem>(FFields.at(Index)).Detach(); }
  IHeaderItem* GetHeader(const std::string& Name) override {
    for (auto& field : FFields)
      if (ksrtl::SameText(field.Name, Name)) return MakeRef<TFakeHeaderItem>(field).Detach();
    return nullptr;
  }

 private:
  std::vector<TFakeField>& FFields;
};

class TFakeAttachment final : public TMailAttachmentStub {
 public:
  explicit TFakeAttachment(std::string name) : FName(std::move(name)) {}
  std::string GetFileName() override { return FName; }

 private:
  std::string FName;
};

// Subject and From read the first field of their name with its values joined by "; ", as the mail
// object reads them (no decoding: the fake's texts are plain).
class TFakeMail final : public TMailStub {
 public:
  std::vector<TFakeField> Fields;
  std::vector<std::string> AttachmentNames;
  int32_t SetSubjectCalls = 0;

  IHeader* GetHeader() override { return MakeRef<TFakeHeader>(Fields).Detach(); }
  int32_t GetAttachmentCount() override { return static_cast<int32_t>(AttachmentNames.size()); }
  IMailAttachment* GetAttachments(int32_t Index) override {
    return MakeRef<TFakeAttachment>(AttachmentNames.at(Index)).Detach();
  }
  std::string GetSubject() override { return FieldText("Subject"); }
  void SetSubject(const std::string& Value) override {
    ++SetSubjectCalls;
    for (auto& field : Fields)
      if (ksrtl::SameText(field.Name, "Subject")) {
        field.Values = {Value};
        return;
      }
    Fields.push_back({"Subject", {Value}});
  }
  std::string GetFrom() override { return FieldText("From"); }
  std::string ExtractEmailAddress(const std::string& S) override {
    const std::size_t open = S.find('<'), close = S.rfind('>');
    if (open != std::string::npos && close != std::string::npos && close > open)
      return S.substr(open + 1, close - open - 1);
    return ksrtl::Trim(S);
  }

  const TFakeField* Field(const std::string& name) const {
    for (const auto& field : Fields)
      if (ksrtl::SameText(field.Name, name)) return &field;
    return nullptr;
  }

 private:
  std::string FieldText(const std::string& name) const {
    const TFakeField* field = Field(name);
    std::string text;
    if (field)
      for (const auto& value : field->Values) text += (text.empty() ? "" : "; ") + value;
    return text;
  }
};

struct TLogLine {
  int32_t Kind;
  std::string Source;
  std::string Text;
  bool operator==(const TLogLine&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const TLogLine& line) {
  return out << "{" << line.Kind << ", " << line.Source << ", \"" << line.Text << "\"}";
}

class TFakeInstance final : public TVarnoKestraneInstanceStub {
 public:
  TFakeInstance(TRef<IConfig> config, TRef<IMail> mail, std::string folder)
      : FConfig(std::move(config)), FMail(std::move(mail)), FFolder(std::move(folder)) {}

  TVarnoMailFileType FileType = ftInMail;
  std::vector<TLogLine> Lines;
  std::map<std::string, std::string> GlobalData;
  int32_t MailRequests = 0;

  IConfig* GetConfig() override { return TRef<IConfig>(FConfig).Detach(); }
  TVarnoMailFileType GetFileType() override { return FileType; }
  IMail* GetMail() override {
    ++MailRequests;
    return TRef<IMail>(FMail).Detach();
  }
  std::string GetVarnoKestranePath() override { return FFolder; }
  void Log(IPlugin* Plugin, int32_t Kind, const std::string& Text) override {
    Lines.push_back({Kind, Plugin ? Plugin->GetName() : std::string(), Text});
  }
  void LogError(IPlugin* Plugin, const std::string& Text) override { Log(Plugin, 0, Text); }
  void LogWarn(IPlugin* Plugin, const std::string& Text) override { Log(Plugin, 1, Text); }
  void LogExtra(IPlugin* Plugin, const std::string& Text) override { Log(Plugin, 2, Text); }
  void LogOK(IPlugin* Plugin, const std::string& Text) override { Log(Plugin, 3, Text); }
  void LogDebug(IPlugin* Plugin, const std::string& Text) override { Log(Plugin, 4, Text); }
  void VirusReason(IPlugin* Plugin, const std::string& Text) override {
    LogWarn(Plugin, Text);
    SetGlobalData("VirusReason", Text);
  }
  IStringList* NewStringList() override { return NewStringListAdatper().Detach(); }
  void SetGlobalData(const std::string& Name, const std::string& Value) override { GlobalData[Name] = Value; }
  std::string GetGlobalData(const std::string& Name) override { return GlobalData[Name]; }

 private:
  TRef<IConfig> FConfig;
  TRef<IMail> FMail;
  std::string FFolder;
};

// A scratch engine folder with its configuration, one fake mail and one check over both.
class TFilterTest : public TScratchTest {
 protected:
  void SetUp() override {
    TScratchTest::SetUp();
    App = MakeRef<TFolderApp>(Dir.string());
    Config = TConfig::Create("VarnoKestrane.ini", App.Get());
    Mail = MakeRef<TFakeMail>();
    Instance = MakeRef<TFakeInstance>(Config, TRef<IMail>(Mail), Dir.string());
  }

  void WriteClf(const std::string& text) const { Write(Dir / "VarnoKestrane.clf", text); }

  TRef<TFolderApp> App;
  TRef<IConfig> Config;
  TRef<TFakeMail> Mail;
  TRef<TFakeInstance> Instance;
};

}  // namespace enginetest
