/*
 * Turns one parsed control line into a TOptionControl and moves that control's value between the
 * page and its configuration. DescribeOptionControl reads the parameters by position, with a
 * layout chosen by the keyword. Each Load function returns what the page shows, together with what
 * its Save function needs to tell an edited value from an untouched one; the caller hands that
 * loaded result back to Save. Every value goes through OpenOptionFile, where an empty file name
 * means the main configuration, and only a named option file is saved here.
 */
#include "PluginValues.h"

#include <algorithm>

#include "KSStringList.h"
#include "KSStringsAdapters.h"
#include "KSText.h"
#include "Utils.h"

namespace {

// A requested width or height is held to 0..MaxOptionControlExtent, so 99999 becomes 10000 and -5
// becomes 0.
int32_t Extent(int32_t value) { return std::clamp<int32_t>(value, 0, MaxOptionControlExtent); }

TRef<IConfigFile> OpenOptionFile(IConfig& config, const std::string& file) {
  // An empty name stands for the main configuration itself, borrowed rather than opened as a
  // separate file.
  if (file.empty()) return TRef<IConfigFile>::Borrow(&config);
  return TRef<IConfigFile>(config.OpenConfigFile(file));
}

// An option file is saved when its control is done, so that a failed write is shown where it happened.
void SaveOptionFile(IConfigFile& file, const std::string& name) {
  // The main configuration, whose name is empty, is left for the caller to save.
  if (!name.empty()) file.Save();
}

std::string JoinedLines(const ksrtl::TStringList& lines) {
  std::string text;
  // An LF goes between lines but not after the last one, so {"b", "a"} gives "b\na".
  for (int32_t i = 0; i < lines.GetCount(); ++i) text += (i ? "\n" : "") + lines.GetStrings(i);
  return text;
}

std::string JoinedLines(IStringList* list) {
  // The list is taken into a TRef, so the caller hands over its reference; LoadOptionMemo does
  // this through Detach.
  TRef<IStringList> held(list);
  std::string text;
  for (int32_t i = 0; i < held->GetCount(); ++i) text += (i ? "\n" : "") + held->GetStrings(i);
  return text;
}

// The lines an ini file keeps as content: neither blank nor a section header.
size_t ContentLines(const ksrtl::TStringList& lines) {
  return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [](const std::string& raw) {
    const std::string line = ksrtl::Trim(raw);
    return !line.empty() && !(line.size() >= 2 && line.front() == '[' && line.back() == ']');
  }));
}

}  // namespace

TOptionControl DescribeOptionControl(std::string_view keyword, std::string_view parameters) {
  // param reads an item as written, and text reads it C-escaped, so "a\nb" in a default becomes a
  // CR LF break.
  auto param = [parameters](int i) { return GetOptionParam(parameters, i, false); };
  auto text = [parameters](int i) { return GetOptionParam(parameters, i, true); };
  TOptionControl control;
  control.Kind = OptionKeyword(keyword);
  switch (control.Kind) {
    case TOptionKeyword::Url:
      // A URL takes its address from parameter 1, then falls through to take its caption from
      // parameter 0, as a LABEL does.
      control.Address = text(1);
      [[fallthrough]];
    case TOptionKeyword::Label:
      control.Caption = text(0);
      break;
    case TOptionKeyword::CheckBox:
    case TOptionKeyword::Edit: {
      control.Caption = text(0);
      // Parameters 1 to 3 say where the value lives (file, section, key), and parameter 4 is its
      // default.
      control.File = param(1);
      control.Section = param(2);
      control.Key = param(3);
      control.Default = text(4);
      if (control.Kind == TOptionKeyword::Edit) {
        // Read twice: as the label's width and as the password flag, so "1" is both.
        const std::string widthOrPassword = param(5);
        int32_t width = 0;
        // A parameter 5 that is no integer, such as "true", leaves LabelWidth unset but can still
        // set Password.
        if (ksrtl::TryStrToInt(widthOrPassword, width)) control.LabelWidth = Extent(width);
        control.Password = StrIsTrue(widthOrPassword);
      }
      break;
    }
    case TOptionKeyword::Memo: {
      control.File = param(0);
      control.Section = param(1);
      control.Default = text(2);
      int32_t height = 100;
      // The reset keeps the height at 100 whatever TryStrToInt leaves behind when parameter 3 is
      // no integer, such as "high".
      if (!ksrtl::TryStrToInt(text(3), height)) height = 100;
      control.Height = Extent(height);
      break;
    }
    // HR and unknown keywords carry only their kind; every other field keeps its default.
    case TOptionKeyword::Hr:
    case TOptionKeyword::Unknown:
      break;
  }
  return control;
}

