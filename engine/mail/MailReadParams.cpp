// MIME parameters and structured values as mail programs read them. Where readers differ (which of two
// forms counts, how RFC 2231 sections join, how a charset converts), ReadParam answers the reading the
// part tree goes by and AddParamReadings gives every reading for the filters to judge.
#include "MailReadParams.h"

#include <algorithm>
#include <cstdint>

#include "KSText.h"

namespace mailparams {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The white space that readers skip around a parameter's name (Python's str.strip, JavaScript's trim):
// ASCII white space and the controls before the blank, the Latin-1 no-break space byte (bytes taken as
// Latin-1), and the UTF-8 forms of Unicode's white space. Its length in bytes at the start (Front) or
// the end of S; 0 for none.
std::size_t SpaceLength(std::string_view s, bool front) {
  static constexpr std::string_view Wide[] = {
      "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83",
      "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A",
      "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80", "\xEF\xBB\xBF"};
  if (s.empty()) return 0;
  for (std::string_view w : Wide)
    if (front ? s.starts_with(w) : s.ends_with(w)) return w.size();
  const auto c = static_cast<unsigned char>(front ? s.front() : s.back());
  return c <= ' ' || c == 0xA0 ? 1 : 0;
}

std::string_view TrimSpace(std::string_view s) {
  while (std::size_t n = SpaceLength(s, true)) s.remove_prefix(n);
  while (std::size_t n = SpaceLength(s, false)) s.remove_suffix(n);
  return s;
}

// Skips a comment starting at "(" (nested, with quoted pairs); the position behind it.
std::size_t SkipComment(std::string_view s, std::size_t i) {
  int depth = 0;
  for (; i < s.size(); ++i) {
    if (s[i] == '\\') {
      ++i;
    } else if (s[i] == '(') {
      ++depth;
    } else if (s[i] == ')' && --depth == 0) {
      return i + 1;
    }
  }
  return s.size();
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string PercentDecode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && HexDigit(s[i + 1]) >= 0 && HexDigit(s[i + 2]) >= 0) {
      out.push_back(static_cast<char>(HexDigit(s[i + 1]) * 16 + HexDigit(s[i + 2])));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// charset'language'value: the value, and the charset in Charset; text without the two quotes is taken
// whole, without a charset.
std::string_view SplitCharset(std::string_view s, std::string& charset) {
  charset.clear();
  const std::size_t first = s.find('\'');
  if (first == std::string_view::npos) return s;
  const std::size_t second = s.find('\'', first + 1);
  if (second == std::string_view::npos) return s;
  charset.assign(s.substr(0, first));
  return s.substr(second + 1);
}

// One RFC 2231 section, Name*N= or Name*N*=, with its number (leading zeros allowed, as lenient readers
// allow them; numbers too long for 18 digits all count as the largest).
struct TSection {
  uint64_t Number = 0;
  bool Encoded = false;
  std::string Text;
  std::string Written;
};

bool ParseSection(std::string_view rest, TSection& section) {
  if (rest.size() < 2 || rest[0] != '*') return false;
  std::string_view digits = rest.substr(1);
  section.Encoded = digits.back() == '*';
  if (section.Encoded) digits.remove_suffix(1);
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  while (digits.size() > 1 && digits[0] == '0') digits.remove_prefix(1);
  section.Number = UINT64_MAX;
  if (digits.size() <= 18) {
    section.Number = 0;
    for (const char c : digits) section.Number = section.Number * 10 + static_cast<uint64_t>(c - '0');
  }
  return true;
}

// Every form one parameter takes in a field, with the position (1-based) of the first of each: each
// plain Name= (unquoted, encoded words not yet decoded), each RFC 2231 Name*= (charset and bytes), and
// the sections Name*0, Name*1*, ... in field order.
struct TParamForms {
  std::vector<std::string> Plain;
  // The plain values as written (trimmed): some readers keep a comment behind an unquoted value.
  std::vector<std::string> PlainAsWritten;
  std::size_t PlainAt = SIZE_MAX;
  std::vector<std::pair<std::string, std::string>> Extended;
  std::vector<std::string> ExtendedAsWritten;
  std::size_t ExtendedAt = SIZE_MAX;
  std::vector<TSection> Sections;
  std::size_t ContinuedAt = SIZE_MAX;
};

// A parameter's name as readers take it: comments in it dropped ("boundary()" is the boundary).
std::string_view ParamName(std::string_view key, std::string& uncommented) {
  if (key.find('(') == std::string_view::npos) return key;
  uncommented.clear();
  for (std::size_t i = 0; i < key.size();) {
    if (key[i] == '(')
      i = SkipComment(key, i);
    else
      uncommented.push_back(key[i++]);
  }
  return TrimSpace(uncommented);
}

TParamForms ReadParamForms(const THeaderItem* field, std::string_view name) {
  TParamForms forms;
  if (!field) return forms;
  std::size_t at = 0;
  std::string uncommented;
  for (const std::string& v : field->GetValues()) {
    ++at;
    std::string_view key, value;
    if (!SplitParam(v, key, value)) continue;
    key = ParamName(key, uncommented);
    if (key.size() < name.size()) continue;
    if (!ksrtl::SameText(key.substr(0, name.size()), name)) continue;
    const std::string_view rest = key.substr(name.size());
    TSection section;
    if (rest.empty()) {
      forms.Plain.push_back(BareValue(value));
      forms.PlainAsWritten.push_back(ksrtl::Trim(value));
      forms.PlainAt = std::min(forms.PlainAt, at);
    } else if (rest == "*") {
      std::string charset;
      const std::string bare = BareValue(value);
      std::string bytes = PercentDecode(SplitCharset(bare, charset));
      forms.Extended.emplace_back(std::move(charset), std::move(bytes));
      forms.ExtendedAsWritten.push_back(ksrtl::Trim(value));
      forms.ExtendedAt = std::min(forms.ExtendedAt, at);
    } else if (ParseSection(rest, section)) {
      section.Text = BareValue(value);
      section.Written = ksrtl::Trim(value);
      forms.Sections.push_back(std::move(section));
      forms.ContinuedAt = std::min(forms.ContinuedAt, at);
    }
  }
  return forms;
}

// How a reader joins the sections, all in numeric order: every number once (its first section), every
// section (repeats too), or from 0 up to the first gap; or as mailparser does, every number once, the
// charset taken from an encoded section 0 only and then every section percent-decoded, plain ones too,
// and without it none.
enum TJoin { jnEachNumber, jnEverySection, jnUpToGap, jnWhole };
constexpr TJoin Joins[] = {jnEachNumber, jnEverySection, jnUpToGap, jnWhole};

// The joined bytes and their charset. The charset stands in section 0 when that is encoded; without a
// section 0, in the first encoded section, as lenient readers take it.
std::pair<std::string, std::string> JoinSections(std::vector<TSection> sections, TJoin join) {
  std::stable_sort(sections.begin(), sections.end(),
                   [](const TSection& a, const TSection& b) { return a.Number < b.Number; });
  std::pair<std::string, std::string> joined;
  if (join == jnWhole) {
    const bool charset = !sections.empty() && sections.front().Number == 0 && sections.front().Encoded &&
                         sections.front().Text.find('\'') != std::string::npos;
    std::string whole;
    for (std::size_t i = 0; i < sections.size(); ++i)
      if (i == 0 || sections[i].Number != sections[i - 1].Number) whole.append(sections[i].Text);
    if (!charset) {
      joined.second = std::move(whole);
      return joined;
    }
    joined.second = PercentDecode(SplitCharset(whole, joined.first));
    return joined;
  }
  const TSection* carrier = nullptr;
  for (const TSection& s : sections) {
    if (s.Number == 0 && !s.Encoded) break;
    if (s.Encoded) {
      carrier = &s;
      break;
    }
  }
  const TSection* last = nullptr;
  for (const TSection& s : sections) {
    const bool repeat = last && last->Number == s.Number;
    if (join == jnUpToGap && !repeat && s.Number != (last ? last->Number + 1 : 0)) break;
    if (repeat && join != jnEverySection) continue;
    last = &s;
    if (!s.Encoded) {
      joined.second.append(s.Text);
    } else if (&s == carrier) {
      joined.second.append(PercentDecode(SplitCharset(s.Text, joined.first)));
    } else {
      joined.second.append(PercentDecode(s.Text));
    }
  }
  return joined;
}

}  // namespace

// "name=value" split at the first "=". Mail programs skip white space around the name and in front of the
// value, so the filters do too.
bool SplitParam(std::string_view v, std::string_view& key, std::string_view& value) {
  const std::size_t eq = v.find('=');
  if (eq == std::string_view::npos) return false;
  key = TrimSpace(v.substr(0, eq));
  value = v.substr(eq + 1);
  while (std::size_t n = SpaceLength(value, true)) value.remove_prefix(n);
  return true;
}

// "evil.ex\e" is evil.exe; a token that one pair of single quotes encloses loses them too, as before.
std::string BareValue(std::string_view raw) {
  std::size_t i = 0;
  for (;;) {
    while (i < raw.size() && IsBlank(raw[i])) ++i;
    if (i < raw.size() && raw[i] == '(') {
      i = SkipComment(raw, i);
      continue;
    }
    break;
  }
  std::string out;
  if (i < raw.size() && raw[i] == '"') {
    for (++i; i < raw.size() && raw[i] != '"'; ++i) {
      if (raw[i] == '\\' && i + 1 < raw.size()) ++i;
      out.push_back(raw[i]);
    }
    return out;
  }
  while (i < raw.size()) {
    if (raw[i] == '(') {
      i = SkipComment(raw, i);
      out.push_back(' ');
      continue;
    }
    out.push_back(raw[i++]);
  }
  while (!out.empty() && IsBlank(out.back())) out.pop_back();
  return RemoveQuotes(out);
}

std::string BareType(std::string_view raw) {
  const std::string bare = BareValue(raw);
  const std::size_t slash = bare.find('/');
  if (slash == std::string::npos) return ksrtl::Trim(bare);
  return ksrtl::Trim(std::string_view(bare).substr(0, slash)) + "/" +
         ksrtl::Trim(std::string_view(bare).substr(slash + 1));
}

bool HasValue(const THeaderItem& field, std::string_view value) {
  for (const std::string& v : field.GetValues())
    if (ksrtl::AnsiSameText(BareValue(v), value)) return true;
  return false;
}

std::string ReadParam(const THeaderItem* field, std::string_view name) {
  const TParamForms forms = ReadParamForms(field, name);
  if (!forms.Extended.empty()) return forms.Extended.front().second;
  if (!forms.Sections.empty()) return JoinSections(forms.Sections, jnEachNumber).second;
  return forms.Plain.empty() ? std::string() : DecodeHeader(forms.Plain.front());
}

bool ReadBoundary(const THeaderItem* field, std::string& b) {
  const TParamForms forms = ReadParamForms(field, "boundary");
  b.clear();
  const std::size_t first = std::min({forms.PlainAt, forms.ExtendedAt, forms.ContinuedAt});
  if (first == SIZE_MAX) return false;
  if (first == forms.PlainAt)
    b = forms.Plain.front();
  else if (first == forms.ExtendedAt)
    b = forms.Extended.front().second;
  else
    b = JoinSections(forms.Sections, jnEachNumber).second;
  while (!b.empty() && (b.back() == ' ' || b.back() == '\t')) b.pop_back();
  return true;
}

namespace {

// An unquoted value as Python's parser reads it: a token, ended by the first blank or special character
// ("evil.exe?x", "evil.exe x" and "evil.exe[1]" are evil.exe to it).
std::string_view PythonToken(std::string_view written) {
  static constexpr std::string_view Ends = "()<>@,;:\\\"/[]?= \t\r\n";
  return written.substr(0, written.find_first_of(Ends));
}

// A value with its quotes dropped (a quoted pair's backslash too): Python and GMime decode an encoded
// word that runs across quoted strings ("=?utf-8?B?ZX" "ZpbC5leGU=?=" is evil.exe to them).
std::string QuotesDropped(std::string_view written) {
  std::string value;
  for (std::size_t i = 0; i < written.size(); ++i) {
    if (written[i] == '\\' && i + 1 < written.size())
      value.push_back(written[++i]);
    else if (written[i] != '"')
      value.push_back(written[i]);
  }
  return value;
}

// An unquoted value with quotes or backslashes inside as the JavaScript readers read it: a backslash
// takes the next character as it is, each quote opens or closes a quoted run and is dropped, what stands
// behind a closed one is passed over (=_"A" and =_\A are =_A).
std::string NodeValue(std::string_view written) {
  std::string value;
  bool quoted = false;
  for (std::size_t i = 0; i < written.size(); ++i) {
    const char c = written[i];
    if (c == '\\' && i + 1 < written.size()) {
      value.push_back(written[++i]);
    } else if (c == '"') {
      if (quoted) break;
      quoted = true;
    } else {
      value.push_back(c);
    }
  }
  while (!value.empty() && IsBlank(value.back())) value.pop_back();
  return value;
}

}  // namespace

namespace {

// Every reading of a parameter's RFC 2231 forms, as (charset, bytes): the value as written and its
// sections joined as each reader joins them, and what readers make of quotes, cuts, encoded words and
// charsets no reader knows in them.
std::vector<std::pair<std::string, std::string>> ExtendedReadings(const TParamForms& forms) {
  std::vector<std::pair<std::string, std::string>> readings(forms.Extended);
  auto add = [&](std::string_view value) {
    std::string charset;
    std::string bytes = PercentDecode(SplitCharset(value, charset));
    readings.emplace_back(std::move(charset), std::move(bytes));
  };
  for (const std::string& written : forms.ExtendedAsWritten) {
    const std::string bare = BareValue(written);
    // A charset with a character that is no attribute text is none to Python: it decodes the escapes of
    // the whole value, charset and language left standing.
    std::string named;
    SplitCharset(bare, named);
    if (named.find_first_of("\"\\()<>@,;:/[]?= \t") != std::string::npos)
      readings.emplace_back(std::string(), PercentDecode(bare));
    // A quote or backslash inside, as the JavaScript readers unquote it.
    if (written.find_first_of("\"\\") != std::string::npos) add(NodeValue(written));
    // Encoded words, which GMime decodes before it reads the charset and the escapes.
    if (written.find("=?") != std::string::npos) {
      for (const std::string& decoded : DecodeHeaderReadings(bare)) add(decoded);
      if (written.find('"') != std::string::npos)
        for (const std::string& decoded : DecodeHeaderReadings(QuotesDropped(written))) add(decoded);
    }
    // An unquoted value as Python cuts it.
    if (!written.starts_with('"')) {
      const std::string_view token = PythonToken(written);
      if (token.size() != written.size()) add(token);
    }
  }
  if (forms.Sections.empty()) return readings;
  for (const TJoin join : Joins) readings.push_back(JoinSections(forms.Sections, join));
  // Name*= taken as the section 0 of the sections beside it, as the JavaScript readers join them.
  for (const std::string& written : forms.ExtendedAsWritten) {
    std::vector<TSection> sections = forms.Sections;
    sections.push_back({0, true, BareValue(written), written});
    for (const TJoin join : Joins) readings.push_back(JoinSections(sections, join));
  }
  // The sections as Python cuts their unquoted values.
  std::vector<TSection> cut = forms.Sections;
  bool cutSome = false;
  for (TSection& section : cut) {
    if (section.Written.starts_with('"')) continue;
    const std::string_view token = PythonToken(section.Written);
    if (token.size() == section.Written.size()) continue;
    section.Text = std::string(token);
    cutSome = true;
  }
  if (cutSome) readings.push_back(JoinSections(cut, jnEachNumber));
  return readings;
}

}  // namespace

std::vector<std::string> BoundaryReadings(const THeaderItem* field) { return ValueReadings(field, "boundary"); }

std::vector<std::string> ValueReadings(const THeaderItem* field, std::string_view name) {
  const TParamForms forms = ReadParamForms(field, name);
  std::vector<std::string> readings;
  auto add = [&](std::string b) {
    while (!b.empty() && (b.back() == ' ' || b.back() == '\t')) b.pop_back();
    if (std::find(readings.begin(), readings.end(), b) == readings.end()) readings.push_back(std::move(b));
  };
  for (const std::string& plain : forms.Plain) add(plain);
  for (auto& reading : ExtendedReadings(forms)) add(std::move(reading.second));
  for (const std::string& written : forms.PlainAsWritten) {
    if (written.starts_with('"')) continue;
    if (written.find_first_of("\"\\") != std::string::npos) add(NodeValue(written));
    // Python cuts an unquoted value at a blank or special character (alt>1] is alt to it).
    const std::string_view token = PythonToken(written);
    if (token.size() != written.size()) add(std::string(token));
  }
  return readings;
}

void AddParamReadings(const THeaderItem* field, std::string_view name, std::vector<std::string>& names) {
  const TParamForms forms = ReadParamForms(field, name);
  auto add = [&](std::vector<std::string> readings) {
    for (std::string& n : readings)
      if (!n.empty() && std::find(names.begin(), names.end(), n) == names.end()) names.push_back(std::move(n));
  };
  // Joined sections and decoded values may hold encoded words, which some readers decode as well.
  auto addDecoded = [&](std::vector<std::string> readings) {
    std::vector<std::string> decoded;
    for (const std::string& r : readings)
      if (r.find("=?") != std::string::npos)
        for (std::string& d : DecodeHeaderReadings(r)) decoded.push_back(std::move(d));
    add(std::move(readings));
    add(std::move(decoded));
  };
  for (const auto& [charset, bytes] : ExtendedReadings(forms)) addDecoded(CharsetReadings(charset, bytes));
  for (const std::string& plain : forms.Plain) addDecoded(DecodeHeaderReadings(plain));
  for (const std::string& written : forms.PlainAsWritten) {
    if (written.find("=?") != std::string::npos && written.find('"') != std::string::npos)
      addDecoded(DecodeHeaderReadings(QuotesDropped(written)));
    if (written.starts_with('"')) continue;
    addDecoded(DecodeHeaderReadings(written));
    add({std::string(PythonToken(written))});
    if (written.find_first_of("\"\\") != std::string::npos) addDecoded(DecodeHeaderReadings(NodeValue(written)));
  }
}

namespace {

// The encoding a reader takes a name for; eUnknown for none it knows.
TEncodeType TransferEncodingNamed(std::string_view name) {
  const std::string lower = ksrtl::AnsiLowerCase(name);
  if (lower == "7bit") return e7bit;
  if (lower == "8bit" || lower == "binary") return e8bit;
  if (lower == "quoted-printable") return eQuotedPrintable;
  if (lower == "base64") return eBase64;
  if (lower == "uuencode" || lower == "x-uuencode" || lower == "x-uue" || lower == "uue") return eUUE;
  return eUnknown;
}

bool IsWordChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// 7-bit and 8-bit give the same bytes.
bool SameDecoding(TEncodeType a, TEncodeType b) {
  const auto raw = [](TEncodeType t) { return t == e7bit || t == e8bit; };
  return a == b || (raw(a) && raw(b));
}

}  // namespace

std::vector<TEncodeType> TransferEncodingReadings(std::string_view value, std::string_view written) {
  const std::string bare = BareValue(value);
  // Behind what comments leave in front, the first word.
  std::string uncommented;
  for (std::size_t i = 0; i < value.size();) {
    if (value[i] == '(') {
      i = SkipComment(value, i);
      uncommented.push_back(' ');
    } else {
      uncommented.push_back(value[i++]);
    }
  }
  std::size_t from = 0;
  while (from < uncommented.size() && IsBlank(uncommented[from])) ++from;
  std::size_t to = from;
  while (to < uncommented.size() && IsWordChar(uncommented[to])) ++to;
  const TEncodeType byBare = TransferEncodingNamed(bare);
  const TEncodeType byWord = TransferEncodingNamed(std::string_view(uncommented).substr(from, to - from));
  // Taken whole, as readers that trim only white space take it: a control character is part of the name
  // then, so "base64\0" names no encoding and the part is read raw.
  // Python strips blanks in front only: "base64 " names no encoding to it either.
  std::size_t first = 0, end = written.size();
  while (first < end && IsBlank(written[first])) ++first;
  while (end > first && (written[end - 1] == '\r' || written[end - 1] == '\n')) --end;
  const TEncodeType byValue = TransferEncodingNamed(written.substr(first, end - first));
  std::vector<TEncodeType> readings;
  auto add = [&](TEncodeType t) {
    if (t == eUnknown) t = e8bit;
    for (const TEncodeType r : readings)
      if (SameDecoding(r, t)) return;
    readings.push_back(t);
  };
  add(byBare != eUnknown ? byBare : byWord);
  add(byWord);
  add(byBare);
  add(byValue);
  return readings;
}

bool IsPlainTransferEncoding(std::string_view value) {
  const std::string lower = ksrtl::AnsiLowerCase(ksrtl::Trim(value));
  for (const char* name : {"7bit", "8bit", "binary", "quoted-printable", "base64"})
    if (lower == name) return true;
  return false;
}

// Sets a parameter in place of every form it had, so that the value set is the one read back.
void SetParam(THeader& header, const std::string& name, const std::string& value) {
  THeaderItem* field = header.GetHeader("Content-Type");
  if (!field && value.empty()) return;
  if (!field) field = &header.Add("Content-Type", std::string());
  ksrtl::TStringList& values = field->GetValues();
  int32_t first = -1;
  std::string_view key, v;
  std::string uncommented;
  for (int32_t i = values.GetCount() - 1; i >= 0; --i) {
    if (!SplitParam(values.GetStrings(i), key, v)) continue;
    key = ParamName(key, uncommented);
    if (key.size() < name.size()) continue;
    if (!ksrtl::SameText(key.substr(0, name.size()), name)) continue;
    const std::string_view rest = key.substr(name.size());
    if (!rest.empty() && rest[0] != '*') continue;
    if (first >= 0) field->DeleteValue(first);
    first = i;
  }
  if (value.empty()) {
    if (first >= 0) field->DeleteValue(first);
    return;
  }
  // Quotes and backslashes in the value as quoted pairs, so that every reader reads the value back.
  std::string text = name + "=\"";
  for (const char c : value) {
    if (c == '"' || c == '\\') text.push_back('\\');
    text.push_back(c);
  }
  text.push_back('"');
  if (first >= 0)
    values.SetStrings(first, text);
  else
    field->AddValue(text);
}

}  // namespace mailparams
