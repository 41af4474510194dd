/*
 * Implements the in-memory mail, header and check instance that filter tests drive. TFakeMail
 * keeps header fields as name and value lists. GetHeader and GetAttachments wrap those lists in
 * fresh header, item and attachment objects that refer into the vectors, so a write through an
 * item is what GetSubject and GetFrom then read. TFakeInstance records each log call in Lines,
 * keeps global data in a map, and hands out its shared configuration and mail with a new reference
 * per call. TFilterTest builds App, Config, Mail and Instance in that order, each from the earlier
 * ones.
 */
#include "KSFakeCheck.h"

#include <utility>

#include "KSConfig.h"
#include "KSMailAdapters.h"
#include "KSMainArguments.h"
#include "KSMainInternals.h"
#include "KSStringsAdapters.h"
#include "KSText.h"

namespace kstest {

namespace {

// Refers into the mail's Fields vector, so an item stays usable only while that vector is not
// grown or shrunk.
class TFakeHeaderItem final : public THeaderItemStub {
 public:
  explicit TFakeHeaderItem(TFakeField& field) : FField(field) {}
  std::string GetName() override { return FField.Name; }
  std::string GetValue() override { return FField.Values.empty() ? std::string() : FField.Values[0]; }
  void SetValue(const std::string& Value) override {
    FField.Values.clear();
    // An empty value leaves the field with no values at all, which GetValue and FieldText both
    // read as an empty string.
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
  // at() throws std::out_of_range for an index outside the fields instead of reading past the
  // vector.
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

}  // namespace

TRef<IStringList> ListOf(const std::vector<std::string>& lines) {
  TRef<IStringList> list = NewStringListAdatper();
  for (const auto& line : lines) list->Add(line);
  return list;
}

std::vector<std::string> LinesOf(IStringList* list) {
  std::vector<std::string> lines;
  // A null list yields an empty vector, and the count is read again on each pass.
  for (int32_t i = 0; list && i < list->GetCount(); ++i) lines.push_back(list->GetStrings(i));
  return lines;
}

IHeader* TFakeMail::GetHeader() { return MakeRef<TFakeHeader>(Fields).Detach(); }

IMailAttachment* TFakeMail::GetAttachments(int32_t Index) {
  return MakeRef<TFakeAttachment>(AttachmentNames.at(Index)).Detach();
}

void TFakeMail::SetSubject(const std::string& Value) {
  ++SetSubjectCalls;
  // The first field named Subject in any case gets the single new value, so {"subject", {"a","b"}}
  // becomes {"subject", {"x"}}; with no such field, a field named exactly Subject is appended at
  // the end.
  for (auto& field : Fields)
    if (ksrtl::SameText(field.Name, "Subject")) {
      field.Values = {Value};
      return;
    }
  Fields.push_back({"Subject", {Value}});
}

std::string TFakeMail::ExtractEmailAddress(const std::string& S) {
  // Uses the first '<' and the last '>': "Ann <a@b>" gives "a@b", while a string without such a
  // pair in that order is only trimmed.
  const std::size_t open = S.find('<'), close = S.rfind('>');
  if (open != std::string::npos && close != std::string::npos && close > open)
    return S.substr(open + 1, close - open - 1);
  return ksrtl::Trim(S);
}

const TFakeField* TFakeMail::Field(const std::string& name) const {
  for (const auto& field : Fields)
    if (ksrtl::SameText(field.Name, name)) return &field;
  return nullptr;
}

std::string TFakeMail::FieldText(const std::string& name) const {
  const TFakeField* field = Field(name);
  std::string text;
  if (field)
    for (const auto& value : field->Values) text += (text.empty() ? "" : "; ") + value;
  return text;
}

std::ostream& operator<<(std::ostream& out, const TLogLine& line) {
  return out << "{" << line.Kind << ", " << line.Source << ", \"" << line.Text << "\"}";
}

void TFakeInstance::UseFile(const std::string& file) {
  FArguments = MakeRef<TArguments>("\"/x/KSFastStart\" \"" + file + "\"");
}

IArguments* TFakeInstance::GetArguments() {
  // Without an earlier UseFile this falls through to the base, which throws.
  if (!FArguments) return TVarnoKestraneInstanceStub::GetArguments();
  return TRef<IArguments>(FArguments).Detach();
}

void TFakeInstance::Log(IPlugin* Plugin, int32_t Kind, const std::string& Text) {
  Lines.push_back({Kind, Plugin ? Plugin->GetName() : std::string(), Text});
}

IStringList* TFakeInstance::NewStringList() { return NewStringListAdatper().Detach(); }

IMail* TFakeInstance::LoadMailFromMemory(const char* Text, int32_t Length) {
  return Text && Length > 0 ? LoadMailIntfFromMemory(Text, Length) : nullptr;
}

TFilterTest::TFilterTest()
    : App(MakeRef<TFolderApp>(Dir.string())),
      Config(TConfig::Create("VarnoKestrane.ini", App.Get())),
      Mail(MakeRef<TFakeMail>()),
      Instance(MakeRef<TFakeInstance>(Config, TRef<IMail>(Mail), Dir.string())) {}

int32_t TFakeInstance::QueryInterface(const TGUID& iid, void** obj) {
  // Only ICheckMailModel is answered here, and a null out-pointer or any other id goes to the
  // base; the AddRef counts the reference handed out through obj.
  if (!obj || !(iid == ICheckMailModel::IID)) return TVarnoKestraneInstanceStub::QueryInterface(iid, obj);
  *obj = static_cast<ICheckMailModel*>(this);
  AddRef();
  return S_OK;
}

TMail* TFakeInstance::GetMailModel() { return EngineMail(FMail.Get()); }

}  // namespace kstest
