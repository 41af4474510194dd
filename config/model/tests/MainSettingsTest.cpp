// The main window's settings without a window: what a stored configuration shows as, and what a shown
// (and edited) value saves as, over a real configuration file in a scratch folder.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "KSConfig.h"
#include "KSFakeCheck.h"
#include "KSTestSupport.h"
#include "MainSettings.h"

namespace {

// TScratchTest gives each test its folder Dir, where the fixture writes, opens and reads back the
// configuration file.
class TMainSettingsTest : public kstest::TScratchTest {
 protected:
  void WriteIni(const std::vector<std::string>& lines) {
    std::string text;
    // Each line ends in CR LF, the form that Stored and the final search expect the saved file to
    // have.
    for (const std::string& line : lines) text += line + "\r\n";
    kstest::WriteFile(Dir / "VarnoKestrane.ini", text);
  }
  TRef<IConfig> Open() { return TRef<IConfig>(TConfig::Create("VarnoKestrane.ini", App.Get())); }
  std::string Ini() { return kstest::ReadFile(Dir / "VarnoKestrane.ini"); }

  // Dir belongs to the base class, so it is already set when this initializer runs.
  TRef<kstest::TFolderApp> App = MakeRef<kstest::TFolderApp>(Dir.string());
};

// A value as the control shows it, in one line.
std::string Shown(TControlKind kind, const TControlValue& v) {
  // Each control kind is reduced to one comparable string; kinds not listed here show their Text.
  switch (kind) {
    case TControlKind::Check:
      return v.Checked ? "checked" : "unchecked";
    case TControlKind::Choice:
      return "item " + std::to_string(v.Index);
    case TControlKind::UpDown:
      return std::to_string(v.Number);
    case TControlKind::Ext: {
      std::string items;
      // Items are joined with "|", so {".ini", ".pdf"} shows as ".ini|.pdf".
      for (const std::string& item : v.Items) items += (items.empty() ? "" : "|") + item;
      return items;
    }
    case TControlKind::CheckPair:
      return std::string(v.Checked ? "checked" : "unchecked") + ", radio " + std::to_string(v.Index);
    default:
      return v.Text;
  }
}

// The value of key in [section] of the file, "<none>" when absent.
std::string Stored(const std::string& ini, const std::string& section, const std::string& key) {
  // The section is searched with its CR LF, and its body ends at the next line that starts with
  // "[", or at the end of the file.
  const size_t start = ini.find("[" + section + "]\r\n");
  if (start == std::string::npos) return "<none>";
  const size_t end = ini.find("\r\n[", start);
  const std::string body = ini.substr(start, end == std::string::npos ? std::string::npos : end - start);
  // The key is searched after a CR LF, so it matches only at the start of a line inside the
  // section.
  const size_t at = body.find("\r\n" + key + "=");
  if (at == std::string::npos) return "<none>";
  // at points at the CR LF, so the value starts 2 + key.size() + 1 further on: for "LogMode" that
  // is 10 characters past at.
  const size_t value = at + 3 + key.size();
  // For a last line without a CR LF, find returns npos, and substr then takes the rest of the
  // body.
  return body.substr(value, body.find("\r\n", value) - value);
}

struct TRuleCase {
  const char* Name;
  std::vector<std::string> Ini;
  const char* Setting;
  const char* ShownAs;
  // An empty function leaves the loaded value as it is, so the case checks how an unedited value
  // saves.
  std::function<void(TControlValue&)> Edit;  // what the administrator changes, if anything
  const char* Section;
  const char* Key;
  const char* SavedAs;
};

TEST_F(TMainSettingsTest, StoredValuesAreShownAndSavedByTheirRules) {
  const auto uncheck = [](TControlValue& v) { v.Checked = false; };
  const TRuleCase cases[] = {
      {"log mode below the range", {"[Logging]", "LogMode=0"}, "LogMode", "item 0", {}, "Logging", "LogMode", "1"},
      {"log mode above the range", {"[Logging]", "LogMode=7"}, "LogMode", "item 4", {}, "Logging", "LogMode", "5"},
      {"log mode chosen",
       {"[Logging]", "LogMode=2"},
       "LogMode",
       "item 1",
       [](TControlValue& v) { v.Index = 3; },
       "Logging",
       "LogMode",
       "4"},
      {"inform without admin address",
       {"[Common]", "InformOnVirus=1", "AdminAddress="},
       "InformOnVirus",
       "unchecked",
       {},
       "Common",
       "InformOnVirus",
       "0"},
      {"inform with an admin address without an at sign",
       {"[Common]", "InformOnVirus=1", "AdminAddress=admin"},
       "InformOnVirus",
       "unchecked",
       {},
       "Common",
       "InformOnVirus",
       "0"},
      {"inform with admin address",
       {"[Common]", "InformOnVirus=1", "AdminAddress=a@b"},
       "InformOnVirus",
       "checked",
       {},
       "Common",
       "InformOnVirus",
       "1"},
      {"block mode the list does not offer",
       {"[Invalid Attachments Checks]", "BlockMode=Remove"},
       "BlockInvalidAttachments",
       "item -1",
       {},
       "Invalid Attachments Checks",
       "BlockMode",
       "Remove"},
      {"block mode chosen instead",
       {"[Invalid Attachments Checks]", "BlockMode=Remove"},
       "BlockInvalidAttachments",
       "item -1",
       [](TControlValue& v) { v.Index = 1; },
       "Invalid Attachments Checks",
       "BlockMode",
       "MarkAsVirus"},
      {"spam filter trimmed",
       {"[SpamFilter]", "SpamFilter=/bin/spam"},
       "SpamFilter",
       "/bin/spam",
       [](TControlValue& v) { v.Text = "  /bin/spam -x \t"; },
       "SpamFilter",
       "SpamFilter",
       "/bin/spam -x"},
      {"spam address trimmed",
       {},
       "SpamFilterMailAddress",
       "spam@localhost",
       [](TControlValue& v) { v.Text = " s@x "; },
       "SpamFilter",
       "MailAddress",
       "s@x"},
      {"scanner as typed",
       {},
       "VirusScan",
       "",
       [](TControlValue& v) { v.Text = " /bin/scan  "; },
       "VirusScan",
       "Command1",
       " /bin/scan  "},
      {"exit codes as typed",
       {},
       "VirusScan2ExitCode",
       "1-99",
       [](TControlValue& v) { v.Text = "1-5 "; },
       "VirusScan",
       "Command2VirusExitCode",
       "1-5 "},
      {"scan only the listed",
       {"[VirusScan]", "ScanOnlyExtensions=Ext"},
       "ScanOnlyExtensions",
       "checked, radio 0",
       {},
       "VirusScan",
       "ScanOnlyExtensions",
       "Ext"},
      {"scan all but the listed",
       {"[VirusScan]", "ScanOnlyExtensions=NotExt"},
       "ScanOnlyExtensions",
       "checked, radio 1",
       {},
       "VirusScan",
       "ScanOnlyExtensions",
       "NotExt"},
      {"scan only, unchecked whatever the radio",
       {"[VirusScan]", "ScanOnlyExtensions=NotExt"},
       "ScanOnlyExtensions",
       "checked, radio 1",
       uncheck,
       "VirusScan",
       "ScanOnlyExtensions",
       "Off"},
      {"scan only, off",
       {"[VirusScan]", "ScanOnlyExtensions=Off"},
       "ScanOnlyExtensions",
       "unchecked, radio 0",
       [](TControlValue& v) { v.Checked = true; },
       "VirusScan",
       "ScanOnlyExtensions",
       "Ext"},
      {"extensions get their dot and their order",
       {"[Attachment Extensions]", "InvalidExts=exe/COM/*.zip"},
       "InvalidAttachmentExts",
       ".*.zip|.COM|.exe",
       {},
       "Attachment Extensions",
       "InvalidExts",
       ".*.zip/.COM/.exe"},
      {"scan-only extensions",
       {"[VirusScan]", "NoScanFileExts=pdf/ini"},
       "NoVirusScanFileExts",
       ".ini|.pdf",
       {},
       "VirusScan",
       "NoScanFileExts",
       ".ini/.pdf"},
      {"number held to its range",
       {"[Red Alert]", "MinuteSpan=5000"},
       "RedAlertMinuteSpan",
       "1440",
       {},
       "Red Alert",
       "MinuteSpan",
       "1440"},
      {"wait time",
       {"[Common]", "MaxExecWaitTime=33"},
       "MaxExecWaitTime",
       "33",
       [](TControlValue& v) { v.Number = 241; },
       "Common",
       "MaxExecWaitTime",
       "240"},
      {"format unedited keeps its bytes",
       {"[Scanned Text]", "HtmlTextFormat=\"<b>\\m</b>\""},
       "ScannedTextHtmlTextFormat",
       "<b>\n</b>",
       {},
       "Scanned Text",
       "HtmlTextFormat",
       "\"<b>\\m</b>\""},
      {"format edited is escaped again",
       {"[Scanned Text]", "HtmlTextFormat=\"<b>\\m</b>\""},
       "ScannedTextHtmlTextFormat",
       "<b>\n</b>",
       [](TControlValue& v) { v.Text = "<i>\n</i>\t"; },
       "Scanned Text",
       "HtmlTextFormat",
       "\"<i>\\n</i>\t\""},
      {"format lines",
       {"[Scanned Text]", "PlainTextFormat=\"L1\\nL2\""},
       "ScannedTextPlainTextFormat",
       "L1\nL2",
       {},
       "Scanned Text",
       "PlainTextFormat",
       "\"L1\\nL2\""},
      {"address memo",
       {"[ASmtp Adresses]", "*@a", "*@b"},
       "ASmtpAdresses",
       "*@a\n*@b",
       [](TControlValue& v) { v.Text += "\n*@c\n"; },
       "ASmtp Adresses",
       "*@c",
       "<none>"},
  };
  // Each case rewrites the whole file first, so no case sees another case's save.
  for (const TRuleCase& c : cases) {
    SCOPED_TRACE(c.Name);
    WriteIni(c.Ini);
    // SettingIndex throws std::invalid_argument for a name it does not know, as the
    // AnUnknownSettingIsRefused test shows.
    const size_t row = SettingIndex(c.Setting);
    {
      // The braces end the configuration's lifetime before the file is read back; config->Save is
      // what writes the file.
      TRef<IConfig> config = Open();
      TSettingValues values = LoadSettings(*config);
      EXPECT_EQ(Shown(MainSettings()[row].Kind, values[row]), c.ShownAs);
      // The edit stands in for the administrator changing the shown value between load and save.
      if (c.Edit) c.Edit(values[row]);
      SaveSettings(*config, values);
      config->Save();
    }
    EXPECT_EQ(Stored(Ini(), c.Section, c.Key), c.SavedAs);
  }
  // The memo's lines are the section's lines.
  EXPECT_NE(Ini().find("[ASmtp Adresses]\r\n*@a\r\n*@b\r\n*@c\r\n\r\n"), std::string::npos) << Ini();
}

// The log mode is held to its range in the configuration itself as soon as it is loaded.
TEST_F(TMainSettingsTest, LogModeIsClampedInTheConfiguration) {
  WriteIni({"[Logging]", "LogMode=9"});
  TRef<IConfig> config = Open();
  LoadSettings(*config);
  // LogMode 9 is above the range and is held to 5, the same upper bound under which the table
  // shows 7 as item 4 and saves it as 5.
  EXPECT_EQ(config->GetLogMode(), 5);
}

// A configuration as the window writes it is a fixed point of loading and saving.
TEST_F(TMainSettingsTest, LoadingAndSavingKeepEveryByte) {
  // The golden file is one the window itself wrote; the path comes from the build's
  // KS_WINDOW_TEST_DATA.
  const std::string golden = kstest::ReadFile(std::string(KS_WINDOW_TEST_DATA) + "/applied.ini");
  kstest::WriteFile(Dir / "VarnoKestrane.ini", golden);
  {
    TRef<IConfig> config = Open();
    // Loading and saving with no edit between must leave the file byte for byte as it was.
    SaveSettings(*config, LoadSettings(*config));
    config->Save();
  }
  EXPECT_EQ(Ini(), golden);
}

TEST(MainSettings, AnUnknownSettingIsRefused) { EXPECT_THROW(SettingIndex("MailCheckMode"), std::invalid_argument); }

TEST(MainSettings, InformingNeedsAnAtInTheAddress) {
  // Only an address containing "@" allows informing; an empty address does not.
  EXPECT_TRUE(InformOnVirusAllowed("admin@example.org"));
  EXPECT_FALSE(InformOnVirusAllowed("admin"));
  EXPECT_FALSE(InformOnVirusAllowed(""));
}

TEST(MainSettings, HostCommandLineQuotesAProgramWithABlank) {
  // The starter's path is quoted only when it holds a blank, and a trailing "/" on the folder is
  // not doubled.
  EXPECT_EQ(HostCommandLine("/opt/VarnoKestrane"), "/opt/VarnoKestrane/KSFastStart \"$FILE$\"");
  EXPECT_EQ(HostCommandLine("/srv/with blank/VarnoKestrane"),
            "\"/srv/with blank/VarnoKestrane/KSFastStart\" \"$FILE$\"");
  EXPECT_EQ(HostCommandLine("/opt/x/"), "/opt/x/KSFastStart \"$FILE$\"");
}

}  // namespace
