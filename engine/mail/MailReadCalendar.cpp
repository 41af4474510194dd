#include "MailReadCalendar.h"

#include <algorithm>
#include <functional>
#include <unordered_map>
#include <unordered_set>

#include "KSText.h"

namespace {

bool IsFoldBlank(char c) { return c == ' ' || c == '\t'; }

// The white space Python's strip skips in bytes.
constexpr std::string_view CalendarBlanks = " \t\r\n\v\f";

std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && IsFoldBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsFoldBlank(s.back())) s.remove_suffix(1);
  return s;
}

// How a program cuts a calendar into its logical lines.
enum class TLines {
  Rfc,     // LF (CR LF) ends a line; a line beginning with a blank or TAB continues the one before
  Python,  // "(\r?\n)+[ \t]" goes, then every line break of Python's splitlines splits
  Cr,      // as Rfc, with a bare CR a line end too
};

// The length of the line break at i as Python's splitlines knows them (0: none); UTF-8 for U+0085,
// U+2028 and U+2029.
std::size_t PythonBreak(std::string_view s, std::size_t i) {
  const char c = s[i];
  if (c == '\r') return i + 1 < s.size() && s[i + 1] == '\n' ? 2 : 1;
  if (c == '\n' || c == '\v' || c == '\f' || c == '\x1C' || c == '\x1D' || c == '\x1E') return 1;
  const std::string_view rest = s.substr(i);
  if (rest.starts_with("\xC2\x85")) return 2;
  if (rest.starts_with("\xE2\x80\xA8") || rest.starts_with("\xE2\x80\xA9")) return 3;
  return 0;
}

// Python's unfolding: every run of line breaks ("\r\n" or "\n") followed by a blank or TAB goes with it.
// Where a run is followed by anything else, no position inside it begins a fold either.
std::string PythonUnfolded(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    std::size_t j = i;
    while (j < s.size()) {
      if (s[j] == '\r' && j + 1 < s.size() && s[j + 1] == '\n') {
        j += 2;
      } else if (s[j] == '\n') {
        ++j;
      } else {
        break;
      }
    }
    if (j > i && j < s.size() && IsFoldBlank(s[j])) {
      i = j + 1;
    } else if (j > i) {
      out.append(s.substr(i, j - i));
      i = j;
    } else {
      out.push_back(s[i++]);
    }
  }
  return out;
}

template <class TSink>
void EachLogicalLine(std::string_view text, TLines mode, TSink&& sink) {
  if (mode == TLines::Python) {
    const std::string unfolded = PythonUnfolded(text);
    const std::string_view s(unfolded);
    std::size_t start = 0;
    for (std::size_t i = 0; i < s.size();) {
      const std::size_t n = PythonBreak(s, i);
      if (n == 0) {
        ++i;
        continue;
      }
      sink(s.substr(start, i - start));
      i += n;
      start = i;
    }
    if (start < s.size()) sink(s.substr(start));
    return;
  }
  std::string logical;
  bool open = false;
  auto physical = [&](std::string_view line) {
    if (open && !line.empty() && IsFoldBlank(line[0])) {
      logical.append(line.substr(1));
      return;
    }
    if (open) sink(std::string_view(logical));
    logical.assign(line);
    open = true;
  };
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool lf = text[i] == '\n';
    const bool cr = mode == TLines::Cr && text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n');
    if (!lf && !cr) continue;
    std::size_t end = i;
    if (lf && end > start && text[end - 1] == '\r') --end;
    physical(text.substr(start, end - start));
    start = i + 1;
  }
  if (start < text.size()) physical(text.substr(start));
  if (open) sink(std::string_view(logical));
}

struct TParam {
  std::string Name;
  std::vector<std::string> Values;
};

// The first ':' that ends the parameters, and the ';' that split them: outside quotes, where a quote
// opens only at a value's start (RFC 5545), or wherever it stands (Python).
struct TProperty {
  std::string_view Name;
  std::vector<TParam> Params;
  std::string_view Value;
};

std::string WithoutQuotes(std::string_view v) {
  if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
  return std::string(v);
}

