// The text/html filter: makes a mail's HTML harmless as the settings of "text/html Checks" ask. It turns
// text parts into plain text, disables ActiveX objects, treats inline frames in HTML text parts, and with
// scripts disabled removes every way a browser runs script (SCRIPT elements, event handlers, script URLs,
// srcdoc, documents in data: URLs of frames, objects and embeds, refreshes to such URLs, style that runs
// script) from HTML text parts and from HTML, XHTML and SVG attachments.
// Each HTML text is read as each of its readers reads it: its bytes as they stand, and the text of every
// charset it declares that does not keep ASCII bytes as ASCII. A part that nothing changed keeps its
// bytes; a changed one is written so that every reader reads the cleaned text.
#include <algorithm>
#include <string>
#include <vector>

#include "KSCharset.h"
#include "KSException.h"
#include "KSFiles.h"
#include "KSInternals.h"
#include "KSStringList.h"
#include "KSText.h"
#include "MailRead.h"
#include "MailReadXml.h"
#include "MiniHtmlParser.h"
#include "Utils.h"

namespace {

const char* const BlockedScriptsFileName = "BlockedScripts.dat";
const char* const ScriptRemoved = "Script removed.";

// A text or an attachment of the mail.
using TPart = TFilterPart<IMailPart>;

bool IsSubType(IMailPart* part, const char* subType) {
  return ksrtl::AnsiSameText(part->GetContentTypeSubType(), subType);
}

// ---------------------------------------------------------------------------------------------------
// Which attachments are documents a browser runs script in

struct TDocumentKind {
  bool Scripted = false;
  bool Xml = false;  // read as XML (XHTML, SVG), where a script's text is markup too
};

// Known by any name the part carries, as written or as the recipient's system saves it ("page.html.",
// "page.html%00.txt"), or by the type of any of its Content-Type fields.
TDocumentKind DocumentKind(const TPart& part, const std::vector<std::string>& names) {
  static constexpr struct {
    std::string_view Ext;
    bool Xml;
  } Exts[] = {{".htm", false}, {".html", false}, {".shtml", false}, {".xhtml", true}, {".xht", true}, {".svg", true}};
  static constexpr struct {
    std::string_view Type;
    bool Xml;
  } Types[] = {{"text/html", false}, {"application/xhtml+xml", true}, {"image/svg+xml", true}};
  TDocumentKind kind;
  for (const std::string& name : names) {
    const size_t dot = name.rfind('.');
    const std::string_view ext = dot == std::string::npos ? std::string_view() : std::string_view(name).substr(dot);
    for (const auto& e : Exts)
      if (ksrtl::AnsiSameText(ext, e.Ext)) kind = {true, kind.Xml || e.Xml};
  }
  const std::string type = part.Intf->GetContentType();
  const TMailPart* model = part.Model();
  for (const auto& t : Types)
    if (ksrtl::SameText(type, t.Type) || (model && model->SomeContentTypeIs({t.Type})))
      kind = {true, kind.Xml || t.Xml};
  return kind;
}

// The names of a part: the one the contract gives (an attachment's) and every other it carries, each
// in the forms the recipient's system saves it under.
std::vector<std::string> PartNames(const TPart& part, const std::string& fileName) {
  std::vector<std::string> names = SavedFileNames(fileName);
  if (const TMailPart* model = part.Model())
    for (std::string& name : model->GetFileNames()) names.push_back(std::move(name));
  return names;
}

// An HTML text part to the filter: its subtype says so, or some reading of its type does (of two
// Content-Type fields, mail programs differ in which they read).
bool IsHtmlText(const TPart& part) {
  if (IsSubType(part.Intf.Get(), "html")) return true;
  const TMailPart* model = part.Model();
  return model && model->IsHtmlInSomeReading();
}

// ---------------------------------------------------------------------------------------------------
// Blocked scripts

// The trimmed, non-empty lines of the blocked-scripts file, folded like the script text they are
// compared with; none when the file is missing. A file that cannot be read is an error line and counts
// as missing: the scripts it would add are the administrator's choice, not the mail's.
std::vector<std::string> LoadBlockedScripts(IVarnoKestraneInstance* instance, IPlugin* plugin) {
  std::vector<std::string> fragments;
  const std::string fileName = ksrtl::JoinPath(instance->GetVarnoKestranePath(), BlockedScriptsFileName);
  if (!ksrtl::FileExists(fileName)) return fragments;
  ksrtl::TStringList lines;
  try {
    lines.LoadFromFile(fileName);
  } catch (...) {
    LogCaughtException(instance, plugin);
    return fragments;
  }
  for (int32_t i = 0; i < lines.GetCount(); ++i) {
    std::string line = ksrtl::Trim(lines.GetStrings(i));
    if (!line.empty()) fragments.push_back(ksrtl::AnsiLowerCase(line));
  }
  return fragments;
}

// Only scripts that cannot write active content go, unless a blocked fragment says otherwise.
bool ScriptToRemove(const std::string& lowerText, const std::vector<std::string>& fragments) {
  if (lowerText.find("<object") == std::string::npos && lowerText.find("<iframe") == std::string::npos &&
      lowerText.find("<script") == std::string::npos)
    return true;
  for (const auto& fragment : fragments)
    if (lowerText.find(fragment) != std::string::npos) return true;
  return false;
}

// ---------------------------------------------------------------------------------------------------
// Reading the scanner's tags

// The text between two tags; the scanner is left on the closing tag.
std::string TextBetween(THtmlParser& parser, IAttrListGuard* opening, IAttrListGuard* closing) {
  // A tag object over the span lets the scanner copy just those characters.
  TRef<IAttrListGuard> span = ParseTag(std::string(), opening->GetTagEnd() + 1, closing->GetTagStart() - 1);
  parser.GotoTag(span.Get());
  std::string text = parser.GetTag();
  parser.GotoTag(closing);
  return text;
}

// The text of the current element as a browser reads it: up to the end of its raw text, else up to its
// matching closing tag, else to the end. The scanner stays on the element's tag.
std::string ElementText(THtmlParser& parser, IAttrListGuard* tag) {
  const int64_t from = tag->GetTagEnd() + 1;
  int64_t end = parser.RawTextEnd();
  if (end == 0) {
    end = parser.GetLength() + 1;
    if (parser.GotoClosingTag()) end = parser.GetTagStart();
    parser.GotoTag(tag);
  }
  return parser.SubText(from, end - from);
}

bool IsStartTag(const std::string& upperName) {
  return !upperName.empty() && upperName[0] >= 'A' && upperName[0] <= 'Z';
}

// An element name without its namespace prefix: in XHTML and SVG "h:script" is a script.
std::string LocalName(const std::string& name) {
  const size_t colon = name.rfind(':');
  return colon == std::string::npos ? name : name.substr(colon + 1);
}

// Removes the current tag, or its element through its matching closing tag. A '<' of text right before
// it is written "&lt;", so that it cannot join what follows into a tag ("<<script></script>img ...").
void RemoveTag(THtmlParser& parser, bool wholeElement) {
  const int64_t start = parser.GetTagStart();
  if (wholeElement) {
    parser.SetTagOuterHTML(std::string());
  } else {
    parser.DeleteTag();
  }
  if (start > 1 && parser.SubText(start - 1, 1) == "<") {
    parser.GotoTag(ParseTag(std::string(), start - 1, start - 1).Get());
    parser.ReplaceTag("&lt;");
  }
}

// ---------------------------------------------------------------------------------------------------
// The ways a tag runs script

// Attributes that only ever hold text to show or describe, never an address a browser follows.
bool IsTextAttribute(const std::string& local) {
  for (const char* name : {"alt", "title", "placeholder", "summary", "label", "content"})
    if (local == name) return true;
  return local.starts_with("aria-");
}

// An attribute through which a browser runs script: an event handler, style that runs script, a
// document of its own (srcdoc), an animation of an event handler, a script URL in any attribute but the
// text ones (browsers take addresses in many, older ones in more, such as background, dynsrc or lowsrc;
// each value of an animation's list too), or in a frame, object or embed a data: URL of a document.
bool AttributeRunsScript(const std::string& name, const std::string& rawValue, bool frame) {
  if (IsEventHandlerName(name)) return true;
  const std::string local = ksrtl::LowerCase(LocalName(name));
  if (local == "srcdoc") return true;
  const std::string value = HtmlAttributeText(rawValue);
  if (local == "style") return StyleRunsScript(value);
  if (local == "attributename") return IsEventHandlerName(ksrtl::Trim(value));
  if (IsTextAttribute(local)) return false;
  if (IsScriptUrl(value)) return true;
  if (local == "values") {
    for (size_t from = 0, semi = 0; semi != std::string::npos; from = semi + 1) {
      semi = value.find(';', from);
      if (IsScriptUrl(value.substr(from, semi == std::string::npos ? semi : semi - from))) return true;
    }
  }
  return frame && IsDocumentDataUrl(value);
}

// Removes those attributes from a start tag; how many.
int32_t RemoveScriptAttributes(IAttrListGuard* tag, const std::string& local) {
  const bool frame =
      local == "IFRAME" || local == "FRAME" || local == "OBJECT" || local == "EMBED" || local == "APPLET";
  TAttrList* list = tag->GetAttrList();
  int32_t removed = 0;
  for (int32_t i = list->GetCount() - 1; i >= 0; --i) {
    if (AttributeRunsScript(list->GetNames(i), list->GetValues(i), frame)) {
      list->Delete(i);
      ++removed;
    }
  }
  return removed;
}

// A meta element that refreshes to a script URL or a document data: URL.
bool RefreshesToScript(IAttrListGuard* tag) {
  TAttrList* list = tag->GetAttrList();
  const int32_t equiv = list->FindAttribute("http-equiv", false);
  if (equiv < 0 || !ksrtl::SameText(ksrtl::Trim(HtmlAttributeText(list->GetValues(equiv))), "refresh")) return false;
  const int32_t content = list->FindAttribute("content", false);
  if (content < 0) return false;
  const std::string url = RefreshUrl(HtmlAttributeText(list->GetValues(content)));
  return IsScriptUrl(url) || IsDocumentDataUrl(url);
}

// The internal subset ("[...]") of the document type declaration that begins decl, searched from i: where
// its '[' and its closing ']' stand, quoted strings, comments and processing instructions skipped; false
// when there is none before the declaration's end or it is not closed.
bool InternalSubset(std::string_view decl, size_t i, size_t& open, size_t& close) {
  auto skip = [&decl](size_t i) {
    const char c = decl[i];
    if (c == '"' || c == '\'') return decl.find(c, i + 1);
    if (decl.substr(i, 4) == "<!--") return std::min(decl.find("-->", i + 4), decl.size() - 1) + 2;
    if (decl.substr(i, 2) == "<?") return std::min(decl.find("?>", i + 2), decl.size() - 1) + 1;
    return i;
  };
  for (; i < decl.size() && decl[i] != '['; ++i) {
    if (decl[i] == '>') return false;
    if ((i = skip(i)) == std::string_view::npos) return false;
  }
  if (i >= decl.size()) return false;
  open = i;
  for (++i; i < decl.size(); ++i) {
    if (decl[i] == ']') {
      close = i;
      return true;
    }
    if ((i = skip(i)) == std::string_view::npos) return false;
  }
  return false;
}

// The internal subset of the document type declaration at the current tag is removed: an XML reader
// takes entities from it, which could spell any markup or URL, and attribute defaults.
bool RemoveInternalSubset(THtmlParser& parser, IAttrListGuard* tag) {
  const int64_t start = tag->GetTagStart();
  const std::string decl = parser.SubText(start, parser.GetLength() - start + 1);
  size_t open = 0, close = 0;
  if (!InternalSubset(decl, 2, open, close)) return false;
  // A further subset goes too, with what stands between, so that none is left for a reader to take.
  for (size_t nextOpen = 0, nextClose = 0; InternalSubset(decl, close + 1, nextOpen, nextClose);) close = nextClose;
  const auto first = start + static_cast<int64_t>(open), last = start + static_cast<int64_t>(close);
  parser.DeleteTagSpan(ParseTag(std::string(), first, last).Get(), nullptr);
  return true;
}

// ---------------------------------------------------------------------------------------------------
// The ActiveX and script treatment of one text

struct TTreatment {
  bool DisableActiveX = false;
  bool DisableScripts = false;
  bool InAttachment = false;  // a script element is removed only as the attachment rule says
  bool Xml = false;
  const std::vector<std::string>* Fragments = nullptr;
};

struct TTreated {
  std::string Text;
  std::vector<std::pair<int32_t, std::string>> Lines;  // log kind and text, in order
  bool Changed = false;
  bool Virus = false;  // an inline frame marked the mail
};

// Rounds of the escapes and one treatment (once(parser, out, first round): whether it changed the text) until neither
// changes anything: a removal can turn a raw text into markup (a script without its end tag) in which a
// tag reaches across an end the escapes could not see before. A text that has not settled after a few
// rounds is built to hide markup; all of its '<' are written "&lt;", so that it holds none.
template <class TOnce>
TTreated InRounds(std::string text, const char* settleLine, TOnce once) {
  constexpr int MaxRounds = 8;
  TTreated out;
  THtmlParser parser;
  parser.SetText(std::move(text));
  for (int round = 1;; ++round) {
    const bool escaped = parser.EscapeTagsAcrossTextEnds() > 0;
    const bool changed = once(parser, out, round == 1);
    if (out.Virus || (!escaped && !changed)) break;
    if (round == MaxRounds) {
      std::string all;
      for (const char c : parser.GetText()) all += c == '<' ? std::string("&lt;") : std::string(1, c);
      parser.SetText(std::move(all));
      out.Lines.emplace_back(1, settleLine);
      out.Changed = true;
      break;
    }
  }
  out.Text = parser.TakeText();
  return out;
}

void Removed(TTreated& out) {
  out.Lines.emplace_back(1, ScriptRemoved);
  out.Changed = true;
}

// A script element: removed in a text part; in an attachment only as the blocked-scripts rule says. A
// kept script's text is skipped where a browser reads it raw, and read as markup where it does not.
void TreatScript(THtmlParser& parser, IAttrListGuard* tag, const TTreatment& t, TTreated& out) {
  bool remove = true;
  if (t.InAttachment) {
    if (parser.GotoClosingTag()) {
      TRef<IAttrListGuard> closing = parser.Get();
      remove = ScriptToRemove(ksrtl::AnsiLowerCase(TextBetween(parser, tag, closing.Get())), *t.Fragments);
    }
    parser.GotoTag(tag);
    if (!remove && !t.Xml) {
      const int64_t end = parser.RawTextEnd();
      if (end > 0) parser.SetIndex(end);
    }
  }
  if (remove) {
    RemoveTag(parser, true);
    Removed(out);
  }
}

// One round of the treatment over the whole text.
bool NeutralizeOnce(THtmlParser& parser, const TTreatment& t, TTreated& out) {
  const bool before = out.Changed;
  out.Changed = false;
  bool doctypeSeen = false;
  while (parser.Next()) {
    TRef<IAttrListGuard> tag = parser.Get();
    const std::string upper = tag->GetUpperTagName();
    const std::string local = LocalName(upper);
    bool rebuild = false;
    if (t.DisableActiveX && upper == "OBJECT" && !tag->GetAttrList()->GetValue("classid").empty()) {
      if (parser.GotoClosingTag()) parser.ReplaceTag("</block_object>");
      parser.GotoTag(tag.Get());
      tag->SetTagName("block_object");
      tag->GetAttrList()->SetValue("classid", "\"\"");
      rebuild = true;
      out.Lines.emplace_back(1, "ActiveX element deactivated.");
    }
    if (t.DisableScripts && IsStartTag(upper)) {
      if (local == "SCRIPT") {
        TreatScript(parser, tag.Get(), t, out);
        continue;
      }
      if ((local == "STYLE" && StyleRunsScript(ElementText(parser, tag.Get()))) ||
          (local == "META" && RefreshesToScript(tag.Get()))) {
        RemoveTag(parser, local == "STYLE");
        Removed(out);
        continue;
      }
      for (int32_t n = RemoveScriptAttributes(tag.Get(), local); n > 0; --n) {
        out.Lines.emplace_back(1, ScriptRemoved);
        rebuild = true;
      }
    } else if (t.DisableScripts && upper == "?XML-STYLESHEET") {
      // A style sheet of an XML text may be a transformation that writes scripts.
      RemoveTag(parser, false);
      Removed(out);
      continue;
    } else if (t.DisableScripts && upper == "!DOCTYPE" && !doctypeSeen) {
      doctypeSeen = true;
      if (RemoveInternalSubset(parser, tag.Get())) {
        Removed(out);
        continue;
      }
    }
    if (rebuild) {
      parser.ReplaceTag(tag.Get());
      out.Changed = true;
    }
  }
  const bool changed = out.Changed;
  out.Changed = before || changed;
  return changed;
}

TTreated Neutralize(std::string text, const TTreatment& t) {
  return InRounds(std::move(text), ScriptRemoved,
                  [&t](THtmlParser& parser, TTreated& out, bool) { return NeutralizeOnce(parser, t, out); });
}

// ---------------------------------------------------------------------------------------------------
// The inline-frame treatment of one text

enum class TIFrameAction { Keep, Comment, Virus, Remove };

TIFrameAction IFrameAction(TIFrameBlockMode mode, bool isHttp) {
  switch (mode) {
    case ibmNone:
      return TIFrameAction::Keep;
    case ibmMarkAsVirus:
      return TIFrameAction::Virus;
    case ibmAllowHttp:
      return isHttp ? TIFrameAction::Keep : TIFrameAction::Virus;
    case ibmCommentAll:
      return TIFrameAction::Comment;
    case ibmCommentHttp:
      return isHttp ? TIFrameAction::Comment : TIFrameAction::Virus;
    case ibmRemove:
      return TIFrameAction::Remove;
  }
  return TIFrameAction::Keep;
}

// One round of the frame treatment; a frame that is kept is logged in the first.
bool CheckFramesOnce(THtmlParser& parser, TIFrameBlockMode mode, bool firstRound, TTreated& out) {
  bool changed = false;
  while (parser.Next()) {
    TRef<IAttrListGuard> tag = parser.Get();
    if (tag->GetUpperTagName() != "IFRAME") continue;
    const std::string src = DelQuotes(tag->GetAttrList()->GetValue("src"));
    const bool isHttp = ksrtl::AnsiSameText(std::string_view(src).substr(0, 7), "http://");
    switch (IFrameAction(mode, isHttp)) {
      case TIFrameAction::Keep:
        if (firstRound) out.Lines.emplace_back(2, "Http-iframe found and ignored.");
        break;
      case TIFrameAction::Comment:
        if (parser.GotoClosingTag()) parser.ReplaceTag("</block_iframe>");
        parser.GotoTag(tag.Get());
        tag->SetTagName("block_iframe");
        parser.ReplaceTag(tag.Get());
        out.Lines.emplace_back(1, "iframe found and changed to a comment.");
        changed = true;
        break;
      case TIFrameAction::Virus:
        out.Lines.emplace_back(1, "iframe found and marked as virus.");
        out.Virus = true;
        return false;
      case TIFrameAction::Remove:
        out.Lines.emplace_back(1, "iframe found and removed.");
        RemoveTag(parser, true);
        changed = true;
        break;
    }
  }
  out.Changed = out.Changed || changed;
  return changed;
}

TTreated CheckFrames(std::string text, TIFrameBlockMode mode) {
  return InRounds(std::move(text), "iframe found and removed.", [mode](THtmlParser& parser, TTreated& out, bool first) {
    return CheckFramesOnce(parser, mode, first, out);
  });
}

// ---------------------------------------------------------------------------------------------------
// A part's texts as its readers read them, and writing a changed one back

struct TReading {
  std::string Charset;  // empty: the bytes as they stand
  std::string Text;     // handed to its treatment, which takes it
};

struct TPartTexts {
  std::vector<TReading> Readings;  // the bytes first
  size_t Written = 0;              // the reading a changed part is written from
  std::string WrittenCharset;      // the charset that reading is in, when one is declared
};

struct TDeclared {
  std::string Name;
  bool Decides = true;  // may decide the reading a changed part is written from
};

// The charsets in the order readers trust them: a byte order mark or an XML start, the Content-Type
// parameter (us-ascii for a text part without one), then the XML declaration and the meta elements.
// Browsers read a meta's UTF-16 as UTF-8 and know no UTF-32 there, so such a meta is read but decides
// nothing; nor do the charsets of the type that other mail programs read (a repeated field's).
std::vector<TDeclared> DeclaredCharsets(const std::string& bytes, const std::vector<std::string>& typeCharsets) {
  std::vector<TDeclared> names;
  const std::vector<THtmlCharset> inText = DeclaredHtmlCharsets(bytes);
  for (const auto& d : inText)
    if (d.Source == THtmlCharsetSource::ByteOrderMark || d.Source == THtmlCharsetSource::XmlStart)
      names.push_back({d.Name});
  for (size_t i = 0; i < typeCharsets.size(); ++i) names.push_back({typeCharsets[i], i == 0});
  for (const auto& d : inText) {
    if (d.Source == THtmlCharsetSource::XmlDeclaration) names.push_back({d.Name});
    if (d.Source == THtmlCharsetSource::Meta)
      names.push_back(
          {d.Name, !ksrtl::UpperCase(d.Name).starts_with("UTF-16") && !ksrtl::UpperCase(d.Name).starts_with("UTF-32")});
  }
  return names;
}

// The bytes, and the text of each declared charset that does not keep ASCII bytes as ASCII (UTF-16 and
// UTF-32 without a byte order mark in both byte orders: mail programs and browsers differ there). An
// unknown charset is read as the bytes. A changed part is written from the reading of the first known
// charset that decides, of a UTF-16 or UTF-32 name in the byte order whose text holds more '<'. The bytes
// are the first reading, not a copy of them.
TPartTexts ReadPart(std::string content, const std::vector<std::string>& typeCharsets) {
  TPartTexts texts;
  const std::vector<TDeclared> declaredCharsets = DeclaredCharsets(content, typeCharsets);
  texts.Readings.push_back({std::string(), std::move(content)});
  bool decided = false;
  for (const TDeclared& declared : declaredCharsets) {
    const std::string& name = declared.Name;
    if (!ksrtl::IsKnownCharset(name)) continue;
    const bool decides = declared.Decides && !decided;
    decided = decided || declared.Decides;
    if (ksrtl::KeepsAscii(name)) {
      if (decides) texts.WrittenCharset = name;
      continue;
    }
    std::vector<std::string> forms = {name};
    const std::string upper = ksrtl::UpperCase(name);
    if (upper == "UTF-16" || upper == "UTF-32") forms.push_back(upper + "LE");
    size_t best = 0, bestMarks = 0;
    bool any = false;
    for (const std::string& form : forms) {
      std::string text = ksrtl::ToUtf8(form, texts.Readings.front().Text).Text;
      if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
      size_t index = 0;
      while (index < texts.Readings.size() && texts.Readings[index].Text != text) ++index;
      const auto marks = static_cast<size_t>(std::count(text.begin(), text.end(), '<'));
      if (index == texts.Readings.size()) texts.Readings.push_back({form, std::move(text)});
      if (!any || marks > bestMarks) best = index, bestMarks = marks, any = true;
    }
    if (decides) {
      texts.Written = best;
      texts.WrittenCharset = texts.Readings[best].Charset;
    }
  }
  return texts;
}

// The text with the charsets it declares in itself set to charset: every one, or only those that do not
// keep ASCII bytes as ASCII. A byte order mark goes.
std::string WithDeclaredCharset(std::string text, const std::string& charset, bool onlyShifting) {
  std::vector<THtmlCharset> declared = DeclaredHtmlCharsets(text);
  std::sort(declared.begin(), declared.end(), [](const auto& a, const auto& b) { return a.Offset > b.Offset; });
  for (const auto& d : declared) {
    // A name no converter knows declares no reading (and is no plain name, which could hold markup).
    if (d.Source == THtmlCharsetSource::XmlStart || !ksrtl::IsKnownCharset(d.Name) ||
        (onlyShifting && ksrtl::KeepsAscii(d.Name)))
      continue;
    if (d.Source == THtmlCharsetSource::ByteOrderMark) {
      text.erase(0, d.Length);
    } else {
      text.replace(d.Offset, d.Length, charset);
    }
  }
  return text;
}

// The charsets a part's type gives its text: its parameter (us-ascii for a text type without one) first,
// then those other mail programs read.
std::vector<std::string> TypeCharsets(const TPart& part) {
  const TMailPart* model = part.Model();
  if (!model) return {};
  std::vector<std::string> charsets = model->GetCharsets();
  if (model->GetCharset().empty() && model->IsText()) charsets.insert(charsets.begin(), "us-ascii");
  return charsets;
}

// A text that a 7bit (or 8bit) body cannot carry as it stands.
bool NeedsEncoding(const std::string& text, bool eightBit) {
  size_t line = 0;
  for (const char c : text) {
    line = c == '\n' ? 0 : line + 1;
    if (c == '\0' || line > 998 || (!eightBit && static_cast<unsigned char>(c) >= 0x80)) return true;
  }
  return false;
}

// Writes the treated text of the reading a changed part is written from. When that reading is the bytes,
// the declarations (in the text and the type's) that name another reading are set to its charset; when
// it is a converted text, the part becomes UTF-8, and its charset parameter, its declarations and its
// transfer encoding say so.
void StorePart(const TPart& part, const TPartTexts& texts, std::string text) {
  TEncodeType encoding = eCurrent;
  TMailPart* model = part.Model();
  if (texts.Readings.size() > 1 && texts.Written == 0) {
    text = WithDeclaredCharset(std::move(text), texts.WrittenCharset, true);
    // The type's charset too, when it is another reading's (a byte order mark decided).
    if (model && ksrtl::IsKnownCharset(model->GetCharset()) && !ksrtl::KeepsAscii(model->GetCharset()))
      model->SetCharset(texts.WrittenCharset);
  } else if (texts.Written > 0) {
    // A NUL becomes U+FFFD, as browsers read it: dropped, it could join "<" and "script" into a tag, and
    // at the start it could make the text look like UTF-16 to an XML reader.
    std::string replaced;
    replaced.reserve(text.size());
    for (const char c : text) replaced += c == '\0' ? std::string("\xEF\xBF\xBD") : std::string(1, c);
    text = WithDeclaredCharset(std::move(replaced), "utf-8", false);
    const TEncodeType current = model ? model->GetEncodeType() : eUnknown;
    if (current != eBase64 && current != eQuotedPrintable && (!model || NeedsEncoding(text, current == e8bit)))
      encoding = eBase64;
    if (model) model->SetCharset("utf-8");
  }
  // The engine's own part takes the text over rather than copy it.
  if (model) {
    model->SetContent(encoding, std::move(text));
  } else {
    part.Intf->SetContent(encoding, text.data(), static_cast<uint32_t>(text.size()));
  }
}

// Of the treated texts only those a changed part may be written from are kept (see WrittenFrom: the
// written reading, and where no charset decides one, the first changed reading); the others go as soon as
// they are treated, so that a part's readings are not all held at once.
void KeepWrittenText(std::vector<TTreated>& treated, size_t index, const TPartTexts& texts) {
  if (index == texts.Written) return;
  const bool firstChanged =
      treated[index].Changed && std::none_of(treated.begin(), treated.begin() + static_cast<std::ptrdiff_t>(index),
                                             [](const TTreated& t) { return t.Changed; });
  if (texts.WrittenCharset.empty() && firstChanged) return;
  std::string().swap(treated[index].Text);
}

template <class TResult>
const TResult* Shown(const std::vector<TResult>& results, size_t written) {
  if (results[written].Changed) return &results[written];
  for (const auto& r : results)
    if (r.Changed) return &r;
  return nullptr;
}

// The reading a changed part is written from: the one its readers are held to. Where no known charset
// decides one (the type's is none: "ISO-2022-JP-3[x"), and only a converted reading that some readers take
// was changed (Python's cut of that name), the bytes could not be declared so that nobody reads them so
// again: the part is written from the changed reading, as UTF-8.
template <class TResult>
TPartTexts WrittenFrom(TPartTexts texts, const std::vector<TResult>& results, const TResult* shown) {
  const auto index = static_cast<size_t>(shown - results.data());
  if (texts.WrittenCharset.empty() && !results[texts.Written].Changed && index > 0) {
    texts.Written = index;
    texts.WrittenCharset = texts.Readings[index].Charset;
  }
  return texts;
}

void LogLines(IVarnoKestraneInstance* instance, IPlugin* plugin, const TTreated& treated) {
  for (const auto& [kind, text] : treated.Lines) {
    if (kind == 1) {
      instance->LogWarn(plugin, text);
    } else {
      instance->LogExtra(plugin, text);
    }
  }
}

// A part's new text, which the engine's own part takes over rather than copy.
void SetPartText(const TFilterPart<IMailText>& part, std::string text) {
  if (TMailPart* model = part.Model()) {
    model->SetContent(eCurrent, std::move(text));
  } else {
    part.Intf->SetText(text);
  }
}

// Raises where the content cannot be read: the caller blocks the part, which would pass unjudged.
std::string DecodedText(IMailPart* part) {
  std::string content;
  const int32_t size = part->DecodedContent(nullptr);
  if (size > 0) {
    content.resize(static_cast<size_t>(size));
    const int32_t filled = part->DecodedContent(content.data());
    content.resize(filled < 0 ? 0 : std::min(static_cast<size_t>(filled), content.size()));
  }
  return content;
}

// The name of a text or an attachment of the mail for a log line; never raises.
std::string LoggedName(const TFilterMail& mail, int32_t index, bool text) noexcept {
  try {
    if (!text) return TRef<IMailAttachment>(mail->GetAttachments(index))->GetFileName();
    if (const TMailPart* model = mail.Text(index).Model()) return model->GetFileName();
  } catch (...) {
  }
  return std::string();
}

// A document by its names or type, or an XML file (by a name or type) whose content a browser renders as
// XHTML or SVG.
TDocumentKind AttachmentKind(const TPart& part, const std::string& fileName) {
  const std::vector<std::string> names = PartNames(part, fileName);
  const TDocumentKind kind = DocumentKind(part, names);
  if (kind.Scripted) return kind;
  const TMailPart* model = part.Model();
  const bool xml = std::any_of(names.begin(), names.end(), [](const std::string& n) { return IsXmlFileName(n); }) ||
                   (model && IsXmlFileType(*model));
  if (xml && IsScriptableXml(DecodedText(part.Intf.Get()))) return {true, true};
  return kind;
}

// The ActiveX and script treatment of one HTML text part or attachment.
void NeutralizeActiveContent(IVarnoKestraneInstance* instance, IPlugin* plugin, IConfig* config, const TPart& part,
                             bool isTextPart, bool xml) {
  std::string bytes = DecodedText(part.Intf.Get());
  if (bytes.empty()) return;
  TPartTexts texts = ReadPart(std::move(bytes), TypeCharsets(part));
  const std::vector<std::string> fragments = LoadBlockedScripts(instance, plugin);
  const TTreatment treatment{config->GetDisableActiveX(), config->GetDisableScripts(), !isTextPart, xml, &fragments};
  std::vector<TTreated> treated;
  for (size_t i = 0; i < texts.Readings.size(); ++i) {
    treated.push_back(Neutralize(std::move(texts.Readings[i].Text), treatment));
    KeepWrittenText(treated, i, texts);
  }
  const TTreated* shown = Shown(treated, texts.Written);
  if (!shown) return;
  LogLines(instance, plugin, *shown);
  const TPartTexts written = WrittenFrom(texts, treated, shown);
  StorePart(part, written, std::move(treated[written.Written].Text));
}

}  // namespace

