#include <limits>
#include <utility>

#include "KSText.h"
#include "MailRead.h"

namespace {

std::string InvalidNameText(const std::string& name) {
  return "\"" + name + "\" ist kein g\xFCltiger Name f\xFCr ein Header-Element.";
}

[[noreturn]] void RaiseListIndex(int32_t index) {
  throw EListError("List index out of bounds (" + std::to_string(index) + ")");
}

class TUpdateBracket {
 public:
  explicit TUpdateBracket(ksrtl::TStringList& list) : FList(list) { FList.BeginUpdate(); }
  ~TUpdateBracket() { FList.EndUpdate(); }
  TUpdateBracket(const TUpdateBracket&) = delete;
  TUpdateBracket& operator=(const TUpdateBracket&) = delete;

 private:
  ksrtl::TStringList& FList;
};

void AddPiece(ksrtl::TStringList& values, std::string_view piece) {
  std::size_t start = 0;
  while (start < piece.size() && (piece[start] == ' ' || piece[start] == '\t')) ++start;
  if (start < piece.size()) values.Add(std::string(piece.substr(start)));
}

// A written field never breaks its line except by a fold (CR LF and a blank or TAB, as the folded join
// and address lists make it): any other CR or LF, such as one from decoded text, becomes a blank.
void AppendUnbroken(std::string& out, std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '\r' && c != '\n') {
      out.push_back(c);
      continue;
    }
    const bool fold =
        c == '\r' && i + 2 < text.size() && text[i + 1] == '\n' && (text[i + 2] == '\t' || text[i + 2] == ' ');
    if (fold) {
      out.append("\r\n");
      ++i;
    } else {
      out.push_back(' ');
    }
  }
}

constexpr std::size_t FoldWidth = 78;

bool IsBlankChar(char c) { return c == ' ' || c == '\t'; }

// Lines longer than 78 characters are folded before a blank (RFC 5322 2.2.3) that follows a character
// other than a blank or a control character and has one after it, so no line holds only blanks and
// none ends in what a reader trims from a field's first line; a line without such a blank stays as it
// is. The first line is not folded inside "Name: ".
void AppendFolded(std::string& out, std::string_view line, std::size_t keep) {
  while (line.size() > FoldWidth) {
    auto fits = [&](std::size_t i) {
      return i > keep && IsBlankChar(line[i]) && static_cast<unsigned char>(line[i - 1]) > ' ' &&
             line.find_first_not_of(" \t", i) != std::string_view::npos;
    };
    std::size_t cut = 0;
    for (std::size_t i = FoldWidth; i > keep && cut == 0; --i)
      if (fits(i)) cut = i;
    for (std::size_t i = FoldWidth + 1; i < line.size() && cut == 0; ++i)
      if (fits(i)) cut = i;
    if (cut == 0) break;
    out.append(line.substr(0, cut));
    out.append("\r\n");
    line.remove_prefix(cut);
    keep = 0;
  }
  out.append(line);
}

// A field written from its values, folded where its lines grow long.
std::string FieldLine(const THeaderItem& item) {
  std::string line;
  AppendUnbroken(line, item.GetName());
  line.append(": ");
  const std::size_t keep = line.size();
  AppendUnbroken(line, item.GetValuesAsText());
  std::string out;
  out.reserve(line.size() + line.size() / FoldWidth * 2);
  std::size_t start = 0;
  for (std::size_t fold = line.find("\r\n"); fold != std::string::npos; fold = line.find("\r\n", start)) {
    AppendFolded(out, std::string_view(line).substr(start, fold - start), start == 0 ? keep : 0);
    out.append("\r\n");
    start = fold + 2;
  }
  AppendFolded(out, std::string_view(line).substr(start), start == 0 ? keep : 0);
  return out;
}

// A field name as RFC 5322 has it: printable characters but ":", no blank.
bool IsFieldNameChar(char c) { return c > ' ' && c < 0x7F && c != ':'; }

// What readers trim from a field name before its colon: blanks, vertical tab, form feed, and the Latin-1
// no-break space (JavaScript readers trim it from bytes taken as Latin-1).
bool IsNameBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\xA0'; }

}  // namespace

// ---------------------------------------------------------------------------------------------------

THeaderItem::THeaderItem(THeader* Header, const std::string& Name)
    : FHeader(Header), FName(ksrtl::Trim(Name)), FValues(std::make_shared<ksrtl::TStringList>()) {
  if (FName.empty()) throw EMailHeaderError(InvalidNameText(Name));
  if (FHeader) {
    FValues->SetOnChange([this] { FHeader->ChangeNotify(this); });
  }
}

