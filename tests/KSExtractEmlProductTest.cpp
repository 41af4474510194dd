// Mails inside mails as the host hands them over: KSFastStart in a product folder with clamscan and a
// signature of the test's own as the attachment-file scanner and no mail scanner, so that only a nested
// check of an attachment file can find the marker.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "AppleFileWriter.h"
#include "EncodedFileWriter.h"
#include "KSProductFolder.h"
#include "TnefWriter.h"

namespace {

namespace fs = std::filesystem;

// Assembled at run time, so that no file of the build carries the marker itself.
const std::string Marker = std::string("KS-TEST-") + "VIRUS";

// One MIME part as Mail joins it: Headers ends with CR LF after its last field, and Mail adds the
// empty line that separates it from Body, so a helper must not add that empty line itself.
struct TPart {
  std::string Headers;  // CR LF after each field
  std::string Body;
};

// Body gets a closing CR LF so the next delimiter starts on a line of its own; without it the
// boundary would join the text's last line and the part would not end there.
TPart Text(const std::string& body) { return {"Content-Type: text/plain\r\n", body + "\r\n"}; }

// The disposition value goes in as given, so a test can pass a raw or RFC 2231 filename parameter
// that File would quote; the bytes go base64-encoded, as File encodes them.
TPart Attachment(const std::string& disposition, const std::string& bytes) {
  return {"Content-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\nContent-Disposition: " +
              disposition + "\r\n",
          Base64Encode(bytes, 76)};
}

// The name is put between quotes in the filename parameter as it stands. The type defaults to a
// generic binary one, so a test passes a type only where the check should go by it, such as
// application/ms-tnef or a misleading image/gif.
TPart File(const std::string& name, const std::string& bytes, const std::string& type = "application/octet-stream") {
  return {"Content-Type: " + type +
              "\r\nContent-Transfer-Encoding: base64\r\nContent-Disposition: attachment; filename=\"" + name + "\"\r\n",
          Base64Encode(bytes, 76)};
}

// A mail attached as the sender's mail program attaches it: message/rfc822, 7bit, or by name.
TPart Eml(const std::string& name, const std::string& mail) { return File(name, mail); }
// The mail goes in unencoded as the body, so its own header and boundaries sit directly in the
// outer mail's text; because Mail ends with CR LF, the outer delimiter that follows starts on a
// new line.
TPart Rfc822(const std::string& mail) { return {"Content-Type: message/rfc822\r\n", mail}; }
// The other forms a mail program opens as an attached mail.
TPart Typed(const std::string& type, const std::string& mail) { return {"Content-Type: " + type + "\r\n", mail}; }
// A digest part without a Content-Type counts as message/rfc822, so the inner mail follows the
// part's empty line at once. The boundary =_d cannot clash with any boundary Mail makes, since
// those all begin with =_b.
TPart InDigest(const std::string& mail) {
  return {"Content-Type: multipart/digest; boundary=\"=_d\"\r\n", "--=_d\r\n\r\n" + mail + "--=_d--\r\n"};
}

// An invitation with the bytes attached inline under the name.
TPart Calendar(const std::string& name, const std::string& bytes) {
  // The whole file sits in one ATTACH property value after the colon, with the name in its
  // X-FILENAME parameter, inside a single event of a REQUEST invitation.
  return {"Content-Type: text/calendar; method=REQUEST\r\n",
          "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nATTACH;ENCODING=BASE64;VALUE=BINARY;X-FILENAME=\"" + name +
              "\":" + Base64Encode(bytes, 0) + "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n"};
}

// An AppleSingle of the bytes under the real name, sent as a file of another name.
TPart AppleSingle(const std::string& realName, const std::string& bytes) {
  using namespace appletest;
  // The outer part is named readme.txt and typed application/applefile, so only the name stored
  // inside the AppleSingle tells what the file is; the expectations quote that inner name, for
  // example m.txt.
  return File("readme.txt", AppleFile({{RealName, realName}, {DataFork, bytes}}), "application/applefile");
}

// Each part becomes a delimiter line, its header fields, an empty line and its body; the closing
// delimiter with two trailing dashes ends the multipart. Only the subject varies the header, and
// it also sets the boundary.
std::string Mail(const std::string& subject, const std::vector<TPart>& parts) {
  // A boundary of each nesting level's own: it never occurs in the base64 of the parts.
  const std::string boundary = "=_b" + std::to_string(subject.size()) + "_" + subject;
  // Example: subject "outer" gives the boundary =_b5_outer and "l12" gives =_b3_l12. Nested mails
  // therefore get different boundaries only as long as their subjects differ, which each nesting
  // in these tests keeps.
  std::string mail = "From: a@x.example\r\nTo: b@y.example\r\nSubject: " + subject +
                     "\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n";
  // Parts are joined in the order given, and no separator is added between one body and the next
  // delimiter, so each Body must end with CR LF.
  for (const TPart& part : parts) mail += "--" + boundary + "\r\n" + part.Headers + "\r\n" + part.Body;
  return mail + "--" + boundary + "--\r\n";
}

// Files go into the stream in the order given, and BadChecksum relies on this because it damages
// the first file's data. With damagedAfter the extra attribute comes after every file, so the
// files stay whole and only the end of the stream is broken.
std::string Tnef(const std::vector<std::pair<std::string, std::string>>& files, bool damagedAfter = false) {
  tneftest::TTnefWriter writer;
  writer.MessageHeader();
  for (const auto& [name, bytes] : files) writer.File(name, bytes);
  // An attribute that claims more bytes than the stream holds.
  if (damagedAfter) writer.Raw(2, 0x800F, tneftest::AtpByte, 1000, "short", 0);
  return writer.Str();
}

class ExtractEmlProduct : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal assertion in SetUp stops gtest from running the test body, so on a machine without
    // clamscan every test fails with this message instead of passing untested.
    ASSERT_EQ(std::system("command -v clamscan > /dev/null"), 0) << "clamscan is missing (Debian package clamav)";
    // The signature file must exist before Ini writes the scanner's command line, which refers to
    // it by path.
    P.WriteFile("ks-test.ndb", "KS-Test-Virus:0:*:4b532d544553542d5649525553\n");
    // Ini always writes the base lines first, so a test that calls Ini again with extra lines
    // keeps the scanner and logging settings and only adds its own.
    Ini({});
  }

  // $FILE$ stays literal here and is filled in by the product for each file it hands to the
  // scanner. Exit code 1 of that command is declared the virus code, which the Found line quotes.
  void Ini(const std::vector<std::string>& extra) {
    std::vector<std::string> ini = {"[Logging]", "LogMode=4", "[VirusScan]",
                                    "Command1=clamscan --no-summary -d " + P.Path("ks-test.ndb") + " $FILE$",
                                    "Command1VirusExitCode=1"};
    ini.insert(ini.end(), extra.begin(), extra.end());
    P.WriteIni(ini);
  }

  // Checks the mail as the host's incoming mail; the exit code.
  int Check(const std::string& mail, const std::string& name = "in_00001.inp") {
    // The log is deleted before each check, so Lines and every expectation see only this check's
    // entries, also when one test checks several mails in turn.
    fs::remove(P.Path("VarnoKestrane.log"));
    P.WriteFile("mails/" + name, mail);
    // The mail's name starts with in_ and ends with .inp, which makes it an incoming mail. The
    // product's exit code is returned: 1 where the marker is found or the mail is blocked, 0
    // otherwise.
    return P.RunFastStart({P.Path("mails/" + name)});
  }

  // "<file type> <file> <kind> <plug-in> <text>" of the lines of the plug-ins named.
  std::vector<std::string> Lines(const std::vector<std::string>& sources) const {
    // Only entries that split into exactly seven fields count. Fields 2 to 6 are joined with
    // blanks, and field 5 must be one of the names given; for example, a scanner warning on
    // Temp0001.txt comes out as "ATT Temp0001.txt Warning VirusScan Virus Scan 1: ...".
    std::vector<std::string> lines;
    for (const auto& f : P.LogFields())
      if (f.size() == 7 && std::find(sources.begin(), sources.end(), f[5]) != sources.end())
        lines.push_back(f[2] + " " + f[3] + " " + f[4] + " " + f[5] + " " + f[6]);
    return lines;
  }

  // What a check leaves in Temp besides the mail-info file and the statistics.
  std::vector<std::string> TempLeftovers() const {
    std::vector<std::string> names;
    // Without a Temp folder there can be no leftovers, and directory_iterator would throw on a
    // folder that does not exist.
    if (!fs::exists(P.Path("Temp"))) return names;
    for (const auto& entry : fs::directory_iterator(P.Path("Temp"))) {
      const std::string name = entry.path().filename().string();
      // The bookkeeping files and their lock files stay; nothing else of a nested check may.
      static const std::set<std::string> kept = {"VarnoKestrane.mai", "Statistic.txt", "Statistic.txt.lock",
                                                 "VarnoKestrane.ra", "VarnoKestrane.ra.lock"};
      // Any other entry, file or folder, is reported by name, so a failing expectation shows which
      // temporary file a check left behind.
      if (kept.count(name) == 0) names.push_back(name);
    }
    return names;
  }

  TProductFolder P;
};

