/*
 * Reads a plugin's option text. The whole text is first checked against size and line limits, then
 * split into lines. Each line splits into a keyword and its parenthesised parameter text, and the
 * parameters split into items that are separated by commas or blanks and may be quoted. Small
 * helpers turn a parameter into a boolean or an identifier, and choose a page caption.
 */
#include "PluginOptions.h"

#include "KSStringList.h"
#include "KSText.h"
#include "Utils.h"

namespace {

// Every byte up to the space counts, so tab, CR, LF and NUL all separate items.
bool IsBlankOrControl(char c) { return static_cast<unsigned char>(c) <= ' '; }

}  // namespace

// An empty result means the text is accepted. The size test runs first, so text over the size
// limit is never split into lines.
std::string OptionTextRefusal(std::string_view text) {
  if (text.size() > MaxOptionTextSize) return "its text is longer than " + std::to_string(MaxOptionTextSize) + " bytes";
  if (SplitOptionLines(text).size() > MaxOptionLines)
    return "its text has more than " + std::to_string(MaxOptionLines) + " lines";
  return std::string();
}

std::vector<std::string> SplitOptionLines(std::string_view text) {
  ksrtl::TStringList lines;
  lines.SetText(text);
  return {lines.begin(), lines.end()};
}

TOptionLine ParseOptionLine(std::string_view line) {
  TOptionLine result;
  if (ksrtl::Trim(line).empty()) {
    result.Blank = true;
    return result;
  }
  const std::size_t open = line.find('(');
  // Without "(", the whole line becomes the keyword, untrimmed, and Parameters stays empty.
  if (open == std::string_view::npos) {
    result.Keyword = std::string(line);
    return result;
  }
  // Example: "EDIT ( a, b )" gives Keyword "EDIT" and Parameters "a, b". A single trailing ")" is
  // dropped, and a missing one is tolerated.
  result.Keyword = ksrtl::Trim(line.substr(0, open));
  result.Parameters = ksrtl::Trim(line.substr(open + 1));
  if (!result.Parameters.empty() && result.Parameters.back() == ')') result.Parameters.pop_back();
  return result;
}

TOptionKeyword OptionKeyword(std::string_view keyword) {
  static const std::vector<std::string> keywords = {"LABEL", "URL", "CHECKBOX", "HR", "EDIT", "MEMO"};
  const int32_t index = CaseStringOf(keyword, keywords);
  // A list index is cast straight to the enum, so the list order must match the order of
  // TOptionKeyword's members.
  return index < 0 ? TOptionKeyword::Unknown : static_cast<TOptionKeyword>(index);
}

// Example: `a, "b ""c""" d` gives the items a, `b "c"` and d. Two commas in a row give an empty
// item between them.
std::vector<std::string> SplitOptionParams(std::string_view parameters) {
  std::vector<std::string> items;
  const std::size_t n = parameters.size();
  std::size_t p = 0;
  auto skipBlanks = [&] {
    while (p < n && IsBlankOrControl(parameters[p])) ++p;
  };
  skipBlanks();
  while (p < n) {
    std::string item;
    if (parameters[p] == '"') {
      // To the matching quote (or the end of the text); a doubled quote is one quote.
      for (++p; p < n; ++p) {
        if (parameters[p] != '"') {
          item += parameters[p];
        } else if (p + 1 < n && parameters[p + 1] == '"') {
          item += '"';
          ++p;
        } else {
          ++p;
          break;
        }
      }
    } else {
      const std::size_t start = p;
      while (p < n && !IsBlankOrControl(parameters[p]) && parameters[p] != ',') ++p;
      item = std::string(parameters.substr(start, p - start));
    }
    items.push_back(std::move(item));
    skipBlanks();
    if (p < n && parameters[p] == ',') {
      ++p;
      skipBlanks();
    }
  }
  return items;
}

std::string GetOptionParam(std::string_view parameters, int index, bool unescape) {
  const std::vector<std::string> items = SplitOptionParams(parameters);
  // An index out of range gives "", the same result as an empty item.
  if (index < 0 || static_cast<std::size_t>(index) >= items.size()) return std::string();
  const std::string& item = items[static_cast<std::size_t>(index)];
  // Quoted, so that quotes of the item's own are not taken for the enclosing pair.
  return unescape ? CTextToText("\"" + item + "\"") : item;
}

// Only "1" or "true" in any letter case count as true; everything else, "" included, is false.
bool StrIsTrue(std::string_view s) { return s == "1" || ksrtl::SameText(s, "true"); }

std::string MakeIdent(std::string_view name) {
  std::string ident;
  // Example: "3d view" gives "_3d_view". Each byte outside ASCII letters, digits and "_" becomes
  // "_".
  if (!name.empty() && name.front() >= '0' && name.front() <= '9') ident += '_';
  for (char c : name) {
    const bool plain = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
    ident += plain ? c : '_';
  }
  return ident;
}

std::string PageCaption(std::string_view line0, std::string_view pluginName) {
  if (!ksrtl::Trim(line0).empty()) return std::string(line0);
  // Example: a blank line0 with "C:\plugins\Foo.so" gives "Foo.so". A non-blank line0 is returned
  // untrimmed.
  const std::size_t separator = pluginName.find_last_of("\\:/");
  return std::string(separator == std::string_view::npos ? pluginName : pluginName.substr(separator + 1));
}
