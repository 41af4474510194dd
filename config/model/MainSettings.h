// The main window's settings without a window: one table names, for every setting the window shows, the
// control that shows it and the control's kind; loading turns the engine's configuration into the
// controls' values and saving turns them back, with the rules between the two. The window only copies
// values into its controls and out again.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "KSIntf.h"

enum class TControlKind : uint8_t {
  Check,     // a check box: Checked
  Choice,    // a drop-down list: Index (-1: no item)
  Edit,      // a one-line edit: Text
  UpDown,    // a number between Minimum and Maximum: Number
  Lines,     // a memo of lines: Text, the lines joined by LF
  CText,     // a memo of a C-escaped value: Text, its lines joined by LF
  Ext,       // an extension list: Items, each with a leading "."
  CheckPair  // a check box with two radio buttons: Checked, Index the radio button checked (0 or 1)
};

// One control's value as the window shows it, and what loading found that the control cannot show.
struct TControlValue {
  bool Checked = false;
  int32_t Index = -1;
  int32_t Number = 0;
  std::string Text;
  std::vector<std::string> Items;
  // A Choice's stored ordinal, saved again while no item is chosen; a CText's stored value and the text
  // it was shown as, saved again while the memo holds that text.
  int32_t LoadedOrdinal = 0;
  std::string LoadedValue;
  std::string LoadedText;
};

struct TSettingRow {
  const char* Setting;  // the configuration's property
  const char* Control;  // the object name of the control that shows it
  TControlKind Kind;
  std::function<void(IConfig& config, TControlValue& value)> Load;
  std::function<void(IConfig& config, const TControlValue& value)> Save;
  int32_t Minimum = 0;  // UpDown: the range; Choice: Maximum is the number of items offered
  int32_t Maximum = 0;
  const char* Radios[2] = {nullptr, nullptr};  // CheckPair: the radio buttons for Index 0 and 1
  const char* Form = nullptr;                  // the form of the control: the main window when null
  const char* RadioForm = nullptr;             // the form of the radio buttons
};

// Every setting the window shows, in the order apply writes them.
const std::vector<TSettingRow>& MainSettings();
// The row number of a setting; raises for a name the table does not hold.
size_t SettingIndex(std::string_view setting);

using TSettingValues = std::vector<TControlValue>;
// The values of every row of MainSettings. LogMode is first held to 1..5 in the configuration itself.
TSettingValues LoadSettings(IConfig& config);
// Writes every row's value through its setter (the configuration is not saved).
void SaveSettings(IConfig& config, const TSettingValues& values);

// "." in front of a non-empty extension that does not start with one.
std::string DotPrefixed(std::string extension);

// The box "inform on virus" can be checked only while the admin address holds an at sign.
bool InformOnVirusAllowed(std::string_view adminAddress);

// The command line to enter in the host as its virus scanner: the program in quotes when its path holds
// a blank (the host splits the line at blanks), the file macro always in quotes.
std::string HostCommandLine(const std::string& engineFolder);