THeaderItem::~THeaderItem() {
  // A view may keep the list alive; it must no longer reach this field's header.
  FValues->SetOnChange(nullptr);
}

void THeaderItem::Delete() {
  if (!FHeader) return;
  const int32_t index = FHeader->IndexOf(this);
  if (index >= 0) FHeader->Delete(index);
}

int32_t THeaderItem::AddValue(const std::string& S) { return FValues->Add(S); }

void THeaderItem::DeleteValue(int32_t I) { FValues->Delete(I); }

void THeaderItem::ClearValues() { FValues->Clear(); }

std::string THeaderItem::GetValue() const { return FValues->GetCount() > 0 ? FValues->GetStrings(0) : std::string(); }

void THeaderItem::SetValue(const std::string& S) {
  if (FValues->GetCount() <= 1 && GetValue() == S) return;
  TUpdateBracket bracket(*FValues);
  FValues->Clear();
  if (!S.empty()) FValues->Add(S);
}

void THeaderItem::SetValues(const ksrtl::TStringList& List) {
  if (&List == FValues.get()) return;
  FValues->Assign(List);
}

std::string THeaderItem::GetValuesAsText() const {
  const std::string_view separator = FFolded ? ";\r\n\t" : "; ";
  std::string out;
  for (const std::string& value : *FValues) {
    if (!out.empty()) out.append(separator);
    out.append(value);
  }
  return out;
}

std::string THeaderItem::GetWrittenValue() const {
  const std::size_t colon = FRaw.find(':');
  return colon == std::string::npos ? GetValuesAsText() : FRaw.substr(colon + 1);
}

void THeaderItem::SetValuesAsText(std::string_view Text) {
  TUpdateBracket bracket(*FValues);
  FValues->Clear();
  if (IsParameterField(FName)) {
    SplitParameters(Text);
    return;
  }
  enum { stNone, stQuote, stAngle, stWord } state = stNone;
  std::size_t start = 0;
  for (std::size_t i = 0; i < Text.size(); ++i) {
    const char c = Text[i];
    switch (state) {
      case stNone:
        if (c == '"') {
          state = stQuote;
        } else if (c == '<') {
          state = stAngle;
        } else if (c == '=' && i + 1 < Text.size() && Text[i + 1] == '?') {
          state = stWord;
        } else if (c == ';') {
          AddPiece(*FValues, Text.substr(start, i - start));
          start = i + 1;
        }
        break;
      case stQuote:
        if (c == '"') state = stNone;
        break;
      case stAngle:
        if (c == '>') state = stNone;
        break;
      case stWord:
        if (c == '=' && Text[i - 1] == '?') state = stNone;
        break;
    }
  }
  AddPiece(*FValues, Text.substr(start));
}

bool THeaderItem::IsParameterField(std::string_view Name) {
  return ksrtl::SameText(Name, "Content-Type") || ksrtl::SameText(Name, "Content-Disposition");
}

// MIME parameter lists as RFC 2045 reads them: a ";" splits except inside a quoted string or a comment,
// where a backslash quotes the next character; angle brackets and encoded words mean nothing there, so
// a stray "<" or "=?" cannot swallow the parameters behind it.
void THeaderItem::SplitParameters(std::string_view Text) {
  for (const std::string& value : SplitParameterList(Text)) FValues->Add(value);
}

std::vector<std::string> THeaderItem::SplitParameterList(std::string_view Text, bool QuotedAtStartOnly) {
  std::vector<std::string> values;
  auto add = [&](std::string_view piece) {
    const std::size_t start = piece.find_first_not_of(" \t");
    if (start != std::string_view::npos) values.emplace_back(piece.substr(start));
  };
  bool quoted = false, valueStart = false;
  int comment = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i < Text.size(); ++i) {
    const char c = Text[i];
    if ((quoted || comment > 0) && c == '\\') {
      ++i;
    } else if (quoted) {
      quoted = c != '"';
    } else if (comment > 0) {
      comment += c == '(' ? 1 : c == ')' ? -1 : 0;
    } else if (QuotedAtStartOnly && valueStart && (c == ' ' || c == '\t')) {
      continue;
    } else if (c == '"' && (!QuotedAtStartOnly || valueStart)) {
      quoted = true;
    } else if (c == '(') {
      comment = 1;
    } else if (c == ';') {
      add(Text.substr(start, i - start));
      start = i + 1;
    }
    valueStart = !quoted && comment == 0 && c == '=';
  }
  add(Text.substr(start));
  return values;
}