const std::string Begin = "Extended ExtractEml --- begin eml attachment \"a.eml\" ---------------";
const std::string End = "Extended ExtractEml --- end eml attachment \"a.eml\" -----------------";
const std::string Found = "Warning VirusScan Virus Scan 1: Virus found (ExitCode: 1)";

// One parameter of ExtractEmlNested. Name becomes the test's name and is all PrintTo shows, Mail
// is the host's file, and ExitCode and Lines are the expected results.
struct TNestedCase {
  const char* Name;
  std::string Mail;
  int ExitCode;
  std::vector<std::string> Lines;  // ExtractEml and the VirusScan warnings, in order
};

// gtest finds this by argument-dependent lookup and uses it to print a parameter in failure
// messages; printing only Name keeps the whole mail text out of them.
void PrintTo(const TNestedCase& c, std::ostream* out) { *out << c.Name; }

// An attached mail without a name whose attachment holds the marker.
std::vector<std::string> UnnamedMailFound() {
  // Lines of the nested check name its own file In_00001.inp, with a capital I, while the outer
  // check's frames name in_00001.inp. The empty quotes stand for a mail attached without a name,
  // and the marker is found in the inner attachment's temporary file Temp0001.txt.
  return {"IN in_00001.inp Extended ExtractEml --- begin eml attachment \"\" ---------------",
          "IN In_00001.inp Passed ExtractEml passed", "ATT Temp0001.txt " + Found,
          "IN in_00001.inp Extended ExtractEml --- end eml attachment \"\" -----------------"};
}

