// The reader of plug-in option texts on any bytes, checked step by step against a plain reference: the
// refusal limits, the line split, each line's keyword and parameter text, the parameter items (a state
// machine read one character at a time), the keyword's kind, what each line asks of its control, and the
// identifier and caption of the name.
// Input: byte 0 is the length of the plug-in's name (up to 31) that follows; the rest is the option text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "PluginOptions.h"
#include "PluginValues.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

bool Blank(char c) { return static_cast<unsigned char>(c) <= ' '; }

std::string Trimmed(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && Blank(s[a])) ++a;
  while (b > a && Blank(s[b - 1])) --b;
  return s.substr(a, b - a);
}

std::vector<std::string> Lines(const std::string& t) {
  std::vector<std::string> lines;
  std::string current;
  bool open = false;
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i] == '\r' || t[i] == '\n') {
      lines.push_back(current);
      current.clear();
      open = false;
      if (t[i] == '\r' && i + 1 < t.size() && t[i + 1] == '\n') ++i;
    } else {
      current += t[i];
      open = true;
    }
  }
  if (open) lines.push_back(current);
  return lines;
}

std::vector<std::string> Items(const std::string& t) {
  enum { Lead, Plain, Quoted, QuoteSeen, After, AfterComma } state = Lead;
  std::vector<std::string> items;
  std::string current;
  for (size_t i = 0; i <= t.size(); ++i) {
    const bool end = i == t.size();
    const char c = end ? '\0' : t[i];
    // A character that starts an item (never a blank).
    auto begin = [&] {
      current.clear();
      if (c == '"') {
        state = Quoted;
      } else if (c == ',') {
        items.emplace_back();
        state = AfterComma;
      } else {
        current = c;
        state = Plain;
      }
    };
    switch (state) {
      case Lead:
      case After:
      case AfterComma:
        if (end) return items;
        if (Blank(c)) break;
        if (c == ',' && state == After) {
          state = AfterComma;
          break;
        }
        begin();
        break;
      case Plain:
        if (end || Blank(c) || c == ',') {
          items.push_back(current);
          state = end || c != ',' ? After : AfterComma;
        } else {
          current += c;
        }
        break;
      case Quoted:
        if (end) {
          items.push_back(current);
          break;
        }
        if (c == '"')
          state = QuoteSeen;
        else
          current += c;
        break;
      case QuoteSeen:
        if (c == '"' && !end) {
          current += '"';
          state = Quoted;
          break;
        }
        items.push_back(current);
        state = After;
        if (end) return items;
        if (Blank(c)) break;
        if (c == ',') {
          state = AfterComma;
          break;
        }
        begin();
        break;
    }
  }
  return items;
}

void CheckLine(const std::string& line) {
  const TOptionLine parsed = ParseOptionLine(line);
  Check(parsed.Blank == Trimmed(line).empty());
  if (parsed.Blank) return;
  size_t open = 0;
  while (open < line.size() && line[open] != '(') ++open;
  if (open == line.size()) {
    Check(parsed.Keyword == line && parsed.Parameters.empty());
  } else {
    std::string parameters = Trimmed(line.substr(open + 1));
    if (!parameters.empty() && parameters[parameters.size() - 1] == ')') parameters.resize(parameters.size() - 1);
    Check(parsed.Keyword == Trimmed(line.substr(0, open)));
    Check(parsed.Parameters == parameters);
  }
  std::string upper;
  for (char c : parsed.Keyword) upper += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
  const char* const names[] = {"LABEL", "URL", "CHECKBOX", "HR", "EDIT", "MEMO"};
  TOptionKeyword kind = TOptionKeyword::Unknown;
  for (int i = 0; i < 6; ++i)
    if (upper == names[i]) kind = static_cast<TOptionKeyword>(i);
  Check(OptionKeyword(parsed.Keyword) == kind);

  const std::vector<std::string> items = Items(parsed.Parameters);
  Check(SplitOptionParams(parsed.Parameters) == items);
  for (size_t i = 0; i <= items.size() && i < 8; ++i) {
    Check(GetOptionParam(parsed.Parameters, static_cast<int>(i), false) == (i < items.size() ? items[i] : ""));
    GetOptionParam(parsed.Parameters, static_cast<int>(i), true);
  }

  // What the line asks of its control: its kind, and sizes a page can show.
  const TOptionControl control = DescribeOptionControl(parsed.Keyword, parsed.Parameters);
  Check(control.Kind == kind);
  Check(control.Height >= 0 && control.Height <= MaxOptionControlExtent);
  Check(!control.LabelWidth || (*control.LabelWidth >= 0 && *control.LabelWidth <= MaxOptionControlExtent));
  Check(ShownText(control.Caption).find('\r') == std::string::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t nameLength = std::min<size_t>(data[0] % 32, size - 1);
  const std::string name(reinterpret_cast<const char*>(data + 1), nameLength);
  const std::string text(reinterpret_cast<const char*>(data + 1 + nameLength), size - 1 - nameLength);

  const std::vector<std::string> lines = Lines(text);
  const bool tooLong = text.size() > MaxOptionTextSize || lines.size() > MaxOptionLines;
  Check(OptionTextRefusal(text).empty() != tooLong);
  Check(SplitOptionLines(text) == lines);
  if (!tooLong)
    for (size_t i = 1; i < lines.size(); ++i) CheckLine(lines[i]);

  const std::string ident = MakeIdent(name);
  const bool digit = !name.empty() && name[0] >= '0' && name[0] <= '9';
  Check(ident.size() == name.size() + (digit ? 1 : 0));
  for (size_t i = 0; i < ident.size(); ++i) {
    const char c = ident[i];
    Check((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_');
    if (i >= (digit ? 1u : 0u) && name[i - (digit ? 1 : 0)] == c) continue;
    Check(c == '_');
  }
  const std::string caption = PageCaption(lines.empty() ? "" : lines[0], name);
  if (!lines.empty() && !Trimmed(lines[0]).empty()) Check(caption == lines[0]);
  return 0;
}
