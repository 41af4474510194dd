/*
 * Builds one table of rows, each naming an IConfig property, the control that shows it and that
 * control's kind. Each row holds a Load and a Save lambda that capture the property's getter and
 * setter as member pointers, so the window never calls IConfig itself. The table is built once.
 * LoadSettings fills one TControlValue per row at the same index, and SaveSettings writes them
 * back in table order. The rules between stored and shown values (clamping, dot prefixes, ordinals
 * the list cannot show, C escaping) live only in the row factories below.
 */
#include "MainSettings.h"

#include <algorithm>
#include <stdexcept>

#include "KSFiles.h"
#include "KSStringList.h"
#include "KSStringsAdapters.h"
#include "KSText.h"
#include "Utils.h"

namespace {

// A setting's name with its getter and setter.
#define KS_SETTING(Name) #Name, &IConfig::Get##Name, &IConfig::Set##Name

// Controls of the scanned-text dialog. Every CText row and the rows wrapped by
// In(ScannedTextDialog, …) name this form.
const char* const ScannedTextDialog = "FormScannedTextExtended";
// Form for the scan-only radio buttons and the two extension lists of ScanOnlyExtensionsRow and
// BuildTable.
const char* const ScanOnlyDialog = "FormVirusScanOnlyExecutableExtended";

// Getters are non-const IConfig members taking nothing, so these pointer types fit the getters
// that KS_SETTING names.
template <class T>
using TGetter = T (IConfig::*)();
template <class T>
using TSetter = void (IConfig::*)(T);

// Copies the list's strings out in index order, holding the list in a TRef while doing so; an
// empty list gives an empty vector.
std::vector<std::string> Strings(IStringList* list) {
  TRef<IStringList> held(list);
  std::vector<std::string> strings;
  strings.reserve(static_cast<size_t>(held->GetCount()));
  for (int32_t i = 0; i < held->GetCount(); ++i) strings.push_back(held->GetStrings(i));
  return strings;
}

// Hands the caller's string list to the setter through a StringListAdapter built over it; the
// const_cast exists only because the adapter takes a non-const pointer.
void SetStrings(IConfig& config, TSetter<IStringList*> set, const ksrtl::TStringList& strings) {
  TRef<IStringList> adapter = StringListAdapter(const_cast<ksrtl::TStringList*>(&strings));
  (config.*set)(adapter.Get());
}

// The next search starts after the inserted text, so a replacement that contains the searched text
// is not matched again. For example, "a\nb" with "\n" to "\r\n": found at 1, giving "a\r\nb"; the
// next search starts at 3 and finds nothing.
std::string Replaced(std::string text, std::string_view from, std::string_view to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// Load copies the getter's bool into Checked; Save writes Checked back unchanged.
TSettingRow Check(const char* setting, TGetter<bool> get, TSetter<bool> set, const char* control) {
  return {setting, control, TControlKind::Check, [get](IConfig& c, TControlValue& v) { v.Checked = (c.*get)(); },
          [set](IConfig& c, const TControlValue& v) { (c.*set)(v.Checked); }};
}

// A list offers the first `offered` values in their order; a stored value beyond them shows no item, and
// while none is chosen the stored value is saved again.
template <class TEnum>
TSettingRow Choice(const char* setting, TGetter<TEnum> get, TSetter<TEnum> set, const char* control, int32_t offered) {
  // Load casts the enum to its ordinal. Save writes the chosen index, or the loaded ordinal while
  // no offered item is chosen.
  TSettingRow row{setting, control, TControlKind::Choice,
                  [get, offered](IConfig& c, TControlValue& v) {
                    v.LoadedOrdinal = static_cast<int32_t>((c.*get)());
                    // With offered 2 and a stored ordinal of 2, Index becomes -1. Saving with
                    // Index still -1 writes ordinal 2 again, so the value is kept.
                    v.Index = v.LoadedOrdinal < offered ? v.LoadedOrdinal : -1;
                  },
                  [set, offered](IConfig& c, const TControlValue& v) {
                    (c.*set)(static_cast<TEnum>(v.Index >= 0 && v.Index < offered ? v.Index : v.LoadedOrdinal));
                  }};
  // For a Choice, Maximum carries the number of items offered; Minimum stays 0.
  row.Maximum = offered;
  return row;
}

enum class TTextRule { AsTyped, Trimmed };

// Trimming applies only when saving; loading always shows the stored text exactly as it is.
TSettingRow Edit(const char* setting, TGetter<std::string> get, TSetter<const std::string&> set, const char* control,
                 TTextRule rule = TTextRule::AsTyped) {
  return {setting, control, TControlKind::Edit, [get](IConfig& c, TControlValue& v) { v.Text = (c.*get)(); },
          [set, rule](IConfig& c, const TControlValue& v) {
            (c.*set)(rule == TTextRule::Trimmed ? ksrtl::Trim(v.Text) : v.Text);
          }};
}

// Both directions clamp. A stored 300 in the range 0..240 is shown as 240, and applying writes 240
// even if the control was never touched.
TSettingRow UpDown(const char* setting, TGetter<int32_t> get, TSetter<int32_t> set, const char* control,
                   int32_t minimum, int32_t maximum) {
  TSettingRow row{
      setting, control, TControlKind::UpDown,
      [get, minimum, maximum](IConfig& c, TControlValue& v) { v.Number = std::clamp((c.*get)(), minimum, maximum); },
      [set, minimum, maximum](IConfig& c, const TControlValue& v) {
        (c.*set)(std::clamp(v.Number, minimum, maximum));
      }};
  row.Minimum = minimum;
  row.Maximum = maximum;
  return row;
}

// A memo shows one entry a line; a break at the very end adds no entry.
TSettingRow Lines(const char* setting, TGetter<IStringList*> get, TSetter<IStringList*> set, const char* control) {
  return {setting, control, TControlKind::Lines,
          [get](IConfig& c, TControlValue& v) {
            std::string text;
            for (const std::string& line : Strings((c.*get)())) text += (text.empty() ? "" : "\n") + line;
            v.Text = text;
          },
          [set](IConfig& c, const TControlValue& v) {
            ksrtl::TStringList lines;
            lines.SetText(v.Text);
            SetStrings(c, set, lines);
          }};
}

// Extensions are shown and stored with a leading ".", sorted as the list sorts (the code page's folding).
TSettingRow Ext(const char* setting, TGetter<IStringList*> get, TSetter<IStringList*> set, const char* control,
                const char* form = nullptr) {
  // Load adds missing dots and then stable-sorts with AnsiCompareText, so entries that compare
  // equal keep their stored order. Save writes Items in the control's order and adds no dot
  // itself.
  TSettingRow row{setting, control, TControlKind::Ext,
                  [get](IConfig& c, TControlValue& v) {
                    v.Items.clear();
                    // DotPrefixed turns "exe" into ".exe" and leaves an empty entry empty.
                    for (std::string item : Strings((c.*get)())) v.Items.push_back(DotPrefixed(std::move(item)));
                    std::stable_sort(v.Items.begin(), v.Items.end(), [](const std::string& a, const std::string& b) {
                      return ksrtl::AnsiCompareText(a, b) < 0;
                    });
                  },
                  [set](IConfig& c, const TControlValue& v) {
                    ksrtl::TStringList items;
                    for (const std::string& item : v.Items) items.Add(item);
                    SetStrings(c, set, items);
                  }};
  // A null form places the list in the main window.
  row.Form = form;
  return row;
}

// The stored form is C-escaped with CR LF breaks, a memo breaks lines with LF. A memo that still holds the
// text it was shown saves the stored bytes again, so a stored lone LF ("\m") is not rewritten as "\n".
TSettingRow CText(const char* setting, TGetter<std::string> get, TSetter<const std::string&> set, const char* control) {
  TSettingRow row{setting, control, TControlKind::CText,
                  [get](IConfig& c, TControlValue& v) {
                    // Keeps the raw stored value, so an unedited memo can write back exactly these
                    // bytes.
                    v.LoadedValue = (c.*get)();
                    // Decodes the C escapes first and then turns CR LF into LF. A lone LF produced
                    // by decoding stays as it is.
                    v.Text = Replaced(CTextToText(v.LoadedValue), "\r\n", "\n");
                    v.LoadedText = v.Text;
                  },
                  [set](IConfig& c, const TControlValue& v) {
                    (c.*set)(v.Text == v.LoadedText ? v.LoadedValue : TextToCText(Replaced(v.Text, "\n", "\r\n")));
                  }};
  // Every CText row belongs to the scanned-text dialog.
  row.Form = ScannedTextDialog;
  return row;
}

// Moves an already built row into another form; the Kind and the lambdas are kept.
template <class TRow>
TRow In(const char* form, TRow row) {
  row.Form = form;
  return row;
}

// The log mode is first held to 1..5 in the configuration itself, then shown as item mode - 1.
TSettingRow LogModeRow() {
  // Unlike the other rows, loading here can write to the configuration.
  TSettingRow row{"LogMode", "ComboBoxLogMode", TControlKind::Choice,
                  [](IConfig& c, TControlValue& v) {
                    const int32_t mode = c.GetLogMode();
                    // Example: a stored 0 is set to 1, LoadedOrdinal becomes 1 and Index becomes
                    // 0; a stored 9 becomes 5 and Index 4.
                    if (mode < 1) c.SetLogMode(1);
                    if (mode > 5) c.SetLogMode(5);
                    v.LoadedOrdinal = c.GetLogMode();
                    v.Index = v.LoadedOrdinal - 1;
                  },
                  [](IConfig& c, const TControlValue& v) {
                    // Index 4 saves mode 5; with no item chosen (-1), the loaded, already clamped
                    // mode is written back.
                    c.SetLogMode(v.Index >= 0 && v.Index < 5 ? v.Index + 1 : v.LoadedOrdinal);
                  }};
  // Five items are offered, for modes 1 to 5.
  row.Maximum = 5;
  return row;
}

// Informing on a virus needs an admin address with an at sign: without one the box is shown unchecked
// (and disabled by the window), and so saved.
TSettingRow InformOnVirusRow() {
  return {"InformOnVirus", "CheckBoxInformOnVirus", TControlKind::Check,
          [](IConfig& c, TControlValue& v) {
            // A set flag is still shown unchecked when the admin address has no "@". Applying then
            // stores false.
            v.Checked = c.GetInformOnVirus() && InformOnVirusAllowed(c.GetAdminAddress());
          },
          [](IConfig& c, const TControlValue& v) { c.SetInformOnVirus(v.Checked); }};
}

// Off unless the box is checked; then the radio button tells which list the scanners go by.
TSettingRow ScanOnlyExtensionsRow() {
  // The check box stays in the main window (its Form is null), while its two radio buttons live in
  // the scan-only dialog.
  TSettingRow row{"ScanOnlyExtensions", "CheckBoxScanOnlyExtensions", TControlKind::CheckPair,
                  [](IConfig& c, TControlValue& v) {
                    const TScanOnlyExtensions mode = c.GetScanOnlyExtensions();
                    v.Checked = mode != soeOff;
                    // When the mode is off, Index still reports 0, so the first radio button shows
                    // as checked.
                    v.Index = mode == soeNotExt ? 1 : 0;
                  },
                  [](IConfig& c, const TControlValue& v) {
                    // Unchecked saves soeOff whatever radio button is set; otherwise Index 0 gives
                    // soeExt and any other index gives soeNotExt.
                    c.SetScanOnlyExtensions(!v.Checked ? soeOff : v.Index == 0 ? soeExt : soeNotExt);
                  }};
  row.Radios[0] = "RBtnExt";
  row.Radios[1] = "RBtnNotExt";
  row.RadioForm = ScanOnlyDialog;
  return row;
}

// The row order is the order in which apply writes the settings. "ListBoxSuffixes" appears twice,
// once in the main window and once in the scan-only dialog, so a control name is unique only
// within its form.
std::vector<TSettingRow> BuildTable() {
  const TTextRule trimmed = TTextRule::Trimmed;
  // clang-format off
  return {
      Ext(KS_SETTING(InvalidAttachmentExts), "ListBoxSuffixes"),
      Ext(KS_SETTING(AllowedDoubleAttachmentExts), "ListBoxAllowedDblSuffixes"),
      Ext(KS_SETTING(InvalidDoubleAttachmentExts), "ListBoxInvalidDblSuffixes"),
      Lines(KS_SETTING(ASmtpAdresses), "MemoASmtpAddresses"),
      Choice(KS_SETTING(BlockIFrames), "ComboBoxBlockIFrame", 6),
      Check(KS_SETTING(BlockInvalidAttachmentExts), "CheckBoxCheckSuffixes"),
      Check(KS_SETTING(Logging), "CheckBoxLogging"),
      Check(KS_SETTING(IntelliVirusScan), "CheckBoxIntelliVirusScan"),
      Check(KS_SETTING(BlockOnDoubleAttachmentExts), "CheckBoxNoDoubleExtension"),
      // abmRemove is not offered.
      Choice(KS_SETTING(BlockInvalidAttachments), "ComboBoxBlockInvalidAttachments", 2),
      Check(KS_SETTING(WarnOnSuspiciousSubjects), "CheckBoxCheckWarningSubjects"),
      Check(KS_SETTING(BlockOnVirusSubjects), "CheckBoxCheckVirusSubjects"),
      Check(KS_SETTING(MakePlainText), "CheckBoxMakePlainText"),
      Check(KS_SETTING(DisableActiveX), "CheckBoxDisableActivexElements"),
      Check(KS_SETTING(DisableScripts), "CheckBoxDisableScripts"),
      Check(KS_SETTING(CheckHtmlAttachments), "CheckBoxCheckHtmlAttachments"),
      Check(KS_SETTING(ScanEmlAttachments), "CheckBoxScanEmlAttachments"),
      Choice(KS_SETTING(ASmtpBlockMode), "ComboBoxASmtpBlockMode", 3),
      LogModeRow(),
      Check(KS_SETTING(LogSingleLine), "CheckBoxLogSingleLine"),
      Check(KS_SETTING(LogBackupFile), "CheckBoxLogBackup"),
      Check(KS_SETTING(LogInOut), "CheckBoxLogInOut"),
      Edit(KS_SETTING(VirusScan), "EditVirusScan"),
      Edit(KS_SETTING(VirusScanExitCode), "EditVirusScanExitCode"),
      Edit(KS_SETTING(VirusScan2), "EditVirusScan2"),
      Edit(KS_SETTING(VirusScan2ExitCode), "EditVirusScan2ExitCode"),
      Edit(KS_SETTING(MailVirusScan), "EditMailVirusScan"),
      Edit(KS_SETTING(MailVirusScanExitCode), "EditMailVirusScanExitCode"),
      ScanOnlyExtensionsRow(),
      Ext(KS_SETTING(VirusScanFileExts), "ListBoxSuffixes", ScanOnlyDialog),
      Ext(KS_SETTING(NoVirusScanFileExts), "ListBoxSuffixesNot", ScanOnlyDialog),
      Edit(KS_SETTING(SpamFilter), "EditSpamFilter", trimmed),
      Edit(KS_SETTING(SpamFilterExitCode), "EditSpamFilterExitCode", trimmed),
      Edit(KS_SETTING(SpamFilter2), "EditSpamFilter2", trimmed),
      Edit(KS_SETTING(SpamFilter2ExitCode), "EditSpamFilter2ExitCode", trimmed),
      Edit(KS_SETTING(SpamFilterMailAddress), "EditSpamFilterMailAddress", trimmed),
      UpDown(KS_SETTING(MaxExecWaitTime), "UpDownWaitTime", 0, 240),
      InformOnVirusRow(),
      Edit(KS_SETTING(AdminAddress), "EditAdminAddress"),
      Check(KS_SETTING(ShowScannedText), "CheckBoxScannedText"),
      Edit(KS_SETTING(ScannedText), "EditScannedText"),
      In(ScannedTextDialog, Choice(KS_SETTING(ScannedTextAsXHeader), "ComboBoxScannedTextXHeader", 3)),
      In(ScannedTextDialog, Check(KS_SETTING(ScannedTextOnlyWithVirusScan), "CheckBoxOnlyWithVirusScan")),
      CText(KS_SETTING(ScannedTextPlainTextFormat), "MemoPlainText"),
      CText(KS_SETTING(ScannedTextHtmlTextFormat), "MemoHtmlText"),
      UpDown(KS_SETTING(RedAlertVirusMailCount), "UpDownRedAlertVirusMailCount", 0, 240),
      UpDown(KS_SETTING(RedAlertMinuteSpan), "UpDownRedAlertMinuteSpan", 0, 1440),
      Edit(KS_SETTING(RedAlertAction), "EditRedAlertAction"),
  };
  // clang-format on
}

}  // namespace

// Example: "exe" gives ".exe", ".exe" is returned as is, and "" stays "".
std::string DotPrefixed(std::string extension) {
  if (!extension.empty() && extension.front() != '.') extension.insert(extension.begin(), '.');
  return extension;
}

const std::vector<TSettingRow>& MainSettings() {
  // A function-local static, so the table is built on the first call only and shared by every
  // later caller.
  static const std::vector<TSettingRow> table = BuildTable();
  return table;
}

size_t SettingIndex(std::string_view setting) {
  // Linear search by exact, case-sensitive name; the first matching row wins.
  for (size_t i = 0; i < MainSettings().size(); ++i)
    if (setting == MainSettings()[i].Setting) return i;
  throw std::invalid_argument("no setting " + std::string(setting));
}

TSettingValues LoadSettings(IConfig& config) {
  // One default value per row, so values[i] belongs to MainSettings()[i].
  TSettingValues values(MainSettings().size());
  for (size_t i = 0; i < values.size(); ++i) MainSettings()[i].Load(config, values[i]);
  return values;
}

void SaveSettings(IConfig& config, const TSettingValues& values) {
  // The size is checked before any setter runs, so a mismatched vector writes nothing at all.
  if (values.size() != MainSettings().size()) throw std::invalid_argument("one value per setting expected");
  for (size_t i = 0; i < values.size(); ++i) MainSettings()[i].Save(config, values[i]);
}

bool InformOnVirusAllowed(std::string_view adminAddress) { return adminAddress.find('@') != std::string_view::npos; }

std::string HostCommandLine(const std::string& engineFolder) {
  // Example: "/opt/my vk/" gives "\"/opt/my vk/KSFastStart\" \"$FILE$\"", while "/opt/vk/" gives
  // "/opt/vk/KSFastStart \"$FILE$\"".
  const std::string program = ksrtl::IncludeTrailingPathDelimiter(engineFolder) + "KSFastStart";
  const bool blank = program.find_first_of(" \t") != std::string::npos;
  return (blank ? "\"" + program + "\"" : program) + " \"$FILE$\"";
}