// A file encoded in a text, named m.txt, that holds the marker.
std::vector<std::string> EncodedFound(const std::string& kind) {
  // Unlike UnnamedMailFound, no line of a nested check named In_... is expected: only the outer
  // check's begin and end frames, with the scanner's warning on the extracted m.txt between them.
  // kind is the word the frame uses, such as uuencode or BinHex.
  return {"IN in_00001.inp Extended ExtractEml --- begin " + kind + " attachment \"m.txt\" ---------------",
          "ATT Temp0001.txt " + Found,
          "IN in_00001.inp Extended ExtractEml --- end " + kind + " attachment \"m.txt\" -----------------"};
}

// Each LF becomes CR LF, as a mail's lines need. A CR that already stands before an LF is kept, so
// "a\r\n" would become "a\r\r\n"; callers pass text with LF alone.
std::string CrLf(const std::string& lines) {
  std::string out;
  for (const char c : lines) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return out;
}

// The stream with the checksum of its first file's data wrong, as a damaged copy has it.
std::string BadChecksum(std::string tnef) {
  // The first byte of the first "fine" in the stream has bit 0x20 flipped, which turns 'f' into
  // 'F'. The data no longer matches its checksum while the stream's lengths and layout stay as
  // they were. The stream must hold "fine", and the first file's data is the first place it
  // occurs.
  tnef[tnef.find("fine")] ^= 0x20;
  return tnef;
}

