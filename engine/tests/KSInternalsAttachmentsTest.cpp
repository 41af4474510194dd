// The attachments filter: forbidden extensions, double extensions and file names, with the default lists.
#include <gtest/gtest.h>

#include "KSFakeCheck.h"
#include "KSInternals.h"
#include "KSMailAdapters.h"
#include "support/MailText.h"

using namespace kstest;

namespace {

// Runs TPluginAttachments over the fake mail's attachment names and checks the one log line it
// must write.
class AttachmentsTest : public TFilterTest {
 protected:
  // The verdict, and the warning text (empty when the mail passed with "passed").
  std::pair<bool, std::string> Run(const std::vector<std::string>& names) {
    // The lines and the global data are cleared, so the single line and the reason belong to this
    // run.
    Mail->AttachmentNames = names;
    Instance->Lines.clear();
    Instance->GlobalData.clear();
    TRef<TPluginAttachments> filter = MakeRef<TPluginAttachments>();
    const bool result = filter->Execute(Instance.Get());
    EXPECT_EQ(Instance->Lines.size(), 1u);
    // Returns "<no line>" as the warning when nothing was logged, so the comparison fails visibly;
    // the size assert has already reported it.
    if (Instance->Lines.empty()) return {result, "<no line>"};
    const TLogLine& line = Instance->Lines.back();
    EXPECT_EQ(line.Source, "Attachments");
    if (result) {
      EXPECT_EQ(line, (TLogLine{3, "Attachments", "passed"}));
      return {true, std::string()};
    }
    EXPECT_EQ(line.Kind, 1);
    // A block must store its warning, unchanged, as the VirusReason global.
    EXPECT_EQ(Instance->GlobalData["VirusReason"], line.Text);
    return {false, line.Text};
  }
};

// A list of names, whether they pass, and the warning expected (empty on a pass).
struct TCase {
  std::vector<std::string> Names;
  bool Passes;
  std::string Warning;
};

// The default extension list matches in any letter case. The warning shows the extension as
// written next to the name as the recipient's system would save it. Only the last extension
// counts, so "x.exe.txt" passes, and an empty list passes.
TEST_F(AttachmentsTest, InvalidExtensions) {
  Config->SetBlockInvalidAttachmentExts(true);
  const TCase cases[] = {
      {{"SETUP.EXE"}, false, "Invalid attachment file extension: \".EXE\" <=> \"SETUP.EXE\""},
      {{".exe"}, false, "Invalid attachment file extension: \".exe\" <=> \".exe\""},
      {{"a.txt", "b\\c.d\\run.vbs"}, false, "Invalid attachment file extension: \".vbs\" <=> \"b\\c.d\\run.vbs\""},
      {{"exe", "dir.exe\\readme", "c:exe"}, true, ""},  // no extension after the last '\' or ':'
      // Judged as the recipient's system saves it, too.
      {{"x.exe."}, false, "Invalid attachment file extension: \".exe\" <=> \"x.exe\""},
      {{std::string("x.exe\0.txt", 11)}, false, "Invalid attachment file extension: \".exe\" <=> \"x.exe\""},
      {{"x\xEF\xBC\x8Evbs"}, false, "Invalid attachment file extension: \".vbs\" <=> \"x.vbs\""},
      {{"x.exe.txt"}, true, ""},
      {{}, true, ""},
  };
  // Traces each case by its last name, or by "no attachments" when the list is empty.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Names.empty() ? "no attachments" : c.Names.back());
    EXPECT_EQ(Run(c.Names), std::make_pair(c.Passes, c.Warning));
  }
}

// ".d?c" matches ".DOC" in another case, and "*" matches any extension. "noext" has no extension,
// so it passes even with "*".
TEST_F(AttachmentsTest, ExtensionEntriesAreWildcardsWithOrWithoutTheirDot) {
  Config->SetBlockInvalidAttachmentExts(true);
  Config->SetInvalidAttachmentExts(ListOf({".d?c", "*"}).Get());
  EXPECT_EQ(Run({"a.DOC"}).second, "Invalid attachment file extension: \".DOC\" <=> \"a.DOC\"");
  EXPECT_EQ(Run({"a.zip"}).second, "Invalid attachment file extension: \".zip\" <=> \"a.zip\"");
  EXPECT_TRUE(Run({"noext"}).first);
}