// Splits s at sep outside quotes that toggle wherever they stand.
std::vector<std::string_view> QuoteSplit(std::string_view s, char sep, bool once = false) {
  std::vector<std::string_view> pieces;
  bool quoted = false;
  std::size_t start = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '"') quoted = !quoted;
    if (!quoted && s[i] == sep && !(once && !pieces.empty())) {
      pieces.push_back(s.substr(start, i - start));
      start = i + 1;
    }
  }
  pieces.push_back(s.substr(start));
  return pieces;
}

bool ReadPropertyPython(std::string_view line, TProperty& p) {
  std::size_t nameEnd = std::string_view::npos, valueStart = std::string_view::npos;
  bool quoted = false;
  for (std::size_t i = 0; i < line.size() && valueStart == std::string_view::npos; ++i) {
    if (!quoted && (line[i] == ';' || line[i] == ':') && nameEnd == std::string_view::npos) nameEnd = i;
    if (!quoted && line[i] == ':') valueStart = i;
    if (line[i] == '"') quoted = !quoted;
  }
  if (valueStart == std::string_view::npos) return false;
  p.Name = Trimmed(line.substr(0, nameEnd));
  p.Value = line.substr(valueStart + 1);
  if (nameEnd == valueStart) return true;
  for (std::string_view piece : QuoteSplit(line.substr(nameEnd + 1, valueStart - nameEnd - 1), ';')) {
    const std::vector<std::string_view> kv = QuoteSplit(piece, '=', true);
    TParam param{std::string(Trimmed(kv[0])), {}};
    if (kv.size() > 1)
      for (std::string_view v : QuoteSplit(kv[1], ',')) param.Values.push_back(WithoutQuotes(v));
    p.Params.push_back(std::move(param));
  }
  return true;
}

bool ReadPropertyRfc(std::string_view line, TProperty& p) {
  std::size_t i = line.find_first_of(";:");
  if (i == std::string_view::npos) return false;
  p.Name = Trimmed(line.substr(0, i));
  while (i < line.size() && line[i] == ';') {
    const std::size_t keyStart = ++i;
    while (i < line.size() && line[i] != '=' && line[i] != ';' && line[i] != ':') ++i;
    TParam param{std::string(Trimmed(line.substr(keyStart, i - keyStart))), {}};
    if (i < line.size() && line[i] == '=') {
      do {
        ++i;
        if (i < line.size() && line[i] == '"') {
          const std::size_t close = line.find('"', i + 1);
          if (close == std::string_view::npos) return false;
          param.Values.emplace_back(line.substr(i + 1, close - i - 1));
          // What stands behind the closing quote belongs to no value.
          i = close + 1;
          while (i < line.size() && line[i] != ',' && line[i] != ';' && line[i] != ':') ++i;
        } else {
          const std::size_t valueStart = i;
          while (i < line.size() && line[i] != ',' && line[i] != ';' && line[i] != ':') ++i;
          param.Values.emplace_back(line.substr(valueStart, i - valueStart));
        }
      } while (i < line.size() && line[i] == ',');
    }
    p.Params.push_back(std::move(param));
  }
  if (i >= line.size() || line[i] != ':') return false;
  p.Value = line.substr(i + 1);
  return true;
}

// RFC 6868: ^n a line break, ^^ a caret, ^' a double quote.
std::string CaretDecoded(std::string_view v) {
  std::string out;
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (v[i] == '^' && i + 1 < v.size() &&
        (v[i + 1] == 'n' || v[i + 1] == 'N' || v[i + 1] == '^' || v[i + 1] == '\'')) {
      ++i;
      out.push_back(v[i] == '^' ? '^' : v[i] == '\'' ? '"' : '\n');
    } else {
      out.push_back(v[i]);
    }
  }
  return out;
}

// Names in the order found, each once; looked up by hash, since a calendar may repeat a name endlessly.
struct TNames {
  std::vector<std::string> List;
  std::unordered_set<std::string> Seen;
  void Add(std::string name) {
    if (Seen.insert(name).second) List.push_back(std::move(name));
  }
};

}  // namespace

bool IsCalendarName(std::string_view Name) noexcept { return NameEndsIn(Name, {".ics", ".ifb", ".vcs"}); }

bool IsCalendarText(std::string_view Text) noexcept {
  const std::size_t first = Text.find_first_not_of(CalendarBlanks);
  return first != std::string_view::npos && ksrtl::StartsText("BEGIN:VCALENDAR", Text.substr(first));
}