// ---------------------------------------------------------------------------------------------------

THeader::~THeader() = default;

void THeader::Assign(const THeader& Source) {
  // Built aside first, so that a header can be assigned from itself.
  std::vector<std::unique_ptr<THeaderItem>> items;
  items.reserve(Source.FItems.size());
  for (const auto& field : Source.FItems) {
    auto copy = std::make_unique<THeaderItem>(this, field->FName);
    copy->FValues->Assign(*field->FValues);
    items.push_back(std::move(copy));
  }
  FItems.swap(items);
  FModified = true;
}

void THeader::ChangeNotify(THeaderItem* Sender) {
  // A changed field is written from its values from now on.
  if (Sender) Sender->FRaw.clear();
  FModified = true;
}

void THeader::CheckIndex(int32_t index, std::size_t limit) const {
  if (index < 0 || static_cast<std::size_t>(index) >= limit) RaiseListIndex(index);
}

void THeader::Clear() {
  FItems.clear();
  FModified = true;
}

THeaderItem& THeader::Add(const std::string& Name, const std::string& Value) { return Insert(GetCount(), Name, Value); }

THeaderItem& THeader::Insert(int32_t Index, const std::string& Name, const std::string& Value) {
  CheckIndex(Index, FItems.size() + 1);
  if (FItems.size() >= static_cast<std::size_t>(std::numeric_limits<int32_t>::max())) {
    throw EListError("List capacity out of bounds (" + std::to_string(FItems.size()) + ")");
  }
  auto item = std::make_unique<THeaderItem>(this, Name);
  if (!Value.empty()) item->FValues->Add(Value);
  THeaderItem& result = *item;
  FItems.insert(FItems.begin() + Index, std::move(item));
  FModified = true;
  return result;
}

void THeader::RemoveAt(std::size_t index) {
  FItems.erase(FItems.begin() + static_cast<std::ptrdiff_t>(index));
  FModified = true;
}

void THeader::Delete(int32_t Index) {
  CheckIndex(Index, FItems.size());
  RemoveAt(static_cast<std::size_t>(Index));
}

void THeader::Delete(const std::string& Name) {
  const int32_t index = IndexOf(Name);
  if (index >= 0) RemoveAt(static_cast<std::size_t>(index));
}

void THeader::Exchange(int32_t I, int32_t J) {
  CheckIndex(I, FItems.size());
  CheckIndex(J, FItems.size());
  std::swap(FItems[static_cast<std::size_t>(I)], FItems[static_cast<std::size_t>(J)]);
  FModified = true;
}

int32_t THeader::IndexOf(std::string_view Name) const noexcept {
  for (std::size_t i = 0; i < FItems.size(); ++i) {
    if (ksrtl::SameText(FItems[i]->FName, Name)) return static_cast<int32_t>(i);
  }
  return -1;
}

int32_t THeader::IndexOf(const THeaderItem* Item) const noexcept {
  for (std::size_t i = 0; i < FItems.size(); ++i) {
    if (FItems[i].get() == Item) return static_cast<int32_t>(i);
  }
  return -1;
}

THeaderItem& THeader::GetItems(int32_t Index) const {
  CheckIndex(Index, FItems.size());
  return *FItems[static_cast<std::size_t>(Index)];
}

THeaderItem* THeader::GetHeader(std::string_view Name) const noexcept {
  const int32_t index = IndexOf(Name);
  return index >= 0 ? FItems[static_cast<std::size_t>(index)].get() : nullptr;
}

std::string THeader::GetHeaderStr(std::string_view Name) const {
  const THeaderItem* item = GetHeader(Name);
  return item ? item->GetValue() : std::string();
}

void THeader::SetHeaderStr(const std::string& Name, const std::string& Value) { Replace(Name, Value); }

THeaderItem& THeader::Replace(const std::string& Name, const std::string& Value) {
  if (THeaderItem* item = GetHeader(Name)) {
    item->SetValue(Value);
    return *item;
  }
  return Add(Name, Value);
}

bool THeader::IsHeaderLine(std::string_view Line, bool ObsoleteNames) noexcept {
  if (Line.empty()) return false;
  if (Line[0] == ' ' || Line[0] == '\t') return true;
  std::size_t i = 0;
  while (i < Line.size() && IsFieldNameChar(Line[i])) ++i;
  if (ObsoleteNames && i > 0)
    while (i < Line.size() && IsNameBlank(Line[i])) ++i;
  // An empty name (":x") is a header line too; it is dropped.
  return i < Line.size() && Line[i] == ':';
}

