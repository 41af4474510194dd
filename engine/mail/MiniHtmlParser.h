// A small in-place scanner and editor for HTML text: it walks from tag to tag through one string, hands out
// the current tag as a parsed object and edits the text in place. Bytes outside an edit never change.
// Positions are 1-based character indices into the scanner's text.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "KSException.h"
#include "KSIntf.h"

// One attribute of a tag, as written in the source.
struct TTagAttr {
  std::string Name;       // as written, case kept
  std::string Value;      // raw, quotes kept; empty when there was no '='
  int64_t LineFeeds = 0;  // line breaks that followed the attribute
  int64_t Spaces = 0;     // spaces after the last of those line breaks
};

// The attributes of one tag. A stored text is parsed only when an attribute is needed, so a tag that is
// only renamed comes back with its attribute text exactly as it stood.
class TAttrList {
 public:
  TAttrList();
  virtual ~TAttrList();
  TAttrList(const TAttrList&) = delete;
  TAttrList& operator=(const TAttrList&) = delete;

  virtual void Clear();
  void Prepare();
  virtual int32_t Parse(const std::string& S);
  static void ParseOne(const std::string& S, std::string& Name, std::string& Value);

  void SetAsString(const std::string& S);
  std::string GetAsString() const;
  std::string GetAsProperString() const;
  // True while a stored text waits to be parsed.
  bool HasPendingText() const noexcept { return FRawText.has_value(); }

  int32_t GetCount();
  bool HasAttr(int32_t I);
  bool HasAttrName(const std::string& N);
  int32_t FindAttribute(const std::string& N, bool CaseSensitive);
  bool Delete(int32_t I);
  bool DeleteName(const std::string& N);
  // The whole record of entry I; an empty one when I is out of range.
  TTagAttr GetAttr(int32_t I);

  std::string GetNames(int32_t I);
  void SetNames(int32_t I, const std::string& S);
  std::string GetValues(int32_t I);
  void SetValues(int32_t I, const std::string& S);
  std::string GetValue(const std::string& N);
  void SetValue(const std::string& N, const std::string& V);
  std::string GetAttrStrings(int32_t I);
  void SetAttrStrings(int32_t I, const std::string& S);
  std::string GetAttrString(const std::string& N);
  void SetAttrString(const std::string& N, const std::string& S);

 private:
  bool InRange(int32_t I) const noexcept { return I >= 0 && static_cast<size_t>(I) < FAttrs.size(); }
  TTagAttr* Changed(int32_t I);

  std::vector<TTagAttr> FAttrs;  // the lookup key of an entry is its Name
  std::optional<std::string> FRawText;
};

// One tag of a scanned text: its name, where it stood and its attributes. Its positions refer to the text
// as it was when the object was made.
struct IAttrListGuard : IInterface {
  static constexpr TGUID IID = {0x27FB8FEC, 0xF6E6, 0x4F03, {0xB9, 0x6D, 0xFF, 0x72, 0x9D, 0x17, 0x35, 0xB4}};
  using Base = IInterface;
  virtual TAttrList* GetAttrList() = 0;
  virtual std::string GetAsString() = 0;
  virtual void SetAsString(const std::string& S) = 0;
  virtual std::string GetTagName() = 0;
  virtual void SetTagName(const std::string& S) = 0;
  virtual std::string GetUpperTagName() = 0;
  virtual int64_t GetTagStart() = 0;
  virtual int64_t GetTagEnd() = 0;

 protected:
  ~IAttrListGuard() = default;
};

std::string SubStr(const std::string& S, int64_t A, int64_t B);
std::string NeedQuotations(const std::string& S);
std::string LineFeed(int64_t N);
// RepeatChar, which the scanned-text filter takes from this unit, is the one in Utils.h.
TRef<IAttrListGuard> ParseTag(const std::string& S, int64_t Start, int64_t End);
void TagStringToComponents(const std::string& S, std::string& Name, std::string& Attrs);
// Whole files as bytes; both raise EInOutError with the system's reason.
std::string ReadFileToString(const std::string& FileName);
void WriteFileFromString(const std::string& FileName, const std::string& S);

// The scanner. Edits near the scan position cost what they change, not the length of the text, so a
// filter that rewrites every tag of a large part stays linear.
class THtmlParser {
 public:
  THtmlParser();
  ~THtmlParser();
  THtmlParser(const THtmlParser&) = delete;
  THtmlParser& operator=(const THtmlParser&) = delete;