std::string ShownText(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // A CR LF pair and a lone CR each become one LF, so "a\r\nb\rc" gives "a\nb\nc".
    if (text[i] == '\r') {
      shown += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      shown += text[i];
    }
  }
  return shown;
}

TOptionCheck LoadOptionCheck(IConfig& config, const TOptionControl& control) {
  // The default decides the box until the file says otherwise, and a control without a section and
  // a key never opens a file.
  TOptionCheck check{StrIsTrue(control.Default), false};
  if (!control.HasValue()) return check;
  TRef<IConfigFile> file = OpenOptionFile(config, control.File);
  check.Checked = file->ReadBool(control.Section, control.Key, check.Checked);
  // Stored is taken apart from the read, so the save still sees a key whose text ReadBool did not
  // take, such as "true".
  check.Stored = file->ValueExists(control.Section, control.Key);
  return check;
}

void SaveOptionCheck(IConfig& config, const TOptionControl& control, const TOptionCheck& loaded, bool checked) {
  // Only a stored, unchanged value is skipped; a missing key is written even when the default
  // stays checked.
  if (!control.HasValue() || (loaded.Stored && checked == loaded.Checked)) return;
  TRef<IConfigFile> file = OpenOptionFile(config, control.File);
  file->WriteBool(control.Section, control.Key, checked);
  SaveOptionFile(*file, control.File);
}

std::string LoadOptionEdit(IConfig& config, const TOptionControl& control) {
  std::string value = control.Default;
  if (control.HasValue()) value = OpenOptionFile(config, control.File)->ReadString(control.Section, control.Key, value);
  // Both the stored value and the default pass through MailTextOneLine, so a default of "a\r\nb"
  // shows as "a b".
  return MailTextOneLine(value);
}

void SaveOptionEdit(IConfig& config, const TOptionControl& control, const std::string& text) {
  if (!control.HasValue()) return;
  TRef<IConfigFile> file = OpenOptionFile(config, control.File);
  file->WriteString(control.Section, control.Key, MailTextOneLine(text));
  SaveOptionFile(*file, control.File);
}

TOptionMemo LoadOptionMemo(IConfig& config, const TOptionControl& control) {
  TRef<IConfigFile> file = OpenOptionFile(config, control.File);
  if (!control.Section.empty() && file->SectionExists(control.Section))
    return {JoinedLines(file->ReadSection(control.Section)), true};
  // Without a section, the whole file's lines are shown unless the file holds none; a named but
  // missing section falls through to the default.
  if (control.Section.empty()) {
    TRef<IStringList> lines(file->GetLines());
    if (lines->GetCount() > 0) return {JoinedLines(lines.Detach()), true};
  }
  ksrtl::TStringList defaults;
  // SetText splits the default at its breaks and JoinedLines rejoins them with LF, so "d1\r\nd2"
  // gives "d1\nd2".
  defaults.SetText(control.Default);
  return {JoinedLines(defaults), false};
}

size_t SaveOptionMemo(IConfig& config, const TOptionControl& control, const TOptionMemo& loaded,
                      const std::string& text) {
  // Text that came from the default is always written, even unchanged, so the file takes it on the
  // first save.
  if (loaded.FromFile && text == loaded.Text) return 0;
  TRef<IConfigFile> file = OpenOptionFile(config, control.File);
  ksrtl::TStringList lines;
  lines.SetText(text);
  // The adapter reads the local lines, which stay alive until this function returns.
  TRef<IStringList> adapter = StringListAdapter(&lines);
  size_t dropped = 0;
  if (!control.Section.empty()) {
    file->WriteSection(control.Section, adapter.Get());
  } else {
    file->SetLines(adapter.Get());
    // Read back what SetLines kept. For "l1/l2\n\n[S]\nk=v\n;c\n[S]\nw" the memo has 4 content
    // lines and the file keeps 2 ("k=v", "w"), so 2 are reported dropped.
    TRef<IStringList> kept(file->GetLines());
    ksrtl::TStringList keptLines;
    for (int32_t i = 0; i < kept->GetCount(); ++i) keptLines.Add(kept->GetStrings(i));
    dropped = ContentLines(lines) > ContentLines(keptLines) ? ContentLines(lines) - ContentLines(keptLines) : 0;
  }
  SaveOptionFile(*file, control.File);
  return dropped;
}