// "A.B.ZIP" and "x.tar.gz" pass with the default lists. For names whose double extension is not
// allowed, the warning shows the pattern "*.*.bmp". When several names are given, the first
// blocked one ("c.d.xyz") is the one reported.
TEST_F(AttachmentsTest, DoubleExtensionsWithTheDefaultLists) {
  Config->SetBlockOnDoubleAttachmentExts(true);
  const TCase cases[] = {
      {{"invoice.pdf.exe"}, false, "Invalid attachment double file extension: \"*.*.exe\" <=> \"invoice.pdf.exe\""},
      {{"a.zip.exe"}, false, "Invalid attachment double file extension: \"*.*.exe\" <=> \"a.zip.exe\""},
      {{"a.b.c"}, false, "Invalid attachment double file extension: \"*.*.bmp\" <=> \"a.b.c\""},
      {{"A.B.ZIP", "x.tar.gz", "report.doc", ".hidden.exe"}, true, ""},
      {{"a.b.zip", "c.d.xyz"}, false, "Invalid attachment double file extension: \"*.*.bmp\" <=> \"c.d.xyz\""},
      // A leading dot counts as a name character: ".a.b.c" is judged as "Aa.b.c".
      {{".a.b.c"}, false, "Invalid attachment double file extension: \"*.*.bmp\" <=> \".a.b.c\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Names.back());
    EXPECT_EQ(Run(c.Names), std::make_pair(c.Passes, c.Warning));
  }
}

// With nothing allowed, each double extension is blocked, and the warning shows an empty pattern.
TEST_F(AttachmentsTest, AnEmptyAllowedListBlocksEveryDoubleExtension) {
  Config->SetBlockOnDoubleAttachmentExts(true);
  Config->SetAllowedDoubleAttachmentExts(ListOf({}).Get());
  EXPECT_EQ(Run({"a.b.zip"}).second, "Invalid attachment double file extension: \"\" <=> \"a.b.zip\"");
}

// Both modes give the same verdict and warning. The reason is the text after '=', with one pair of
// surrounding quotes removed: "\"worm" keeps its lone quote, "*.cpl" has none, and "=empty"
// matches only an empty name. The file's "// comment" line is not a pattern.
TEST_F(AttachmentsTest, FileNamePatternsFromTheConfigurationThenTheFile) {
  WriteClf("*.scr=from the file\r\n[Invalid Attachments]\r\n// comment\r\nlove*=\"worm\r\n");
  for (TAttachmentBlockMode mode : {abmMarkAsVirus, abmRemove}) {
    Config->SetBlockInvalidAttachments(mode);
    Config->SetInvalidAttachments(ListOf({"*.scr=\"screen saver\"", "*.pif = 'x'", "=empty", "*.cpl"}).Get());
    const TCase cases[] = {
        {{"x.SCR"}, false, "Invalid filename: \"*.scr\" => screen saver"},
        {{"ok.txt", "loveletter.txt"}, false, "Invalid filename: \"love*\" => \"worm"},
        {{"a.cpl"}, false, "Invalid filename: \"*.cpl\" => "},
        {{"a.pif"}, true, ""},  // the pattern is "*.pif " with its blank
        {{""}, false, "Invalid filename: \"\" => empty"},
        {{"// comment"}, true, ""},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.Names.back());
      EXPECT_EQ(Run(c.Names), std::make_pair(c.Passes, c.Warning));
    }
  }
}

// Each check goes over all names before the next begins. So x.exe is caught by the extension check
// although a.b.c comes first, and the name pattern "*" decides only when the first two checks
// pass.
TEST_F(AttachmentsTest, ChecksRunInOrderAndTheFirstHitDecides) {
  Config->SetBlockInvalidAttachmentExts(true);
  Config->SetBlockOnDoubleAttachmentExts(true);
  Config->SetBlockInvalidAttachments(abmMarkAsVirus);
  Config->SetInvalidAttachments(ListOf({"*"}).Get());
  EXPECT_EQ(Run({"a.b.c", "x.exe"}).second, "Invalid attachment file extension: \".exe\" <=> \"x.exe\"");
  EXPECT_EQ(Run({"ok.txt", "a.b.c"}).second, "Invalid attachment double file extension: \"*.*.bmp\" <=> \"a.b.c\"");
  EXPECT_EQ(Run({"ok.txt"}).second, "Invalid filename: \"*\" => ");
}