TPluginTextHtml::TPluginTextHtml() : TPlugin("text/html", 1, 0) {}

bool TPluginTextHtml::CheckIFrames(IVarnoKestraneInstance* Instance) {
  if (Instance->GetFileType() == ftAttachment) return true;
  TRef<IConfig> config(Instance->GetConfig());
  const TIFrameBlockMode mode = config->GetBlockIFrames();
  if (mode == ibmNone) return true;
  const TFilterMail mail(Instance);
  if (!mail) return true;

  const int32_t count = mail->GetTextCount();
  for (int32_t i = 0; i < count; ++i) {
    try {
      const TFilterPart<IMailText> text = mail.Text(i);
      if (!text.Intf || !IsSubType(text.Intf.Get(), "html")) continue;
      const TPart part = text.As(TRef<IMailPart>(text.Intf));
      TPartTexts texts = ReadPart(text.Intf->GetText(), TypeCharsets(part));
      std::vector<TTreated> checked;
      for (size_t r = 0; r < texts.Readings.size(); ++r) {
        checked.push_back(CheckFrames(std::move(texts.Readings[r].Text), mode));
        KeepWrittenText(checked, r, texts);
        if (checked.back().Virus) {
          LogLines(Instance, this, checked.back());
          Instance->SetGlobalData("VirusReason", "iframe-Tag found");
          return false;
        }
      }
      const TTreated* shown = Shown(checked, texts.Written);
      LogLines(Instance, this, shown ? *shown : checked[texts.Written]);
      if (!shown) continue;
      const TPartTexts written = WrittenFrom(texts, checked, shown);
      StorePart(part, written, std::move(checked[written.Written].Text));
      // A frame turned inert or removed leaves its text as markup, which the script treatment has not read.
      if (config->GetDisableActiveX() || config->GetDisableScripts())
        NeutralizeActiveContent(Instance, this, config.Get(), part, true, false);
    } catch (...) {
      return BlockUnreadablePart(Instance, this, LoggedName(mail, i, true));
    }
  }
  return true;
}