// The cases below are run with the fixture's scanner, which reacts only to the marker, so each
// verdict depends on a nested check handing the right bytes to it.
std::vector<TNestedCase> NestedCases() {
  // The inner mail is shared by the cases that vary only the wrapper around it: its attachment
  // m.txt holds the marker between other bytes.
  const std::string infected = Mail("inner", {Text("see attached"), File("m.txt", "x " + Marker + " x")});
  // The expected lists mix the outer check's frames (in_00001.inp) with the lines of nested
  // checks, named In_00001.inp at the first level and In_00002.inp at the second. Where the marker
  // is in an attached mail's own text rather than in a file, the warning names that mail's
  // temporary file, Temp0001.eml. The TNEF cases with damage or a wrong checksum expect the error
  // warning before the scanner's finding, so the file before the damage is still scanned.
  return {
      {"MarkerInAnAttachedMailsAttachment",
       Mail("outer", {Text("hi"), Eml("a.eml", infected)}),
       1,
       {"IN in_00001.inp " + Begin, "IN In_00001.inp Passed ExtractEml passed", "ATT Temp0001.txt " + Found,
        "IN in_00001.inp " + End}},
      {"MarkerInAMailAttachedToTheAttachedMail",
       Mail("outer", {Eml("a.eml", Mail("middle", {Text("fw"), Eml("b.eml", Mail("deep", {Text(Marker)}))}))}),
       1,
       {"IN in_00001.inp " + Begin,
        "IN In_00001.inp Extended ExtractEml --- begin eml attachment \"b.eml\" ---------------",
        "IN In_00002.inp Passed ExtractEml passed",
        "IN In_00001.inp Extended ExtractEml --- end eml attachment \"b.eml\" -----------------",
        "IN In_00001.inp Passed ExtractEml passed", "ATT Temp0001.eml " + Found, "IN in_00001.inp " + End}},
      {"MarkerThreeLevelsDeepInAForwardedMailWithoutAName",
       Mail("outer", {Eml("a.eml", Mail("l2", {Rfc822(Mail("l3", {Text("x"), File("m.txt", Marker)}))}))}),
       1,
       {"IN in_00001.inp " + Begin, "IN In_00001.inp Extended ExtractEml --- begin eml attachment \"\" ---------------",
        "IN In_00002.inp Passed ExtractEml passed", "ATT Temp0001.txt " + Found,
        "IN In_00001.inp Extended ExtractEml --- end eml attachment \"\" -----------------", "IN in_00001.inp " + End}},
      {"MarkerInAFileOfATnefAttachment",
       Mail("outer", {Text("hi"), File("winmail.dat", Tnef({{"a.txt", Marker}}), "application/ms-tnef")}),
       1,
       {"IN in_00001.inp Extended ExtractEml --- begin ms-tnef attachment \"winmail.dat\" ---------------",
        "ATT Temp0001.txt " + Found,
        "IN in_00001.inp Extended ExtractEml --- end ms-tnef attachment \"winmail.dat\" -----------------"}},
      {"MarkerBeforeTheDamageOfATnefAttachment",
       Mail("outer", {File("winmail.dat", Tnef({{"a.txt", Marker}}, true), "application/ms-tnef")}),
       1,
       {"IN in_00001.inp Extended ExtractEml --- begin ms-tnef attachment \"winmail.dat\" ---------------",
        "IN in_00001.inp Warning ExtractEml Error extracting ms-tnef attachment: Unexpected end of TNEF data",
        "ATT Temp0001.txt " + Found,
        "IN in_00001.inp Extended ExtractEml --- end ms-tnef attachment \"winmail.dat\" -----------------"}},
      {"MarkerInAMessageGlobal", Mail("outer", {Text("hi"), Typed("message/global", infected)}), 1, UnnamedMailFound()},
      {"MarkerInAMessageNews", Mail("outer", {Text("hi"), Typed("message/news", infected)}), 1, UnnamedMailFound()},
      {"MarkerInAWholeMessagePartial",
       Mail("outer", {Text("hi"), Typed("message/partial; id=\"p@x.example\"; number=1; total=1", infected)}), 1,
       UnnamedMailFound()},
      {"MarkerInADigestPartWithoutType", Mail("outer", {Text("hi"), InDigest(infected)}), 1, UnnamedMailFound()},
      // Python's parser reads the content of any message/* part as a mail.
      {"MarkerInAnExternalBody",
       Mail("outer", {Text("hi"), Typed("message/external-body; access-type=x-mail", infected)}), 1,
       UnnamedMailFound()},
      {"MarkerBehindAWrongChecksumInATnefAttachment",
       Mail("outer",
            {File("winmail.dat", BadChecksum(Tnef({{"a.txt", "fine"}, {"m.txt", Marker}})), "application/ms-tnef")}),
       1,
       {"IN in_00001.inp Extended ExtractEml --- begin ms-tnef attachment \"winmail.dat\" ---------------",
        "IN in_00001.inp Warning ExtractEml Error extracting ms-tnef attachment: Invalid checksum, input file may be "
        "corrupted.",
        "ATT Temp0001.txt " + Found,
        "IN in_00001.inp Extended ExtractEml --- end ms-tnef attachment \"winmail.dat\" -----------------"}},
      // Declared a mail, it is one even when its header starts with none of the usual fields.
      {"MarkerInAMailWithoutSubjectOrAddresses",
       Mail("outer", {Text("hi"), Rfc822(infected.substr(infected.find("MIME-Version")))}), 1, UnnamedMailFound()},
      {"MarkerInATnefStreamToldByItsContent",
       Mail("outer", {Text("hi"), File("logo.gif", Tnef({{"a.txt", Marker}}), "image/gif")}),
       1,
       {"IN in_00001.inp Extended ExtractEml --- begin ms-tnef attachment \"logo.gif\" ---------------",
        "ATT Temp0001.txt " + Found,
        "IN in_00001.inp Extended ExtractEml --- end ms-tnef attachment \"logo.gif\" -----------------"}},
      {"MarkerUuencodedInAText",
       Mail("outer", {Text("see\r\nbegin 644 m.txt\r\n" + CrLf(encodedtest::UULines(Marker)) + "`\r\nend")}), 1,
       EncodedFound("uuencode")},
      {"MarkerInYEncInAText",
       Mail("outer", {Text("=ybegin line=128 size=13 name=m.txt\r\n" + encodedtest::YEnc(Marker) + "\r\n=yend")}), 1,
       EncodedFound("yEnc")},
      {"MarkerInBinHexInAText",
       Mail("outer",
            {Text("(This file must be converted with BinHex 4.0)\r\n" + CrLf(encodedtest::BinHex("m.txt", Marker)))}),
       1, EncodedFound("BinHex")},
      {"MarkerInACalendarsInlineFile", Mail("outer", {Text("hi"), Calendar("m.txt", "x " + Marker + " x")}), 1,
       EncodedFound("iCalendar")},
      {"MarkerInAnAppleSinglesDataFork", Mail("outer", {Text("hi"), AppleSingle("m.txt", "x " + Marker + " x")}), 1,
       EncodedFound("AppleSingle")},
      {"MarkerInAnInvitationForwardedInAnAttachedMail",
       Mail("outer", {Text("hi"), Rfc822(Mail("fwd", {Text("see"), Calendar("m.txt", Marker)}))}),
       1,
       {"IN in_00001.inp Extended ExtractEml --- begin eml attachment \"\" ---------------",
        "IN In_00001.inp Extended ExtractEml --- begin iCalendar attachment \"m.txt\" ---------------",
        "ATT Temp0001.txt " + Found,
        "IN In_00001.inp Extended ExtractEml --- end iCalendar attachment \"m.txt\" -----------------",
        "IN in_00001.inp Extended ExtractEml --- end eml attachment \"\" -----------------"}},
      {"CleanAttachedMail",
       Mail("outer", {Text("hi"), Eml("a.eml", Mail("inner", {Text("fine"), File("n.txt", "nothing here")}))}),
       0,
       {"IN in_00001.inp " + Begin, "IN In_00001.inp Passed ExtractEml passed", "IN in_00001.inp " + End,
        "IN in_00001.inp Passed ExtractEml passed"}},
  };
}