// CR, LF and CRLF each become one blank in the warning. Matching uses the raw name, whose
// extension ".e\r\nxe" is not on the list.
TEST_F(AttachmentsTest, NamesFromTheMailStayOnOneLine) {
  Config->SetBlockInvalidAttachmentExts(true);
  EXPECT_EQ(Run({"a\r\nb\rc\nd.exe"}).second, "Invalid attachment file extension: \".exe\" <=> \"a b c d.exe\"");
  EXPECT_EQ(Run({"x.e\r\nxe"}).first, true) << "matched on the name as it is";
}

// Each case builds a mail from a text part and the case part. Run gets no names, so the names come
// from the parts through MailPartAdapter.
TEST_F(AttachmentsTest, EveryNameAPartCarriesIsJudged) {
  // Mail programs differ in which name they show, and show a named text part as an attachment.
  Config->SetBlockInvalidAttachmentExts(true);
  const std::string text = "--B\r\nContent-Type: text/plain\r\n\r\nhi\r\n--B\r\n";
  const struct {
    std::string Part;
    std::string Warning;
  } cases[] = {
      {"Content-Type: text/plain; name=\"run.js\"\r\n\r\nx\r\n",
       "Invalid attachment file extension: \".js\" <=> \"run.js\""},
      {"Content-Disposition: attachment; filename=\"a.exe\"; filename*=UTF-8''a.pdf\r\n\r\nx\r\n",
       "Invalid attachment file extension: \".exe\" <=> \"a.exe\""},
      {"Content-Type: application/pdf; name=\"a.scr\"\r\nContent-Disposition: attachment; filename=a.pdf\r\n\r\nx\r\n",
       "Invalid attachment file extension: \".scr\" <=> \"a.scr\""},
      {"Content-Disposition: attachment; filename=a.pdf; filename=b.vbs\r\n\r\nx\r\n",
       "Invalid attachment file extension: \".vbs\" <=> \"b.vbs\""},
      {"Content-Type: text/plain; charset=us-ascii\r\n\r\nx\r\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Part);
    auto mail = MailFromText("Content-Type: multipart/mixed; boundary=B\r\n\r\n" + text + c.Part + "--B--\r\n");
    // A new instance reads the parsed mail in place of the fixture's fake one.
    Instance = MakeRef<TFakeInstance>(Config, MailPartAdapter(*mail), Dir.string());
    const auto [passes, warning] = Run({});
    EXPECT_EQ(passes, c.Warning.empty());
    EXPECT_EQ(warning, c.Warning);
  }
}

// With the default settings the cut part passes. Once invalid attachments are blocked, it is
// reported under a generated name together with the depth limit.
TEST_F(AttachmentsTest, APartNestedPastTheLimitIsAnInvalidAttachment) {
  // Nothing below the part where the depth limit cuts is seen, so blocking invalid attachments blocks it.
  auto mail =
      MailFromText(ReadFile(std::filesystem::path(KS_TEST_DATA) / "mails/crafted/row18-nested-past-the-limit.eml"));
  Instance = MakeRef<TFakeInstance>(Config, MailPartAdapter(*mail), Dir.string());
  EXPECT_EQ(Run({}), std::make_pair(true, std::string()));
  Config->SetBlockInvalidAttachments(abmMarkAsVirus);
  EXPECT_EQ(Run({}), std::make_pair(false, std::string("Invalid attachment: \"Att00000.txt\" => mail parts nested "
                                                       "deeper than 100 levels")));
}

// An attachment file is passed without a log line and without reading the mail.
TEST_F(AttachmentsTest, AttachmentFilesAndSwitchedOffChecksLeaveTheMailUnread) {
  Config->SetBlockInvalidAttachmentExts(true);
  Instance->FileType = ftAttachment;
  TRef<TPluginAttachments> filter = MakeRef<TPluginAttachments>();
  EXPECT_TRUE(filter->Execute(Instance.Get()));
  EXPECT_TRUE(Instance->Lines.empty());
  EXPECT_EQ(Instance->MailRequests, 0);

  // For outgoing mail with the extension check switched off, the plugin logs "passed" and still
  // reads no names.
  Instance->FileType = ftOutMail;
  Config->SetBlockInvalidAttachmentExts(false);
  EXPECT_EQ(Run({"x.exe"}), std::make_pair(true, std::string()));
  EXPECT_EQ(Instance->MailRequests, 0);
}

}  // namespace
