// The pattern-list file VarnoKestrane.clf and the small helpers that the blocking filters share.
#include <string_view>

#include "KSClock.h"
#include "KSFiles.h"
#include "KSInternals.h"
#include "KSStringsAdapters.h"
#include "KSText.h"

namespace {

constexpr std::string_view FileTimeMarker = "// FileTime: ";

TRef<IStringList> NewList(IVarnoKestraneInstance* instance) {
  if (instance) {
    TRef<IStringList> list(instance->NewStringList());
    if (list) return list;
  }
  return NewStringListAdatper();
}

bool IsComment(std::string_view trimmed) { return trimmed.substr(0, 2) == "//"; }

void AppendSection(std::string& text, const char* header, IStringList* list) {
  text += header;
  text += "\r\n";
  const int32_t count = list->GetCount();
  for (int32_t i = 0; i < count; ++i) text += list->GetStrings(i) + "\r\n";
  text += "\r\n";
}

}  // namespace

TClfFile::TClfFile(IVarnoKestraneInstance* Instance)
    : InvalidAttachments(NewList(Instance)),
      VirusSubjects(NewList(Instance)),
      NoVirusSubjects(NewList(Instance)),
      SuspiciousSubjects(NewList(Instance)),
      NoSuspiciousSubjects(NewList(Instance)) {}

TClfFile::~TClfFile() = default;

// The scratch list comes from the adapter itself rather than from a running check, so the class also
// works where no check runs (a plug-in library or a tool using it).
void TClfFile::Load(const std::string& FileName) {
  this->FileName = FileName;
  TRef<IStringList> lines = NewStringListAdatper();
  if (ksrtl::FileExists(FileName)) lines->LoadFromFile(FileName);
  LoadFromStrings(lines.Get());
}

void TClfFile::LoadFromStrings(IStringList* Lines) {
  IStringList* const lists[] = {InvalidAttachments.Get(), VirusSubjects.Get(), NoVirusSubjects.Get(),
                                SuspiciousSubjects.Get(), NoSuspiciousSubjects.Get()};
  for (IStringList* list : lists) list->Clear();
  const struct {
    const char* Name;
    IStringList* List;
  } sections[] = {
      {"Invalid Attachments", InvalidAttachments.Get()},   {"Suspicious Subjects", SuspiciousSubjects.Get()},
      {"Warning Subjects", SuspiciousSubjects.Get()},      {"No Suspicious Subjects", NoSuspiciousSubjects.Get()},
      {"No Warning Subjects", NoSuspiciousSubjects.Get()}, {"Virus Subjects", VirusSubjects.Get()},
      {"No Virus Subjects", NoVirusSubjects.Get()}};

  const int32_t count = Lines ? Lines->GetCount() : 0;
  if (count <= 0) {
    FileTime.clear();
    return;
  }
  int32_t start = 0;
  const std::string first = Lines->GetStrings(0);
  if (first.size() >= FileTimeMarker.size() &&
      ksrtl::SameText(std::string_view(first).substr(0, FileTimeMarker.size()), FileTimeMarker)) {
    FileTime = ksrtl::Trim(std::string_view(first).substr(FileTimeMarker.size()));
    start = 1;
  }

  IStringList* current = InvalidAttachments.Get();
  bool sectionStart = true;
  std::string lastTaken;
  for (int32_t i = start; i < count; ++i) {
    const std::string line = Lines->GetStrings(i);
    if (!line.empty() && line[0] == '[') {
      const std::string trimmed = ksrtl::Trim(line);
      // The last character goes whatever it is: a header without its ']' names no list.
      const std::string name = trimmed.size() >= 2 ? trimmed.substr(1, trimmed.size() - 2) : std::string();
      current = nullptr;
      for (const auto& section : sections) {
        if (ksrtl::SameText(name, section.Name)) {
          current = section.List;
          break;
        }
      }
      sectionStart = true;
      continue;
    }
    std::string trimmed = ksrtl::Trim(line);
    // One blank line behind a comment is kept, so a comment keeps its separating line for a later Save.
    if (trimmed.empty() && (!IsComment(lastTaken) || sectionStart)) continue;
    sectionStart = false;
    lastTaken = std::move(trimmed);
    if (current) current->Add(line);
  }
}

void TClfFile::Save(const std::string& FileName) {
  this->FileName = FileName;
  if (FileTime.empty()) FileTime = ksrtl::FormatDate(ksrtl::Date());
  std::string text = std::string(FileTimeMarker) + FileTime + "\r\n\r\n";
  AppendSection(text, "[Invalid Attachments]", InvalidAttachments.Get());
  AppendSection(text, "[Suspicious Subjects]", SuspiciousSubjects.Get());
  AppendSection(text, "[No Suspicious Subjects]", NoSuspiciousSubjects.Get());
  AppendSection(text, "[Virus Subjects]", VirusSubjects.Get());
  AppendSection(text, "[No Virus Subjects]", NoVirusSubjects.Get());
  // A failed write leaves the old file as it was.
  ksrtl::WriteWholeFile(FileName, text);
}

TRef<IStringList> TClfFile::NormalList(IStringList* List) {
  TRef<IStringList> list(List->CopyList());
  for (int32_t i = list->GetCount() - 1; i >= 0; --i) {
    const std::string trimmed = ksrtl::Trim(list->GetStrings(i));
    if (trimmed.empty() || IsComment(trimmed)) list->Delete(i);
  }
  return list;
}