bool TPluginTextHtml::DoExecute(IVarnoKestraneInstance* Instance) {
  if (Instance->GetFileType() == ftAttachment) return true;
  TRef<IConfig> config(Instance->GetConfig());
  const TFilterMail mail(Instance);

  if (mail && config->GetMakePlainText()) {
    bool plainSeen = false;
    const int32_t count = mail->GetTextCount();
    for (int32_t i = 0; i < count; ++i) {
      try {
        const TFilterPart<IMailText> text = mail.Text(i);
        const TRef<IMailText>& part = text.Intf;
        if (!part) continue;
        if (IsSubType(part.Get(), "plain")) {
          plainSeen = true;
          continue;
        }
        // The HTML half of an alternative pair after its plain half keeps its text.
        if (!plainSeen && IsSubType(part.Get(), "html")) {
          // The HTML goes before the plain text is stored, so that the two and the new body are not all held.
          std::string plain = RemoveHtmlTags(part->GetText());
          SetPartText(text, std::move(plain));
        }
        part->SetContentTypeSubType("plain");
        Instance->LogExtra(this, "Converted to text/plain");
      } catch (...) {
        LogCaughtException(Instance, this);
      }
    }
  }

  if (mail && (config->GetDisableActiveX() || config->GetDisableScripts())) {
    const int32_t textCount = mail->GetTextCount();
    for (int32_t i = 0; i < textCount; ++i) {
      try {
        const TFilterPart<IMailText> text = mail.Text(i);
        if (!text.Intf) continue;
        const TPart part = text.As(TRef<IMailPart>(text.Intf));
        if (IsHtmlText(part)) {
          NeutralizeActiveContent(Instance, this, config.Get(), part, true, false);
        } else if (config->GetCheckHtmlAttachments()) {
          // A text part named as a document is an attachment to a mail program ("page.html" in text/plain).
          const TDocumentKind kind = AttachmentKind(part, std::string());
          if (kind.Scripted) NeutralizeActiveContent(Instance, this, config.Get(), part, false, kind.Xml);
        }
      } catch (...) {
        // A text whose scripts could not be looked for would reach its reader as it stands.
        return BlockUnreadablePart(Instance, this, LoggedName(mail, i, true));
      }
    }
    if (config->GetCheckHtmlAttachments()) {
      const int32_t attachmentCount = mail->GetAttachmentCount();
      for (int32_t i = 0; i < attachmentCount; ++i) {
        try {
          const TFilterPart<IMailAttachment> attachment = mail.Attachment(i);
          if (!attachment.Intf) continue;
          const TPart part = attachment.As(TRef<IMailPart>(attachment.Intf));
          const TDocumentKind kind = AttachmentKind(part, attachment.Intf->GetFileName());
          if (kind.Scripted) NeutralizeActiveContent(Instance, this, config.Get(), part, false, kind.Xml);
        } catch (...) {
          return BlockUnreadablePart(Instance, this, LoggedName(mail, i, false));
        }
      }
    }
  }

  const bool result = CheckIFrames(Instance);
  if (result) Instance->LogOK(this, "passed");
  return result;
}