// The product-folder fixture combined with a TNestedCase parameter, so each case gets a fresh
// folder with SetUp's scanner configuration.
class ExtractEmlNested : public ExtractEmlProduct, public ::testing::WithParamInterface<TNestedCase> {};

TEST_P(ExtractEmlNested, VerdictFramesAndAnEmptyTemp) {
  const TNestedCase& c = GetParam();
  // The exit code is checked first, and the expectations below then read the log this check wrote.
  EXPECT_EQ(Check(c.Mail), c.ExitCode);
  std::vector<std::string> lines;
  // Lines already keeps only ExtractEml and VirusScan entries. This narrows it further to
  // ExtractEml entries of any level plus VirusScan warnings, so the scanner's Passed entries stay
  // out of the comparison.
  for (const std::string& line : Lines({"ExtractEml", "VirusScan"}))
    if (line.find(" ExtractEml ") != std::string::npos || line.find(" Warning VirusScan ") != std::string::npos)
      lines.push_back(line);
  EXPECT_EQ(lines, c.Lines);
  // Temp must hold nothing but the bookkeeping files, which shows that nested checks removed their
  // extracted files, also when they found the marker.
  EXPECT_EQ(TempLeftovers(), std::vector<std::string>{});
  // Nested checks never touch the shared record: it names the mail the host handed over.
  EXPECT_EQ(P.ReadFile("Temp/VarnoKestrane.mai"), "inmail\r\n" + P.Path("mails/in_00001.inp") + "\r\n");
}

// The lambda names each instance after the case's Name, which gtest accepts only if it consists of
// letters, digits and underscores and is unique in the list.
INSTANTIATE_TEST_SUITE_P(Cases, ExtractEmlNested, ::testing::ValuesIn(NestedCases()),
                         [](const auto& info) { return std::string(info.param.Name); });