bool THeader::BelongsToHeader(std::string_view Line, bool Envelope, bool Strict, bool& EndsHeader) noexcept {
  EndsHeader = false;
  bool first = true;
  for (std::size_t from = 0;;) {
    const std::size_t cr = Line.find('\r', from);
    const std::string_view piece = Line.substr(from, cr == std::string_view::npos ? cr : cr - from);
    if (first) {
      if (!(Envelope && piece.starts_with("From ")) && !IsHeaderLine(piece, !Strict)) return false;
      first = false;
    } else if (piece.empty()) {
      if (Strict) {
        EndsHeader = true;
        return cr == std::string_view::npos;
      }
    } else if (!IsHeaderLine(piece, !Strict)) {
      return false;
    }
    if (cr == std::string_view::npos) return true;
    from = cr + 1;
  }
}

template <class TLines>
void THeader::LoadLines(const TLines& lines, bool mboxFrom) {
  Clear();
  enum { pnNone, pnField, pnDropped } pending = pnNone;
  std::string name;
  std::string value;
  std::string raw;
  bool folded = false;
  bool obsolete = false;
  auto store = [&] {
    if (pending != pnField) return;
    THeaderItem& item = Add(name, std::string());
    item.FFolded = folded;
    item.SetValuesAsText(value);
    // A name with blanks before its colon is written as every reader reads a field.
    if (!obsolete) item.FRaw = std::move(raw);
  };
  bool first = true;
  // False once the header has ended.
  auto take = [&](std::string_view line) {
    const bool envelope = first && mboxFrom && line.starts_with("From ");
    first = false;
    if (!envelope && !IsHeaderLine(line)) return false;
    if (line[0] == '\t' || line[0] == ' ') {
      if (pending == pnField) {
        value.append(line);
        raw.append("\r\n").append(line);
        folded = true;
      }
      return true;
    }
    store();
    const std::size_t colon = line.find(':');
    std::string_view rawName = line.substr(0, colon);
    obsolete = !envelope && !rawName.empty() && IsNameBlank(rawName.back());
    if (!envelope)
      while (!rawName.empty() && IsNameBlank(rawName.back())) rawName.remove_suffix(1);
    if (rawName.empty() || ksrtl::Trim(rawName).empty()) {
      pending = pnDropped;
    } else {
      pending = pnField;
      name.assign(rawName);
      value = colon == std::string::npos ? std::string() : ksrtl::Trim(line.substr(colon + 1));
      raw = line;
      folded = false;
    }
    return true;
  };
  for (const std::string& line : lines) {
    if (line.empty()) break;
    // A bare CR ends a line too; an empty piece behind one is passed over.
    bool ended = false;
    for (std::size_t from = 0; !ended;) {
      const std::size_t cr = line.find('\r', from);
      const std::string_view piece = std::string_view(line).substr(from, cr == std::string::npos ? cr : cr - from);
      if (from == 0 || !piece.empty()) ended = !take(piece);
      if (cr == std::string::npos) break;
      from = cr + 1;
    }
    if (ended) break;
  }
  store();
  FModified = false;
}

template <class TSink>
void THeader::SaveLines(TSink&& sink) const {
  for (const auto& item : FItems) sink(item->FRaw.empty() ? FieldLine(*item) : item->FRaw);
}

void THeader::LoadFromStrings(const ksrtl::TStringList& Lines, bool MboxFrom) { LoadLines(Lines, MboxFrom); }

void THeader::SaveToStrings(ksrtl::TStringList& Lines) {
  SaveLines([&](const std::string& line) { Lines.Add(line); });
  FModified = false;
}

void THeader::LoadFromTextStreamer(TTextStreamer& Streamer) {
  std::vector<std::string> lines;
  std::string line;
  const bool atStart = Streamer.GetPosition() == 0;
  int64_t before = Streamer.GetPosition();
  while (!Streamer.GetIsEof() && Streamer.ReadLn(line)) {
    if (line.empty()) break;
    bool ends = false;
    if (!BelongsToHeader(line, atStart && lines.empty(), false, ends)) {
      // The body begins with this line.
      Streamer.SetPosition(before);
      break;
    }
    lines.push_back(std::move(line));
    before = Streamer.GetPosition();
  }
  LoadLines(lines, atStart);
}

void THeader::SaveToTextStreamer(TTextStreamer& Streamer) {
  SaveLines([&](std::string_view line) { Streamer.WriteLn(line); });
  Streamer.WriteLn({});
  FModified = false;
}
