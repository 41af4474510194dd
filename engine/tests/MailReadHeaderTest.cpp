/*
 * Tests the mail header reader and writer: a THeader is loaded from a text streamer or a string
 * list, compared field by field with golden fixtures, written back and read again. Each
 * THeaderItem keeps its name, a list of values split at semicolons, a fold flag and a pointer back
 * to its header, and every change to an item or its values sets the header's modified flag.
 * Loading stops at the first line that is neither a field nor a continuation and leaves the
 * streamer at that line. Further tests cover case-blind lookups, name and index checks, folding at
 * 78 characters, lenient and strict line rules, and what stays alive after an item is deleted.
 */
#include <gtest/gtest.h>

#include "KSMailParts.h"
#include "KSTestSupport.h"
#include "MailRead.h"

namespace {

using namespace std::string_literals;
using TValues = std::vector<std::string>;

// Fixture names are relative to the headers folder under KS_TEST_DATA; the golden test reads each
// .in file and an optional .out file through this.
std::string ReadFixture(const std::string& name) {
  return kstest::ReadFile(std::string(KS_TEST_DATA) + "/headers/" + name);
}

bool FixtureExists(const std::string& name) { return kstest::Exists(std::string(KS_TEST_DATA) + "/headers/" + name); }

// The writer is flushed and goes out of scope inside the inner block before the bytes are taken,
// so everything it buffered is in the memory stream.
std::string Written(THeader& header) {
  ksrtl::TMemoryStream out;
  {
    TTextStreamer writer(out, false);
    header.SaveToTextStreamer(writer);
    writer.Flush();
  }
  return out.GetBytes();
}

// Whatever follows the header stays unread in the local streamer and is thrown away with it.
void Load(THeader& header, const std::string& text) {
  ksrtl::TMemoryStream in(text);
  TTextStreamer reader(in, true);
  header.LoadFromTextStreamer(reader);
}

// Copies the values into a vector so EXPECT_EQ can compare and print them.
TValues ValuesOf(const THeaderItem& item) { return TValues(item.GetValues().begin(), item.GetValues().end()); }

// One expected field: its name, its values in order after splitting, and whether it was read as a
// fold over several lines.
struct TField {
  std::string Name;
  TValues Values;
  bool Folded;
};

// One fixture case; Fields lists every field the header must hold, in order.
struct TGolden {
  const char* File;
  std::vector<TField> Fields;
  std::string Rest;  // what the streamer reads after the header
};

TEST(THeader, GoldenBlocksReadAndWrittenBack) {
  const TGolden cases[] = {
      {"basic", {{"From", {"a"}, false}, {"Content-Type", {"text/plain", "charset=us-ascii"}, false}}, "Body: x"},
      // Unchanged fields are written as they were read, folds included.
      {"folded",
       {{"Received", {"from x\tby y", "id 1"}, true}, {"Received", {"from z"}, false}, {"Subject", {"a", "b"}, false}},
       ""},
      {"quoted",
       {{"Content-Type", {"multipart/mixed", "boundary=\"a;b\""}, false},
        {"To", {"<x;y@z>", "c"}, false},
        {"Subject", {"=?iso-8859-1?Q?a;b?=", "d"}, false}},
       ""},
      // A line that is neither a field nor a continuation ends the header; ":x" and a continuation with
      // no field before it are dropped.
      {"malformed", {{"A", {"1"}, false}, {"Subject", {"s"}, false}}, "X-Empty"},
      {"leading", {{"From", {"a"}, false}}, "\x01: x"},
      // At the stream's start an mbox envelope line is read as a field.
      {"envelope", {{"From a@b Mon Jan  1 12", {"00:00 2024"}, false}, {"Subject", {"s"}, false}}, ""},
      {"lf-only", {{"From", {"a"}, false}, {"To", {"b, c"}, true}}, "body"},
      {"canonical",
       {{"Return-Path", {"<a@x.test>"}, false},
        {"Received", {"from mx.x.test by mail.y.test", "Tue, 1 Jan 2030 00:00:00 +0000"}, true},
        {"From", {"\"A, B\" <a@x.test>"}, false},
        {"To", {"c@y.test, d@y.test"}, false},
        {"Subject", {"=?iso-8859-1?Q?Gr=FC=DFe?="}, false},
        {"MIME-Version", {"1.0"}, false},
        {"Content-Type", {"text/plain", "charset=\"iso-8859-1\""}, false},
        {"Content-Transfer-Encoding", {"quoted-printable"}, false},
        {"X-Null", {"a\0b"s, "c"}, false}},
       ""},
  };
  for (const TGolden& c : cases) {
    SCOPED_TRACE(c.File);
    const std::string input = ReadFixture(std::string(c.File) + ".in");
    ASSERT_FALSE(input.empty());
    ksrtl::TMemoryStream in(input);
    TTextStreamer reader(in, true);
    THeader header;
    // Added before the load so that the count check below proves loading drops fields that were
    // already there.
    header.Add("Stale", "gone");
    header.LoadFromTextStreamer(reader);
    // A freshly loaded header counts as unmodified, even though its field list was replaced.
    EXPECT_FALSE(header.GetModified());
    std::string rest;
    // Reading one more line shows where loading stopped: a line that is no field, such as
    // "X-Empty", is still in the streamer.
    reader.ReadLn(rest);
    EXPECT_EQ(rest, c.Rest);

    ASSERT_EQ(header.GetCount(), static_cast<int32_t>(c.Fields.size()));
    for (std::size_t i = 0; i < c.Fields.size(); ++i) {
      const THeaderItem& item = header.GetItems(static_cast<int32_t>(i));
      EXPECT_EQ(item.GetName(), c.Fields[i].Name);
      EXPECT_EQ(ValuesOf(item), c.Fields[i].Values);
      EXPECT_EQ(item.GetFolded(), c.Fields[i].Folded);
      // Every loaded item points back to the header that owns it.
      EXPECT_EQ(item.GetHeader(), &header);
    }

    const std::string outName = std::string(c.File) + ".out";
    // Without a .out fixture the header must be written back byte for byte as it was read.
    const std::string expected = FixtureExists(outName) ? ReadFixture(outName) : input;
    const std::string written = Written(header);
    EXPECT_EQ(written, expected);
    // What was written reads back to the same header.
    THeader again;
    // Writing the reread text must give the same bytes again, so the written form is stable under
    // a round trip.
    Load(again, written);
    EXPECT_EQ(Written(again), written);
  }
}

// Leading blanks of a value are dropped and trailing ones kept ("  a ; \tb  ;;  " gives "a " and
// "b  "), empty pieces vanish, and an unclosed quote, bracket or encoded word runs to the end with
// its semicolons.
TEST(THeader, SplitsValuesOutsideQuotesBracketsAndEncodedWords) {
  struct {
    std::string text;
    TValues values;
  } cases[] = {
      {"a;b", {"a", "b"}},
      {"  a ; \tb  ;;  ", {"a ", "b  "}},
      {"\"x;y\";z", {"\"x;y\"", "z"}},
      {"<a;b>;c", {"<a;b>", "c"}},
      {"=?cs?Q?a;b?=;c", {"=?cs?Q?a;b?=", "c"}},
      {"\"open;rest", {"\"open;rest"}},
      {"<open;rest", {"<open;rest"}},
      {"=?open;rest", {"=?open;rest"}},
      {"=?=;x", {"=?=", "x"}},
      {"a\0;b;c\0"s, {"a\0"s, "b", "c\0"s}},
      {"", {}},
  };
  THeader header;
  // One item serves every case, since SetValuesAsText replaces all of its values each time.
  THeaderItem& item = header.Add("X", "");
  for (const auto& c : cases) {
    item.SetValuesAsText(c.text);
    EXPECT_EQ(ValuesOf(item), c.values) << c.text;
  }
  // The empty middle line becomes an empty value, so the joined text is "a; ; b"; once folded,
  // values are joined by ";" then CRLF and a tab.
  item.GetValues().SetText("\r\na\r\n\r\nb\r\n");
  EXPECT_EQ(item.GetValuesAsText(), "a; ; b");
  item.SetFolded(true);
  EXPECT_EQ(item.GetValuesAsText(), "a;\r\n\t;\r\n\tb");
}

TEST(THeader, LookupsActOnTheFirstFieldIgnoringAsciiCase) {
  THeader header;
  Load(header, "Received: one\r\nreceived: two\r\nSubject: a;b\r\n\r\n");
  EXPECT_EQ(header.IndexOf("RECEIVED"), 0);
  EXPECT_EQ(header.IndexOf("Missing"), -1);
  // GetHeaderStr gives only the first value, "a" of "a;b".
  EXPECT_EQ(header.GetHeaderStr("subject"), "a");
  EXPECT_EQ(header.GetHeaderStr("Missing"), "");
  EXPECT_EQ(header.GetHeader("Missing"), nullptr);
  EXPECT_EQ(header.IndexOf(&header.GetItems(1)), 1);
  // An item made outside the header is not found by pointer even though a field of its name
  // exists.
  THeaderItem loose(nullptr, "Received");
  EXPECT_EQ(header.IndexOf(&loose), -1);

  // Only the first matching field changes; the second one keeps "two".
  header.SetHeaderStr("RECEIVED", "first");
  EXPECT_EQ(header.GetItems(0).GetValue(), "first");
  EXPECT_EQ(header.GetItems(1).GetValue(), "two");
  // Deleting by name removes only the first match, taking the count from three to two.
  header.Delete("Received");
  EXPECT_EQ(header.GetCount(), 2);
  EXPECT_EQ(header.GetItems(0).GetValue(), "two");

  // Replace adds a field when no name matches and returns the existing item when one does, matched
  // without case; an empty text gives zero values.
  THeaderItem& added = header.Replace("X-New", "");
  EXPECT_EQ(added.GetCount(), 0);
  EXPECT_EQ(&header.Replace("x-new", "v"), &added);
  EXPECT_EQ(added.GetValue(), "v");
  header.Delete("Absent");
  EXPECT_EQ(header.GetCount(), 3);
  // Names keep the letter case they were read or added with, and the written header ends with an
  // empty line.
  EXPECT_EQ(Written(header), "received: two\r\nSubject: a;b\r\nX-New: v\r\n\r\n");
}

TEST(THeader, ModifiedFollowsEveryChangeAndOnlyChanges) {
  THeader header;
  Load(header, "Subject: s\r\nTo: a\r\n\r\n");
  THeaderItem& subject = header.GetItems(0);
  // Setting the value a field already has is no change and leaves the flag clear.
  subject.SetValue("s");
  EXPECT_FALSE(header.GetModified());
  subject.SetValue("t");
  EXPECT_TRUE(header.GetModified());

  // Clears the flag, runs one change and reports whether the change set it again.
  const auto marks = [&](auto&& change) {
    header.SetModified(false);
    change();
    return header.GetModified();
  };
  EXPECT_TRUE(marks([&] { subject.AddValue("x"); }));
  EXPECT_TRUE(marks([&] { subject.GetValues().Add("y"); }));
  EXPECT_TRUE(marks([&] { subject.DeleteValue(0); }));
  EXPECT_TRUE(marks([&] { subject.ClearValues(); }));
  EXPECT_TRUE(marks([&] { subject.SetValuesAsText("p; q"); }));
  EXPECT_TRUE(marks([&] { header.Insert(0, "First", "1"); }));
  EXPECT_TRUE(marks([&] { header.Delete(0); }));
  EXPECT_TRUE(marks([&] { header.Clear(); }));
  // A read, even for a missing name, leaves the flag clear.
  EXPECT_FALSE(marks([&] { header.GetHeaderStr("x"); }));

  header.Add("A", "1");
  ksrtl::TStringList lines;
  // Saving to strings and loading from them both leave the flag clear; the saved lines end without
  // the empty line that Written adds.
  header.SaveToStrings(lines);
  EXPECT_FALSE(header.GetModified());
  EXPECT_EQ(lines.GetText(), "A: 1\r\n");
  header.LoadFromStrings(lines);
  EXPECT_FALSE(header.GetModified());
  EXPECT_EQ(header.GetCount(), 1);
}

TEST(THeader, SetValueWithAnEmptyTextLeavesNoValue) {
  THeader header;
  THeaderItem& item = header.Add("X", "a");
  item.AddValue("b");
  header.SetModified(false);
  // SetValue compares its text with all values together, so with two values even "a" is a change;
  // it leaves a single value.
  item.SetValue("a");  // two values: not the same
  EXPECT_TRUE(header.GetModified());
  EXPECT_EQ(ValuesOf(item), TValues{"a"});
  item.SetValue("");
  EXPECT_EQ(item.GetCount(), 0);
  EXPECT_EQ(item.GetValue(), "");
  header.SetHeaderStr("Y", "");
  // A field without values is still written, as its name, a colon and a blank.
  EXPECT_EQ(Written(header), "X: \r\nY: \r\n\r\n");
}

TEST(THeader, InvalidNamesRaiseAndIndexesAreChecked) {
  THeader header;
  // An empty name, a name of blanks only, and one of control characters are each refused by every
  // way of adding a field, including the item constructor.
  for (const std::string& name : {""s, "  "s, "\x01\t"s}) {
    try {
      header.Add(name, "x");
      ADD_FAILURE() << "no exception";
    } catch (const EMailHeaderError& e) {
      EXPECT_STREQ(e.ClassName(), "EMailHeaderError");
      EXPECT_EQ(e.GetMessage(), "\"" + name + "\" ist kein g\xFCltiger Name f\xFCr ein Header-Element.");
    }
    EXPECT_THROW(header.Insert(0, name, "x"), EMailHeaderError);
    EXPECT_THROW(header.SetHeaderStr(name, "x"), EMailHeaderError);
    EXPECT_THROW(header.Replace(name, "x"), EMailHeaderError);
    EXPECT_THROW(THeaderItem(nullptr, name), EMailHeaderError);
  }
  // None of the refused calls left a field behind.
  EXPECT_EQ(header.GetCount(), 0);
  // Blanks and tabs around a name are trimmed.
  EXPECT_EQ(THeaderItem(nullptr, " X \t").GetName(), "X");

  header.Add("A", "");
  EXPECT_THROW(header.GetItems(1), EListError);
  EXPECT_THROW(header.GetItems(-1), EListError);
  EXPECT_THROW(header.Delete(1), EListError);
  EXPECT_THROW(header.Insert(2, "B", ""), EListError);
  // The item was added with an empty text and so has no value at index 0.
  EXPECT_THROW(header.GetItems(0).DeleteValue(0), EListError);
  // Insert accepts an index equal to the count and appends there, while one beyond it throws.
  header.Insert(1, "B", "");
  EXPECT_EQ(header.GetItems(1).GetName(), "B");
}

TEST(THeader, WrittenFieldsNeverBreakTheirLineExceptByAFold) {
  THeader header;
  // The decoded subject holds CRLF pairs, which come out as two blanks each instead of breaking
  // the line.
  header.Add("Subject", DecodeHeader("=?iso-8859-1?Q?a=0D=0ABcc:victim@x.test=0D=0A?="));
  header.Add("X\r\nInjected", "v\rw\nz");
  ksrtl::TStringList addresses;
  addresses.SetText("a@x\r\nb@y\r\n");
  header.Add("To", MakeAddressList(addresses));
  THeaderItem& folded = header.Add("Received", "from x");
  folded.AddValue("id 1");
  folded.SetFolded(true);
  // Each CR and LF of "a\r\n\r\n" becomes a blank, giving "a" and four blanks.
  header.Add("Tail", "a\r\n\r\n");
  EXPECT_EQ(Written(header),
            "Subject: a  Bcc:victim@x.test  \r\n"
            "X  Injected: v w z\r\n"
            "To: a@x,\r\n\tb@y\r\n"
            "Received: from x;\r\n\tid 1\r\n"
            "Tail: a    \r\n"
            "\r\n");
}

TEST(THeader, ALineThatIsNoFieldEndsTheHeader) {
  // As mail programs read it: a field name is printable characters but ":" and no blank inside it
  // (blanks may stand before the colon); anything else that is no continuation begins the body.
  const std::string ends[] = {"<iframe src=\"http://x/\">", "X-Empty", "\x01: x", "\r", "a b: c", "From x"};
  // Each line ends the header, so "Y: 2" after it is never read, through the streamer and through
  // a string list alike.
  for (const std::string& line : ends) {
    SCOPED_TRACE(testing::PrintToString(line));
    THeader header;
    Load(header, "X: 1\r\n" + line + "\r\nY: 2\r\n\r\nbody\r\n");
    ASSERT_EQ(header.GetCount(), 1);
    EXPECT_FALSE(THeader::IsHeaderLine(line));
    ksrtl::TStringList lines;
    lines.SetText("X: 1\r\n" + line + "\r\nY: 2\r\n");
    header.LoadFromStrings(lines);
    EXPECT_EQ(header.GetCount(), 1);
  }
  // These count as field lines: an empty value, an empty name, continuations starting with a tab
  // or blank, every special character in a name, and blanks before the colon.
  for (const std::string& line : {"X:"s, ":x"s, "\tmore"s, " more"s, "!#$%&'*+-/=?^_`{|}~.x: y"s, "Subject : s"s})
    EXPECT_TRUE(THeader::IsHeaderLine(line)) << line;
  // With its second argument false, a blank before the colon makes the line no field.
  EXPECT_FALSE(THeader::IsHeaderLine("Subject : s", false));
  // The streamer is left at the line that ended the header.
  ksrtl::TMemoryStream in("A: 1\r\n<p>x</p>\r\n\r\nrest\r\n"s);
  TTextStreamer reader(in, true);
  THeader header;
  header.LoadFromTextStreamer(reader);
  std::string next;
  reader.ReadLn(next);
  EXPECT_EQ(next, "<p>x</p>");
}

TEST(THeader, BlanksBeforeTheColonAndBareCrsAsMailProgramsReadThem) {
  // A name with blanks before its colon is the field (most programs read it so) and is written as every
  // program reads a field; a bare CR ends a line (as Python's parser reads it), so the field behind it is
  // one, and the pieces are written as lines of their own. Unchanged fields keep their lines.
  THeader header;
  // The bare CRs split the second line into "Content-Type" and "X-A", so four fields are read; the
  // CR just before "\r\n" adds none.
  Load(header,
       "Content-Disposition \t: attachment; filename=\"x.exe\"\r\nContent-Type: text/plain\rX-A: 1\r\r\n"
       "X-B: 2\r\n\r\nbody\r\n");
  ASSERT_EQ(header.GetCount(), 4);
  EXPECT_EQ(header.GetHeaderStr("Content-Disposition"), "attachment");
  EXPECT_EQ(header.GetItems(2).GetName(), "X-A");
  EXPECT_EQ(header.GetItems(2).GetValue(), "1");
  EXPECT_EQ(Written(header),
            "Content-Disposition: attachment; filename=\"x.exe\"\r\nContent-Type: text/plain\r\nX-A: 1\r\nX-B: 2\r\n"
            "\r\n");
  // Read strictly, as Python reads it: no blanks before a colon, and an empty piece ends the header.
  const struct {
    const char* Line;
    bool Lenient, Strict, StrictEnds;
  } lines[] = {
      {"Subject : s", true, false, false},   {"A: 1\rB: 2", true, true, false},  {"A: 1\r", true, true, true},
      {"A: 1\r\rB: 2", true, false, true},   {"A: 1\r<p>", false, false, false}, {"\rA: 1", false, false, false},
      {"From x\rA: 1", false, false, false},
  };
  // Only the strict form sets ends: for "A: 1\r\rB: 2" the lenient form accepts the line, while
  // the strict one rejects it and reports that the empty piece between the CRs ends the header.
  for (const auto& l : lines) {
    bool ends = false;
    EXPECT_EQ(THeader::BelongsToHeader(l.Line, false, false, ends), l.Lenient) << kstest::Escaped(l.Line);
    EXPECT_FALSE(ends);
    EXPECT_EQ(THeader::BelongsToHeader(l.Line, false, true, ends), l.Strict) << kstest::Escaped(l.Line);
    EXPECT_EQ(ends, l.StrictEnds) << kstest::Escaped(l.Line);
  }
  bool ends = false;
  // The second argument true accepts "From x\rA: 1", which both forms above reject.
  EXPECT_TRUE(THeader::BelongsToHeader("From x\rA: 1", true, false, ends));
}

TEST(THeader, UnchangedFieldsKeepTheirLinesChangedOnesFold) {
  std::string to = "To: a0@x.test";
  // Sixty addresses on continuation lines; read and written unchanged, they must keep exactly
  // these lines.
  for (int i = 1; i < 60; ++i) to += ",\r\n b" + std::to_string(i) + "@x.test";
  // Trailing blanks after "s" and a 100-character line are also kept as they stand.
  const std::string input = to + "\r\nSubject: s  \r\nX-Long: " + std::string(100, 'x') + "\r\n\r\n";
  THeader header;
  Load(header, input);
  EXPECT_EQ(Written(header), input);
  // A field the engine changes or writes is folded before blanks to lines of at most 78 characters.
  std::string words;
  for (int i = 0; i < 30; ++i) words += "word" + std::to_string(i) + " ";
  header.GetHeader("Subject")->SetValue(words + "end");
  header.Add("X-New", "=?iso-8859-1?Q?" + std::string(90, 'q') + "?= tail");
  const std::string written = Written(header);
  EXPECT_EQ(written.substr(0, to.size()), to);
  const std::size_t subject = written.find("Subject: ");
  const std::string folded = written.substr(subject, written.find("\r\nX-Long") - subject);
  std::size_t start = 0;
  // Splits the written Subject field at CRLF and checks each line: at most 78 characters and not
  // made of blanks only.
  for (std::size_t end = folded.find("\r\n"); start < folded.size();
       start = end + 2, end = folded.find("\r\n", start)) {
    const std::string line = folded.substr(start, end == std::string::npos ? end : end - start);
    EXPECT_LE(line.size(), 78u) << line;
    EXPECT_NE(line.find_first_not_of(" \t"), std::string::npos) << "a line of blanks only";
    if (end == std::string::npos) break;
  }
  // More than one line break shows that the changed subject was actually folded.
  EXPECT_GT(std::count(folded.begin(), folded.end(), '\n'), 1);
  // Without a blank where a fold could go a line stays long.
  EXPECT_NE(written.find("X-New: =?iso-8859-1?Q?" + std::string(90, 'q') + "?=\r\n tail\r\n"), std::string::npos);
  // Folded, the fields read back to the same values.
  THeader again;
  Load(again, written);
  EXPECT_EQ(again.GetHeaderStr("Subject"), words + "end");
  // Nor is a fold put behind a control character, which the first line would lose when read.
  const std::string control = std::string(60, 'a') + "\x0e b" + std::string(20, 'c') + " d";
  header.Add("X-Control", control);
  THeader controlled;
  Load(controlled, Written(header));
  EXPECT_EQ(controlled.GetHeaderStr("X-Control"), control);
  EXPECT_EQ(ValuesOf(*again.GetHeader("X-New")), ValuesOf(*header.GetHeader("X-New")));
  EXPECT_EQ(ValuesOf(*again.GetHeader("To")), ValuesOf(*header.GetHeader("To")));
}

TEST(THeader, AssignCopiesUnfoldedAlsoFromItself) {
  THeader source;
  Load(source, "Received: from x\r\n\tby y; id 1\r\nReceived: second\r\n\r\n");
  THeader copy;
  copy.Add("Old", "o");
  // Assign replaces the old field and marks the copy modified.
  copy.Assign(source);
  EXPECT_TRUE(copy.GetModified());
  ASSERT_EQ(copy.GetCount(), 2);
  EXPECT_FALSE(copy.GetItems(0).GetFolded());
  // The fold is undone: the CRLF goes and the tab that began the continuation stays inside the
  // first value.
  EXPECT_EQ(ValuesOf(copy.GetItems(0)), (TValues{"from x\tby y", "id 1"}));
  EXPECT_EQ(copy.GetItems(0).GetHeader(), &copy);
  EXPECT_EQ(Written(copy), "Received: from x\tby y; id 1\r\nReceived: second\r\n\r\n");
  copy.GetItems(0).AddValue("changed");
  // The copy owns its own values, so adding to it leaves the source at two values.
  EXPECT_EQ(source.GetItems(0).GetCount(), 2);

  // Assigning a header to itself keeps its fields and values.
  copy.Assign(copy);
  EXPECT_EQ(copy.GetCount(), 2);
  EXPECT_EQ(ValuesOf(copy.GetItems(0)), (TValues{"from x\tby y", "id 1", "changed"}));
}

TEST(THeaderItem, DeleteFreesAnOwnedFieldAndViewsSeeItGo) {
  THeader header;
  THeaderItem& a = header.Add("A", "1");
  header.Add("B", "2");
  // The life token expires when the item is destroyed, so it shows whether Delete freed the item.
  const std::weak_ptr<void> life = a.GetLifeToken();
  // This shared list outlives the item and, once the item is gone, no longer marks the header.
  const std::shared_ptr<ksrtl::TStringList> values = a.GetValuesList();
  header.SetModified(false);
  a.Delete();
  EXPECT_TRUE(life.expired());
  EXPECT_TRUE(header.GetModified());
  EXPECT_EQ(header.GetCount(), 1);
  // A view that outlives its field holds a detached list that reaches no header.
  header.SetModified(false);
  values->Add("x");
  EXPECT_FALSE(header.GetModified());

  // An item without a header is not freed by Delete and keeps its value.
  THeaderItem loose(nullptr, "Loose");
  loose.AddValue("v");
  loose.Delete();
  EXPECT_EQ(loose.GetValue(), "v");
}

}  // namespace