// Nesting a sender can craft never exhausts the check: the eleventh level blocks the mail.
TEST_F(ExtractEmlProduct, MailsNestedTooDeeplyAreBlocked) {
  // The innermost mail is built first, and each pass wraps the previous result, 499 passes in all,
  // so level 1 ends up outermost. Each wrapper attaches its inner mail as x.eml without a transfer
  // encoding.
  std::string mail = Mail("l500", {Text("bottom")});
  for (int level = 499; level >= 1; --level)
    mail = Mail("l" + std::to_string(level), {{"Content-Type: message/rfc822\r\nContent-Disposition: attachment; "
                                               "filename=\"x.eml\"\r\n",
                                               mail}});
  // Exit code 1 means the mail is blocked even though it holds no marker. The warning is expected
  // exactly once, in the nested check whose file is In_00010.inp, and Temp must still be left
  // empty.
  EXPECT_EQ(Check(mail), 1);
  const auto warnings = Lines({"ExtractEml"});
  EXPECT_EQ(std::count(warnings.begin(), warnings.end(),
                       "IN In_00010.inp Warning ExtractEml Embedded mails nested too deeply: \"x.eml\""),
            1)
      << testing::PrintToString(warnings);
  EXPECT_EQ(TempLeftovers(), std::vector<std::string>{});
}

TEST_F(ExtractEmlProduct, AttachmentsThatAreNoMailOrHideAProgramPass) {
  // Each attachment is named or typed as a mail or a TNEF stream but is none: the text "hello"
  // under .EML, an empty .eml, bytes that begin with MZ under .eml, and sixteen letters typed
  // ms-tnef.
  const std::string mail = Mail("outer", {File("note.EML", "hello"), File("empty.eml", ""),
                                          File("prog.eml", "MZSubject: x\r\n\r\n" + std::string(64, '\x90')),
                                          File("winmail.dat", std::string(16, 'g'), "application/ms-tnef")});
  // All four pass with exit code 0, although two warnings are logged, so a warning alone does not
  // block the mail here.
  EXPECT_EQ(Check(mail), 0);
  const std::string in = "IN in_00001.inp ";
  // empty.eml gets no lines at all, while note.EML gets its frames despite the upper-case
  // extension. The final Passed entry is the outer check's verdict for the whole mail.
  EXPECT_EQ(Lines({"ExtractEml"}),
            (std::vector<std::string>{
                in + "Extended ExtractEml --- begin eml attachment \"note.EML\" ---------------",
                in + "Extended ExtractEml Invalid eml attachment",
                in + "Extended ExtractEml --- end eml attachment \"note.EML\" -----------------",
                in + "Extended ExtractEml --- begin eml attachment \"prog.eml\" ---------------",
                in + "Warning ExtractEml hidden executable: \"prog.eml\"",
                in + "Extended ExtractEml --- end eml attachment \"prog.eml\" -----------------",
                in + "Extended ExtractEml --- begin ms-tnef attachment \"winmail.dat\" ---------------",
                in + "Warning ExtractEml Error extracting ms-tnef attachment: Seems not to be a TNEF file",
                in + "Extended ExtractEml --- end ms-tnef attachment \"winmail.dat\" -----------------",
                in + "Passed ExtractEml passed"}));
  EXPECT_EQ(TempLeftovers(), std::vector<std::string>{});
}

// A name from the mail gives a temporary file no more than a plain extension, whatever it holds.
TEST_F(ExtractEmlProduct, HostileNamesGiveAPlainExtension) {
  // ..\sub/a.x" "Varno-Kestrane_ini+more
  const TPart hostile = Attachment("attachment; filename*=''..%5Csub%2Fa.x%22%20%22Varno-Kestrane_ini%2Bmore", Marker);
  // The RFC 2231 name puts a backslash, a slash, quotes and a blank into the attachment's name.
  // Exit code 1 shows that the marker was still found.
  EXPECT_EQ(Check(Mail("outer", {Eml("a.eml", Mail("inner", {Text("x"), hostile}))})), 1);
  const auto lines = Lines({"VirusScan"});
  // The expected extension, xVarno-Kestrane_, is made up of the first sixteen characters left
  // after the last dot once the quotes and the blank are dropped; nothing of the path parts before
  // that dot reaches the temporary name.
  EXPECT_NE(std::find(lines.begin(), lines.end(), "ATT Temp0001.xVarno-Kestrane_ " + Found), lines.end())
      << testing::PrintToString(lines);
  EXPECT_EQ(TempLeftovers(), std::vector<std::string>{});
}