  void SetText(std::string S);
  std::string GetText() const;
  // The text without a copy of it: the scanner is left with an empty text.
  std::string TakeText();
  int64_t GetLength() const noexcept {
    return static_cast<int64_t>(FBuffer.size() - (FGapEnd - FGapStart)) + FPendingDelta;
  }
  void SetIndex(int64_t I);
  int64_t GetIndex() const noexcept { return FIndex; }
  int64_t GetTagStart() const noexcept { return FTagStart; }

  bool Next();
  std::string GetTag() const;
  TRef<IAttrListGuard> Get() const;
  bool GotoClosingTag();
  void GotoTag(IAttrListGuard* G);

  void DeleteTag();
  void Insert(const std::string& S);
  void ReplaceTag(const std::string& S);
  void ReplaceTag(IAttrListGuard* G);
  void DeleteFrom(int64_t P);
  void DeleteTagSpan(IAttrListGuard* G1, IAttrListGuard* G2);
  void SetTagOuterHTML(const std::string& S);

  // Count characters from the 1-based Start, those of them that exist.
  std::string SubText(int64_t Start, int64_t Count) const;
  // Where a browser ends the text of the element whose start tag is current, for the elements whose text
  // it reads raw (script, style, title, textarea, xmp, iframe, noembed, noframes, noscript, plaintext):
  // the index of the '<' of the end tag that ends it, or length + 1 when it runs to the end. 0 for any
  // other tag.
  int64_t RawTextEnd();
  // For a CDATA section, processing instruction or comment that an XML reader ends later than this
  // scanner does ("]]>", "?>" and "-->" where this scanner takes the first '>', or "<!-->" as a whole
  // comment): one past the end the XML reader finds. 0 for any other tag, or when there is no such end.
  int64_t SectionEnd();
  // Writes as "&lt;" the '<' of every tag that reaches across the end of a raw text or of such a
  // section, so that the tags found here and a browser's or XML reader's meet at each such end: one
  // pass for the raw texts (HTML's reading), then one for the sections (XML's, which has no raw texts).
  // An escape may let a later tag reach across an end, so a caller repeats until none is made. The scan
  // then starts again at 1. Returns how many it made.
  int64_t EscapeTagsAcrossTextEnds();

 private:
  // Calls f(piece) for the text from offset on, piece by piece, until it answers false.
  template <class F>
  void EachPiece(int64_t offset, F&& f) const;
  // 0-based offset of the first needle at or after offset; -1 when there is none.
  int64_t Find(int64_t offset, std::string_view needle) const;
  // What searches for the ends of sections found, so that later sections waiting for the same end do
  // not search the text again. Offsets are 0-based.
  struct TSectionSearch {
    struct TFound {
      int64_t From = -1;  // searched from here: the first end at At, or none when At < 0
      int64_t At = -1;
    } Found[3];
    // count characters were inserted at offset.
    void Shift(int64_t offset, int64_t count) noexcept {
      for (TFound& f : Found) {
        if (f.From > offset) f.From += count;
        if (f.At > offset) f.At += count;
      }
    }
  };
  int64_t SectionEnd(TSectionSearch* search);
  int64_t EscapeTagsAcross(bool rawTexts);
  // The text lives in a gap buffer: [0, FGapStart) and [FGapEnd, size) of FBuffer, the gap between. An
  // edit ahead of the gap waits in FPending until the scan gets there, so that renaming a closing tag far
  // ahead and then the opening one does not move the gap across the element twice.
  struct TPendingEdit {
    size_t TailDist;  // bytes of FBuffer after the replaced ones
    size_t Erased;
    std::string Text;
  };
  int64_t PendingStart() const noexcept;
  void ApplyPending();
  // The text from offset up to the first waiting edit (complete: up to the end of the text).
  std::string_view View(int64_t offset, bool& complete);
  std::string CopyRange(int64_t offset, int64_t count) const;
  void MoveGap(size_t offset);
  void InsertAtGap(std::string_view s);
  void Edit(int64_t offset, int64_t count, std::string_view text);
  void EraseRange(int64_t offset, int64_t count);
  void InsertAt(int64_t offset, std::string_view s);
  std::string_view CurrentTagName();
  bool ScanToClosingTag(const std::string& name);

  // Where the matching closing tags are, for the element names asked for lately, so that asking for
  // every tag of a large text does not scan the rest of the text each time.
  struct TClosingIndex;
  TClosingIndex& BuildClosingIndex(const std::string& name);

  std::string FBuffer;
  size_t FGapStart = 0;
  size_t FGapEnd = 0;
  std::vector<TPendingEdit> FPending;  // rightmost first
  int64_t FPendingDelta = 0;
  int64_t FTagStart = 1;
  int64_t FIndex = 1;
  std::vector<std::unique_ptr<TClosingIndex>> FClosingIndexes;
  uint64_t FClosingUse = 0;
};
