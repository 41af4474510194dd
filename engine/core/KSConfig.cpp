/*
 * Implements the configuration-file object behind both config interfaces by wrapping an in-memory
 * ini file, whose path is resolved against the app's folder or, without an app, the product
 * folder. Reads pass straight through to the ini. Changes set a modified mark, and Save writes to
 * disk only while that mark is set. DeleteFile and DiscardChanges clear the mark, and so does a
 * completed save. The destructor saves, and any save failure goes to a process-wide hook guarded
 * by a mutex.
 */
#include "KSConfig.h"

#include <mutex>

#include "KSFiles.h"
#include "KSStringsAdapters.h"

namespace {

// Guards the hook's assignment and its copy; the hook itself is called outside the lock, so a hook
// that sets a new hook does not deadlock.
std::mutex HookLock;
TConfigSaveErrorHook& SaveErrorHook() {
  static TConfigSaveErrorHook hook;
  return hook;
}

// Called only from the destructor's catch handler; nothing may escape, since it runs during
// destruction.
void ReportSaveError(const std::string& fileName) noexcept {
  try {
    std::string className, message;
    CurrentExceptionInfo(className, message);
    // A copy taken under the lock keeps the hook alive even if another thread replaces it during
    // the call.
    TConfigSaveErrorHook hook;
    {
      std::lock_guard<std::mutex> lock(HookLock);
      hook = SaveErrorHook();
    }
    if (hook) hook(fileName, className, message);
  } catch (...) {
    // The report is best effort: a release must not throw.
  }
}

// Throws before any change, so a null list leaves the file and its mark untouched.
void RequireList(IStringList* list, const char* operation) {
  if (!list) throw Exception(std::string(operation) + ": no string list given");
}

}  // namespace

void SetConfigSaveErrorHook(TConfigSaveErrorHook hook) {
  std::lock_guard<std::mutex> lock(HookLock);
  SaveErrorHook() = std::move(hook);
}

std::string ResolveConfigFileName(const std::string& fileName, const std::string& folder) {
  // Empty names and names holding ':', as "C:\a.ini", are returned as given; other names are
  // resolved against the folder.
  if (fileName.empty() || fileName.find(':') != std::string::npos) return fileName;
  return ksrtl::ResolvePath(fileName, folder);
}

template <class TIntf>
TCustomConfigFile<TIntf>::TCustomConfigFile(const std::string& FileName, IVarnoKestraneApp* App,
                                            const std::string* FileText)
    : FApp(App) {
  const std::string folder = App ? App->GetVarnoKestranePath() : ksrtl::GetProductDir();
  std::string name = ResolveConfigFileName(FileName, folder);
  // Given FileText, the ini is built from that text under the resolved name; otherwise it is built
  // from the name alone.
  FIni = FileText ? std::make_unique<ksrtl::TMemIniFile>(std::move(name), *FileText)
                  : std::make_unique<ksrtl::TMemIniFile>(std::move(name));
}

// The last release saves; a failure there is reported through the hook and swallowed.
template <class TIntf>
TCustomConfigFile<TIntf>::~TCustomConfigFile() {
  // Save writes only while the mark is set, so an unchanged file is never rewritten here.
  try {
    Save();
  } catch (...) {
    ReportSaveError(FIni->GetFileName());
  }
  FApp = nullptr;
}

template <class TIntf>
std::string TCustomConfigFile<TIntf>::GetFileName() {
  return FIni->GetFileName();
}

template <class TIntf>
std::string TCustomConfigFile<TIntf>::ReadString(const std::string& Section, const std::string& Ident,
                                                 const std::string& Default) {
  return FIni->ReadString(Section, Ident, Default);
}

template <class TIntf>
int32_t TCustomConfigFile<TIntf>::ReadInteger(const std::string& Section, const std::string& Ident, int32_t Default) {
  return FIni->ReadInteger(Section, Ident, Default);
}

template <class TIntf>
bool TCustomConfigFile<TIntf>::ReadBool(const std::string& Section, const std::string& Ident, bool Default) {
  return FIni->ReadBool(Section, Ident, Default);
}

// Each write decides the mark before it writes: an existing key whose value equals the new one, compared
// as the value's type, leaves it clear. The value is written in any case.
template <class TIntf>
void TCustomConfigFile<TIntf>::WriteString(const std::string& Section, const std::string& Ident,
                                           const std::string& Value) {
  // Once set, the mark stays until a save. For example, a key holding "5" with WriteInteger 5
  // leaves it clear, while a missing key sets it.
  if (!FModified)
    FModified = !(FIni->ValueExists(Section, Ident) && FIni->ReadString(Section, Ident, std::string()) == Value);
  FIni->WriteString(Section, Ident, Value);
}