TEST_F(ExtractEmlProduct, ACleanedInnerMailIsTakenBack) {
  // The extra text/html setting is what makes the product change the inner mail's script, so this
  // test has something to write back.
  Ini({"[text/html Checks]", "DisableScripts=1"});
  const std::string inner =
      "Subject: t\r\nMIME-Version: 1.0\r\nContent-Type: text/html\r\n\r\n<html><body><script>alert(1)</script>"
      "hello</body></html>\r\n";
  EXPECT_EQ(Check(Mail("outer", {Text("hi"), Eml("a.eml", inner)})), 0);
  bool replaced = false;
  for (const std::string& line : Lines({"ExtractEml"}))
    replaced = replaced || line.rfind("IN in_00001.inp Debug ExtractEml * Replacing content of \"", 0) == 0;
  EXPECT_TRUE(replaced) << testing::PrintToString(Lines({"ExtractEml"}));
  const std::string outer = P.ReadFile("mails/in_00001.inp");
  // The inner mail's original base64 must be gone from the host's file, which shows that the
  // cleaned form was written back into the outer mail.
  EXPECT_EQ(outer.find(Base64Encode(inner, 76)), std::string::npos) << "the attachment was rewritten";
  EXPECT_EQ(TempLeftovers(), std::vector<std::string>{});
}

TEST_F(ExtractEmlProduct, EveryTypeOfAttachedMailIsCleanedAndTakenBack) {
  Ini({"[text/html Checks]", "DisableScripts=1"});
  const std::string inner =
      "Subject: t\r\nMIME-Version: 1.0\r\nContent-Type: text/html\r\n\r\n<html><body><script>alert(1)</script>"
      "hello</body></html>\r\n";
  // These are the wrappers other than message/rfc822 that a mail program opens as an attached
  // mail, including the digest part without a type of its own.
  const TPart parts[] = {Typed("message/global", inner), Typed("message/news", inner),
                         Typed("message/external-body; access-type=x-mail", inner),
                         Typed("message/partial; id=\"p@x.example\"; number=1; total=1", inner), InDigest(inner)};
  for (const TPart& part : parts) {
    SCOPED_TRACE(part.Headers);
    // Every round reuses in_00001.inp, so each Check overwrites the previous mail before the
    // result is read back from that file.
    EXPECT_EQ(Check(Mail("outer", {Text("hi"), part})), 0);
    const std::string outer = P.ReadFile("mails/in_00001.inp");
    // The script must be gone while the rest of the page stays, so the part was cleaned rather
    // than dropped.
    EXPECT_EQ(outer.find("<script>"), std::string::npos) << outer;
    EXPECT_NE(outer.find("hello</body>"), std::string::npos) << outer;
  }
  // A mail in a transfer encoding (RFC 6532 allows it for message/global) goes back in it.
  EXPECT_EQ(Check(Mail("outer", {Text("hi"), Typed("message/global\r\nContent-Transfer-Encoding: base64",
                                                   Base64Encode(inner, 76))})),
            0);
  // The original base64 must not survive; the cleaned mail goes back in base64 as well, so a
  // search for the plain <script> would prove nothing here.
  EXPECT_EQ(P.ReadFile("mails/in_00001.inp").find(Base64Encode(inner, 76)), std::string::npos);
  EXPECT_EQ(TempLeftovers(), std::vector<std::string>{});
}

