// The text with which a plug-in library describes its option page: line 0 the tab's caption, every further
// line a control ("KEYWORD(parameters)") or a gap. The text is the plug-in's, so it is read as outside
// input: every text gives a page or a reason for refusing it, in time linear in its length.
// Limits: at most MaxOptionTextSize bytes and MaxOptionLines lines.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

constexpr std::size_t MaxOptionTextSize = 65536;
constexpr std::size_t MaxOptionLines = 1000;

// Why the text gets no page ("its text is longer than ..."); empty when it gets one.
std::string OptionTextRefusal(std::string_view text);

// Lines separated by CR LF, CR or LF; a break at the very end adds no line.
std::vector<std::string> SplitOptionLines(std::string_view text);

struct TOptionLine {
  bool Blank = false;   // empty or blank: a gap
  std::string Keyword;  // as written; empty: the line adds nothing
  std::string Parameters;
};
// Before the first "(" the keyword (trimmed), after it the parameters (trimmed, one final ")" dropped); a
// line without "(" is a keyword as it stands.
TOptionLine ParseOptionLine(std::string_view line);

enum class TOptionKeyword { Label, Url, CheckBox, Hr, Edit, Memo, Unknown };
// Matched without regard to ASCII case.
TOptionKeyword OptionKeyword(std::string_view keyword);

// The parameter text as items: quoted items may hold commas and blanks (a doubled quote is one quote),
// others end at a blank, a control character or a comma; ",," gives an empty item, a final comma nothing.
std::vector<std::string> SplitOptionParams(std::string_view parameters);
// Parameter index (from 0), empty when missing; unescape reads it as C-escaped text.
std::string GetOptionParam(std::string_view parameters, int index, bool unescape);
// "true" in any case, or "1".
bool StrIsTrue(std::string_view s);
// The name as a component identifier: "_" before a leading digit, "_" for every character but 0-9, A-Z,
// a-z and "_".
std::string MakeIdent(std::string_view name);
// Line 0, or when that is blank the file-name part of the plug-in's name (after its last '\', ':' or '/').
std::string PageCaption(std::string_view line0, std::string_view pluginName);