template <class TIntf>
void TCustomConfigFile<TIntf>::WriteInteger(const std::string& Section, const std::string& Ident, int32_t Value) {
  if (!FModified) FModified = !(FIni->ValueExists(Section, Ident) && FIni->ReadInteger(Section, Ident, 0) == Value);
  FIni->WriteInteger(Section, Ident, Value);
}

template <class TIntf>
void TCustomConfigFile<TIntf>::WriteBool(const std::string& Section, const std::string& Ident, bool Value) {
  if (!FModified) FModified = !(FIni->ValueExists(Section, Ident) && FIni->ReadBool(Section, Ident, false) == Value);
  FIni->WriteBool(Section, Ident, Value);
}

template <class TIntf>
void TCustomConfigFile<TIntf>::DeleteValue(const std::string& Section, const std::string& Ident) {
  FIni->DeleteKey(Section, Ident);
  // Set even when the key or section was absent.
  FModified = true;
}

template <class TIntf>
void TCustomConfigFile<TIntf>::DeleteSection(const std::string& Section) {
  FIni->EraseSection(Section);
  FModified = true;
}

template <class TIntf>
IStringList* TCustomConfigFile<TIntf>::ReadSection(const std::string& Section) {
  auto strings = std::make_unique<ksrtl::TStringList>();
  FIni->ReadSectionValues(Section, *strings);
  // The caller receives the detached interface of a new adapter that owns the list.
  return StringListAdapterOwned(std::move(strings)).Detach();
}

// The section moves to the end of the file and its entries obey the loading rules, since the whole text
// is parsed again.
template <class TIntf>
void TCustomConfigFile<TIntf>::WriteSection(const std::string& Section, IStringList* List) {
  RequireList(List, "WriteSection");
  // Read before the erase, so the section's new entries come from the list as handed over.
  const std::string entries = List->GetText();
  FIni->EraseSection(Section);
  ksrtl::TStringList lines;
  FIni->GetStrings(lines);
  // A blank line goes before the new header unless the file is empty or already ends in one.
  if (lines.GetCount() > 0 && !lines.GetStrings(lines.GetCount() - 1).empty()) lines.Add(std::string());
  lines.Add("[" + Section + "]");
  std::string text = lines.GetText();
  text += entries;
  text += "\r\n";
  FIni->SetText(text);
  FModified = true;
}

template <class TIntf>
bool TCustomConfigFile<TIntf>::SectionExists(const std::string& Section) {
  return FIni->SectionExists(Section);
}

template <class TIntf>
bool TCustomConfigFile<TIntf>::ValueExists(const std::string& Section, const std::string& Ident) {
  return FIni->ValueExists(Section, Ident);
}

template <class TIntf>
IStringList* TCustomConfigFile<TIntf>::ReadSections() {
  auto strings = std::make_unique<ksrtl::TStringList>();
  FIni->ReadSections(*strings);
  return StringListAdapterOwned(std::move(strings)).Detach();
}

template <class TIntf>
void TCustomConfigFile<TIntf>::Clear() {
  FIni->Clear();
  FModified = true;
}

template <class TIntf>
void TCustomConfigFile<TIntf>::DeleteFile() {
  FIni->Clear();
  if (!FIni->GetFileName().empty()) ksrtl::DeleteFile(FIni->GetFileName());
  // Cleared so that the destructor does not write the emptied content back to the deleted file.
  FModified = false;
}

template <class TIntf>
void TCustomConfigFile<TIntf>::DiscardChanges() {
  // The content returns to what the file holds, so the cleared mark matches it.
  FIni->Reload();
  FModified = false;
}

template <class TIntf>
IStringList* TCustomConfigFile<TIntf>::GetLines() {
  auto strings = std::make_unique<ksrtl::TStringList>();
  FIni->GetStrings(*strings);
  return StringListAdapterOwned(std::move(strings)).Detach();
}

template <class TIntf>
void TCustomConfigFile<TIntf>::SetLines(IStringList* List) {
  RequireList(List, "SetLines");
  FIni->SetText(List->GetText());
  FModified = true;
}

template <class TIntf>
void TCustomConfigFile<TIntf>::Save() {
  if (FModified) UpdateFile();
}

template <class TIntf>
void TCustomConfigFile<TIntf>::UpdateFile() {
  // The mark clears only after UpdateFile returns; if it throws, the mark stays set and a later
  // Save tries again.
  FIni->UpdateFile();
  FModified = false;
}

// The members are defined only here, so these two instantiations are the only ones other files can
// link against.
template class TCustomConfigFile<IConfigFile>;
template class TCustomConfigFile<IConfig>;

TConfigFile::~TConfigFile() = default;