// A file inside a part (a TNEF stream's, one encoded in a text) cannot take a cleaned form back: what the
// filters would change there blocks the mail, and the mail is left as it came.
TEST_F(ExtractEmlProduct, AChangeToAFileInsideAPartBlocks) {
  // Same script setting as above, with HTML attachments checked as well, so files inside parts are
  // looked at too.
  Ini({"[text/html Checks]", "DisableScripts=1", "CheckHtmlAttachments=1"});
  const std::string page = "<html><body><script>alert(1)</script>hello</body></html>";
  const std::string mail = "Subject: t\r\nMIME-Version: 1.0\r\nContent-Type: text/html\r\n\r\n" + page + "\r\n";
  // Each stream carries a.txt first, so the file that changes is never the only one in it.
  const auto tnef = [](const std::string& name, const std::string& bytes) {
    return File("winmail.dat", Tnef({{"a.txt", "fine"}, {name, bytes}}), "application/ms-tnef");
  };
  // Changed names the file the warning must quote, or is nullptr where nothing changes and no such
  // warning may appear; every case with a name expects exit code 1.
  const struct {
    const char* What;
    TPart Part;
    int ExitCode;
    const char* Changed;
  } cases[] = {
      {"a page with a script in a TNEF stream", tnef("page.html", page), 1, "page.html"},
      {"an SVG document with a script", tnef("C:\\pics\\logo.SVG", "<svg><script>alert(1)</script></svg>"), 1,
       "C:\\pics\\logo.SVG"},
      {"an attached mail with a script", tnef("fwd.eml", mail), 1, "fwd.eml"},
      {"a mail named as no mail", tnef("fwd.txt", mail), 1, "fwd.txt"},
      {"a clean page", tnef("page.html", "<html><body>hello</body></html>"), 0, nullptr},
      {"a page attached to an invitation", Calendar("page.html", page), 1, "page.html"},
      {"a page an AppleSingle names so", AppleSingle("page.html", page), 1, "page.html"},
      {"an XHTML file in a TNEF stream",
       tnef("data.xml", "<d><h:script xmlns:h=\"http://www.w3.org/1999/xhtml\">alert(1)</h:script></d>"), 1,
       "data.xml"},
      {"an XML file of data", tnef("data.xml", "<d><script>alert(1)</script></d>"), 0, nullptr},
      {"a web archive in a TNEF stream",
       tnef("page.mht", "MIME-Version: 1.0\r\nContent-Type: text/html\r\n\r\n" + page), 1, "page.mht"},
      {"a page with a script uuencoded in a text",
       Text("see\r\nbegin 644 page.htm\r\n" + CrLf(encodedtest::UULines(page)) + "`\r\nend"), 1, "page.htm"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    const std::string sent = Mail("outer", {Text("hi"), c.Part});
    EXPECT_EQ(Check(sent), c.ExitCode);
    const auto lines = Lines({"ExtractEml"});
    // For a case without a change the expected text is empty, and since no log line is empty, the
    // count below must then be 0.
    const std::string warning = c.Changed ? std::string(
                                                "IN in_00001.inp Warning ExtractEml Changed inside a part, "
                                                "where it cannot be written back: \"") +
                                                c.Changed + "\""
                                          : std::string();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), warning), c.Changed ? 1 : 0) << testing::PrintToString(lines);
    // The host's file must equal, byte for byte, what was sent, both when the mail is blocked and
    // when it passes.
    EXPECT_EQ(P.ReadFile("mails/in_00001.inp"), sent);
  }
  // A document's bytes still reach the attachment-file scan.
  EXPECT_EQ(Check(Mail("outer", {tnef("page.html", "<p>" + Marker + "</p>")})), 1);
  const auto lines = Lines({"VirusScan"});
  // The temporary file takes .html from page.html inside the stream, so the scanner gets the file
  // under its own extension.
  EXPECT_NE(std::find(lines.begin(), lines.end(), "ATT Temp0001.html " + Found), lines.end())
      << testing::PrintToString(lines);
  EXPECT_EQ(TempLeftovers(), std::vector<std::string>{});
}

// Eight host processes at once on one product folder: each sees only its own temporary files.
TEST_F(ExtractEmlProduct, SimultaneousChecksKeepTheirTemporaryFilesApart) {
  constexpr int Processes = 8;
  const std::string infected = Mail("outer", {Eml("a.eml", Mail("inner", {Text("x"), File("m.txt", Marker)}))});
  const std::string clean = Mail("outer", {Eml("a.eml", Mail("inner", {Text("x"), File("n.txt", "fine")}))});
  // Odd-numbered mails are infected and even ones clean, so the expected exit code of mail i is i
  // % 2. The names in_00000.inp to in_00007.inp keep five digits only while Processes stays below
  // 10.
  for (int i = 0; i < Processes; ++i)
    P.WriteFile("mails/in_0000" + std::to_string(i) + ".inp", i % 2 ? infected : clean);
  // Each slot starts at -2, which neither expected code matches, so a thread that never stored its
  // result shows up as a failure.
  std::vector<int> codes(Processes, -2);
  std::vector<std::thread> hosts;
  for (int i = 0; i < Processes; ++i)
    hosts.emplace_back([&, i] { codes[i] = P.RunFastStart({P.Path("mails/in_0000" + std::to_string(i) + ".inp")}); });
  for (auto& host : hosts) host.join();
  for (int i = 0; i < Processes; ++i) EXPECT_EQ(codes[i], i % 2) << "mail " << i;
  // One shared Temp is checked after all eight checks are done, so a file any of them left behind,
  // or removed for another, would show here or in a wrong exit code.
  EXPECT_EQ(TempLeftovers(), std::vector<std::string>{});
}

}  // namespace
