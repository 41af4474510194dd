// The controls of a plug-in's option page without a window: what one control line asks for (its kind,
// texts and where its value lives), and how that value is loaded and saved. A value without a file lives in
// the main configuration, any other in the file the configuration opens for the name; an option file is
// saved when its control is done, the main configuration by the caller.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "KSIntf.h"
#include "PluginOptions.h"

// Sizes a text asks for are held to what a page can show.
constexpr int32_t MaxOptionControlExtent = 10000;

struct TOptionControl {
  TOptionKeyword Kind = TOptionKeyword::Unknown;
  std::string Caption;  // LABEL, URL, CHECKBOX, EDIT (its label), read C-escaped
  std::string Address;  // URL, read C-escaped
  std::string File;     // CHECKBOX, EDIT, MEMO: empty for the main configuration
  std::string Section;
  std::string Key;                    // CHECKBOX, EDIT
  std::string Default;                // read C-escaped
  std::optional<int32_t> LabelWidth;  // EDIT: parameter 5 as an integer
  bool Password = false;              // EDIT: parameter 5 "true" or "1"
  int32_t Height = 100;               // MEMO: parameter 3 as an integer, 100 when it is none
  // Whether the value is read and written at all (a CHECKBOX or EDIT needs a section and a key).
  bool HasValue() const { return !Section.empty() && !Key.empty(); }
};

// The control line keyword(parameters) as its keyword's table row reads it.
TOptionControl DescribeOptionControl(std::string_view keyword, std::string_view parameters);

// A text as a label or memo shows it: each line break one LF.
std::string ShownText(std::string_view text);

struct TOptionCheck {
  bool Checked = false;
  bool Stored = false;  // the file held the value
};
TOptionCheck LoadOptionCheck(IConfig& config, const TOptionControl& control);
// A stored value the administrator left alone is not written again (a stored "true" stays "true").
void SaveOptionCheck(IConfig& config, const TOptionControl& control, const TOptionCheck& loaded, bool checked);

// One line: a default's line breaks show as blanks, as they would be saved.
std::string LoadOptionEdit(IConfig& config, const TOptionControl& control);
void SaveOptionEdit(IConfig& config, const TOptionControl& control, const std::string& text);

struct TOptionMemo {
  std::string Text;       // the lines joined by LF
  bool FromFile = false;  // read from the file, not the default
};
// With a section its raw lines (the default while it is missing); without one the whole file (the default
// while it is empty).
TOptionMemo LoadOptionMemo(IConfig& config, const TOptionControl& control);
// Unchanged text read from the file is not written again (writing moves a section to the end of its file;
// a whole file written back loses its comments). A memo without a section becomes the file's lines, and
// a file keeps only sections and their lines: the answer is the number of the memo's lines it dropped.
size_t SaveOptionMemo(IConfig& config, const TOptionControl& control, const TOptionMemo& loaded,
                      const std::string& text);