bool IsCalendarPart(TMailPart& Part) {
  if (Part.SomeContentTypeIs({"text/calendar", "text/x-vcalendar", "application/ics"})) return true;
  const std::vector<std::string> names = Part.GetFileNames();
  if (std::any_of(names.begin(), names.end(), [](const std::string& n) { return IsCalendarName(n); })) return true;
  // The content's first lines, as far as the white space before them runs.
  for (std::size_t count = 64;; count *= 16) {
    const std::string start = Part.DecodedContentStart(count);
    if (start.find_first_not_of(CalendarBlanks) != std::string::npos) return IsCalendarText(start);
    if (start.size() < count) return false;
  }
}

std::vector<TInnerFile> CalendarFiles(std::string_view Text, std::string_view Charset, std::size_t Room,
                                      bool& TooMany) {
  TooMany = false;
  std::vector<TInnerFile> files;
  // Each file's names, and the files by their data, so that a file read again costs its own length only.
  std::vector<TNames> fileNames;
  std::unordered_multimap<std::size_t, std::size_t> byData;
  // Names are judged one by one: past this many a calendar is taken as holding too many files.
  const std::size_t nameRoom = MaxCalendarNames * std::max<std::size_t>(Room, 1);
  std::size_t nameCount = 0;
  auto take = [&](const TProperty& p) {
    if (TooMany || !ksrtl::AnsiSameText(p.Name, "ATTACH")) return;
    bool binary = false;
    TNames written;
    for (const TParam& param : p.Params) {
      for (const std::string& value : param.Values) {
        const std::string_view v = Trimmed(value);
        if ((ksrtl::AnsiSameText(param.Name, "ENCODING") && ksrtl::AnsiSameText(v, "BASE64")) ||
            (ksrtl::AnsiSameText(param.Name, "VALUE") && ksrtl::AnsiSameText(v, "BINARY")))
          binary = true;
        if (ksrtl::EndsText("FILENAME", param.Name)) {
          written.Add(value);
          written.Add(CaretDecoded(value));
        }
      }
    }
    if (!binary) return;
    if (written.List.size() > nameRoom) {
      TooMany = true;
      return;
    }
    TInnerFile file;
    file.Kind = "iCalendar";
    file.Data = TextDecode(p.Value, meBase64);
    TNames names;
    for (const std::string& name : written.List)
      for (std::string& reading : CharsetReadings(Charset, name)) names.Add(std::move(reading));
    if (file.Data.empty() && names.List.empty()) return;
    auto count = [&](TNames& into, std::string& name) {
      if (into.Seen.count(name)) return;
      if (++nameCount > nameRoom) TooMany = true;
      into.Add(std::move(name));
    };
    // Read alike in another reading: the same file, under the names of both.
    const std::size_t hash = std::hash<std::string>()(file.Data);
    for (auto [at, end] = byData.equal_range(hash); at != end; ++at) {
      TInnerFile& known = files[at->second];
      if (known.Data != file.Data) continue;
      for (std::string& name : names.List) count(fileNames[at->second], name);
      return;
    }
    if (files.size() >= Room) {
      TooMany = true;
      return;
    }
    byData.emplace(hash, files.size());
    fileNames.emplace_back();
    for (std::string& name : names.List) count(fileNames.back(), name);
    files.push_back(std::move(file));
  };
  for (const TLines mode : {TLines::Rfc, TLines::Python, TLines::Cr}) {
    // Without a bare CR, the third reading is the first.
    if (mode == TLines::Cr && Text.find('\r') == std::string_view::npos) continue;
    EachLogicalLine(Text, mode, [&](std::string_view line) {
      // Only ATTACH lines matter; most lines are not.
      const std::string_view start = Trimmed(line.substr(0, 16));
      if (!ksrtl::StartsText("ATTACH", start)) return;
      for (bool python : {false, true}) {
        TProperty p;
        if (python ? ReadPropertyPython(line, p) : ReadPropertyRfc(line, p)) take(p);
      }
    });
  }
  for (std::size_t i = 0; i < files.size(); ++i) {
    std::vector<std::string>& names = fileNames[i].List;
    if (names.empty()) continue;
    files[i].Name = std::move(names[0]);
    files[i].OtherNames.assign(std::make_move_iterator(names.begin() + 1), std::make_move_iterator(names.end()));
  }
  return files;
}
