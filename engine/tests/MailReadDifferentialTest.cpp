// The mail model beside two readers that mail programs are built on, Python's email package
// (policy=default) and GMime 3, each opening attached mails as a program does: over the project's fixture
// mails, variants made of them and mails made from the shapes that hide a name, every part a reader shows
// is a part the filters see, in the same order and with the same decoded bytes, and every file name it
// shows is one the filters judge. The differences that remain are the allowed ones listed below, each
// with its reason.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "KSMailParts.h"
#include "KSProcess.h"
#include "KSProductFolder.h"
#include "KSTestSupport.h"
#include "KSText.h"
#include "MailRead.h"
#include "support/MailText.h"

namespace {

namespace fs = std::filesystem;
using kstest::Escaped;

const fs::path Mails = fs::path(KS_TEST_DATA) / "mails";
const fs::path PartsScript = fs::path(KS_TEST_DATA).parent_path() / "support" / "mail_parts.py";

// Fixture mails left out, and why.
const struct {
  const char* File;
  const char* Reason;
} Skipped[] = {
    // The engine stops reading structure 100 levels down: the part there is one attachment, which the
    // attachments filter blocks as nested too deeply. Python reads on.
    {"row18-nested-past-the-limit.eml", "depth limit"},
    // The system's own UU form (data lines without length characters, as the engine writes them): the
    // engine reads it as its writer meant it, Python takes the first character of a line as its length.
    {"uu.eml", "own UU form"},
};

// Cases left out for one reader, each with its reason: a reading of that reader's that the filters do
// not judge yet (until the mail model reads the mail as that reader does too), one where the reader
// shows less than the filters see, or one that no mail program makes, which the filters do not take. A
// case is named by a part of its name.
struct TLeftOut {
  const char* Reader;
  const char* Case;
  const char* Reason;
};
const TLeftOut LeftOut[] = {
    // Readings no mail program makes, which the filters do not take.
    // Python reads every message/* part as a mail, also a later fragment of a message/partial, which holds
    // no header; and it reads a part's first Content-Type field only, where the filters also open the mail
    // that a later field (GMime's reading) declares.
    {"Python", "row19f-digest-and-fragments.eml", "a later message/partial fragment read as a mail"},
    // A mail in Base64 (RFC 6532 allows it for message/global): Python reads its encoded text as a mail,
    // GMime shows it as one part; the filters decode it and read the mail inside.
    {"Python", "row19e-message-global-base64.eml", "a mail in a transfer encoding read undecoded"},
    {"GMime", "row19e-message-global-base64.eml", "a mail in a transfer encoding not opened"},
    {"Python", "blank-colon-", "a header ends at a name with blanks before its colon: not judged yet"},
    // A vertical tab or form feed before the colon: only JavaScript readers trim it, the filters see more.
    {"GMime", "blank-colon-form-feed.eml", "a blank only JavaScript readers trim: the reader shows less"},
    // GMime reads a header on past a line that is no field: the names there are judged, and the
    // write-back makes the fields text, which every reader then reads as the filters did.
    {"GMime", "fields-behind-no-field.eml", "a transfer encoding behind a line that is no field: written back as text"},
    // Python ends a header at CR CR LF and shows the fields behind as text: it shows less.
    {"Python", "bare-cr-cr-lf.eml", "a header ends at CR CR LF: the reader shows less"},
    // GMime ends lines at LF alone: where bare CRs end lines, it shows less (such a mail is written back
    // with CR LF, which GMime then reads as the filters did).
    {"GMime", "bare-cr-mail.eml", "bare CRs are no line ends: the reader shows less"},
    {"GMime", "bare-cr-boundary-in-body.eml", "bare CRs are no line ends: the reader shows less"},
    // Python reads "boundary*=''" as no boundary and shows the parts as one text: it shows less.
    {"Python", "empty-boundary-extended.eml", "an empty RFC 2231 boundary is none: the reader shows less"},
    // Two structural fields: the engine reads one (a type that shows parts before one that does not, else
    // the first), and a mail so read is written back with only that field, which every reader then reads.
    {"Python", "repeated-type-multipart-last.eml", "the first of two types, a text: the reader shows less"},
    // Readings of the JavaScript readers: the names they show are judged too, and the write-back makes
    // every reader read the mail as the filters did.
    {"Python", "boundary-without-multipart.eml",
     "mailparser splits a part that is no multipart: the filters judge more"},
    {"GMime", "boundary-without-multipart.eml",
     "mailparser splits a part that is no multipart: the filters judge more"},
    {"Python", "fields-behind-cr.eml", "mailparser takes a line begun by a CR for a field: the filters judge more"},
    {"GMime", "fields-behind-cr.eml", "mailparser takes a line begun by a CR for a field: the filters judge more"},
    {"Python", "quote-inside-boundary.eml", "the JavaScript readers unquote inside a boundary: the filters judge more"},
    // A whole type in one encoded word: Python decodes it, GMime does not and shows the parts as one text.
    {"GMime", "encoded-word-multipart.eml", "a type in one encoded word is not decoded: the reader shows less"},
    // GMime and mailparser read a digest part whose type cannot be parsed as a mail, Python as a text.
    {"Python", "digest-unreadable-type.eml", "an unparseable type in a digest is a text: the reader shows less"},
};

// A part as one side shows it. Kind: "part", "message" (its content's parts follow), "epilogue" (the
// lines behind a nested multipart's closing boundary: the readers show none there, the engine reads a
// further part so that the filters see more, never less; compared by kind only) or "empty" (a multipart
// without sub-parts, which a reader shows as nothing).
struct TShown {
  std::string Kind;
  std::vector<std::string> Names;
  std::string Bytes;
  bool Text = true;
  // The engine's other readings of the part's transfer encoding, which the filters judge too.
  std::vector<std::string> OtherBytes = {};
};

// Line ends as LF, and none at the end: the engine holds a body as lines (CR LF, LF and a lone CR each
// end one), Python's parser reads with universal line ends and keeps the last line's, in a multipart
// without a boundary even the one that belongs to the next boundary line (RFC 2046).
std::string AsLines(const std::string& bytes) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\r') {
      out += '\n';
      if (i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
    } else {
      out += bytes[i];
    }
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// What the filters see: the parts without sub-parts in tree order; an attached mail (a message/rfc822
// part and the others mail programs open) is shown whole, as the contract says, so its content is read as
// a mail of its own, as the extract-eml filter reads it.
void Seen(TMailPart& part, std::vector<TShown>& out) {
  for (int32_t i = 0; i < part.GetCount(); ++i) Seen(part.GetParts(i), out);
  if (part.GetCount() > 0) return;
  // The names of other readings of the part are judged too (GMime reading its header on past a line that
  // is no field).
  TShown shown{"part", part.GetFileNames(), {}};
  shown.Names.insert(shown.Names.end(), part.GetOtherReadingNames().begin(), part.GetOtherReadingNames().end());
  if (part.GetEpilogue()) {
    out.push_back({"epilogue", {}, {}});
    return;
  }
  std::string content;
  try {
    content = part.DecodedContent();
  } catch (const EMailDecodeError& e) {
    content = std::string("<") + e.ClassName() + ">";
  }
  if (part.IsAttachedMail()) {
    shown.Kind = "message";
    out.push_back(shown);
    Seen(*MailFromText(part.AttachedMailContent()), out);
    return;
  }
  shown.Bytes = content;
  for (const auto& other : part.OtherEncodingReadings()) shown.OtherBytes.push_back(other->DecodedContent());
  out.push_back(shown);
}

std::string Unhexed(const std::string& hex) {
  std::string out;
  if (hex == "-") return out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

// The script's answer: one list per mail.
std::vector<std::vector<TShown>> ReadShown(const std::string& text) {
  std::vector<std::vector<TShown>> mails;
  std::size_t start = 0;
  for (std::size_t end = text.find('\n'); end != std::string::npos; start = end + 1, end = text.find('\n', start)) {
    const std::string line = text.substr(start, end - start);
    if (line == "mail") {
      mails.emplace_back();
      continue;
    }
    std::vector<std::string> f;
    std::size_t at = 0;
    for (std::size_t blank = line.find(' '); blank != std::string::npos; at = blank + 1, blank = line.find(' ', at))
      f.push_back(line.substr(at, blank - at));
    f.push_back(line.substr(at));
    if (f.size() != 6 || mails.empty()) throw std::runtime_error("unreadable line: " + line);
    TShown shown{f[0], {}, Unhexed(f[2]), f[3] == "text"};
    for (std::size_t at = 0; f[1] != "-" && at <= f[1].size();) {
      const std::size_t comma = std::min(f[1].find(',', at), f[1].size());
      shown.Names.push_back(Unhexed(f[1].substr(at, comma - at)));
      at = comma + 1;
    }
    mails.back().push_back(shown);
  }
  return mails;
}

std::string Listed(const std::vector<TShown>& parts) {
  std::string out;
  for (const TShown& p : parts) {
    out += "  " + p.Kind;
    for (const std::string& n : p.Names) out += " name=" + Escaped(n);
    if (p.Kind == "part") out += " " + Escaped(p.Text ? AsLines(p.Bytes) : p.Bytes);
    out += "\n";
  }
  return out;
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Where a reader shows less of a part than the filters see, for a reason of its own reading.
bool ShowsLess(const TShown& reader, const TShown& engine) {
  // Base64 whose last group is two or three characters: GMime drops them, the engine decodes the one or two
  // bytes they hold.
  if (!reader.Text && engine.Bytes.size() > reader.Bytes.size() && engine.Bytes.size() - reader.Bytes.size() <= 2 &&
      engine.Bytes.compare(0, reader.Bytes.size(), reader.Bytes) == 0)
    return true;
  // A line in a part's header that is no field: GMime drops it and reads the header on to the empty line,
  // the engine ends the header there and reads that line and the rest as body.
  return reader.Text && EndsWith(AsLines(engine.Bytes), AsLines(reader.Bytes));
}

// Empty when the engine shows what the reader shows, else the first difference. NamedElsewhere: another
// reader shows a name on that part, which the filters judge too.
std::string Difference(const std::vector<TShown>& reader, const std::vector<TShown>& engine,
                       const std::vector<bool>& namedElsewhere) {
  if (reader.size() != engine.size()) return "a different number of parts";
  for (std::size_t i = 0; i < reader.size(); ++i) {
    const TShown& p = reader[i];
    const TShown& e = engine[i];
    const std::string at = "part " + std::to_string(i + 1) + ": ";
    // A multipart that GMime reads without sub-parts (no boundary) shows nothing; the engine reads its
    // body as text.
    if (p.Kind == "empty" && e.Kind == "part") continue;
    if (p.Kind != e.Kind) return at + p.Kind + " shown, " + e.Kind + " seen";
    for (const std::string& name : p.Names)
      if (std::find(e.Names.begin(), e.Names.end(), name) == e.Names.end()) return at + "name " + name + " not judged";
    if (!e.Names.empty() && p.Names.empty() && !(i < namedElsewhere.size() && namedElsewhere[i]))
      return at + "a name where no reader shows one";
    auto same = [&](const std::string& bytes) {
      return p.Text ? AsLines(p.Bytes) == AsLines(bytes) : p.Bytes == bytes;
    };
    if (p.Kind == "part" && !same(e.Bytes) && !ShowsLess(p, e) &&
        std::none_of(e.OtherBytes.begin(), e.OtherBytes.end(), same))
      return at + "other bytes";
  }
  return {};
}

// The variants made of each fixture: as it is, with LF line ends, as a part of another mail, and as a
// message attached to another mail.
enum TVariant { vAsIs, vLf, vNested, vAttached };
const char* const VariantNames[] = {"as is", "LF", "nested", "attached"};

std::string Variant(const std::string& mail, TVariant variant) {
  const std::string outer =
      "From: o@x.test\r\nSubject: outer\r\nMIME-Version: 1.0\r\n"
      "Content-Type: multipart/mixed; boundary=\"=_outer\"\r\n\r\n--=_outer\r\n"
      "Content-Type: text/plain\r\n\r\nouter\r\n--=_outer\r\n";
  switch (variant) {
    case vAsIs:
      return mail;
    case vLf: {
      std::string lf;
      for (std::size_t i = 0; i < mail.size(); ++i)
        if (!(mail[i] == '\r' && i + 1 < mail.size() && mail[i + 1] == '\n')) lf += mail[i];
      return lf;
    }
    case vNested:
      return outer + mail + "\r\n--=_outer--\r\n";
    case vAttached:
      return outer + "Content-Type: message/rfc822\r\nContent-Disposition: attachment; filename=\"inner.eml\"\r\n\r\n" +
             mail + "\r\n--=_outer--\r\n";
  }
  return mail;
}

// Mails made from the shapes that hide a name or bytes: each way of writing the attachment's name, in
// Content-Disposition and in Content-Type, with the transfer encodings and boundary forms taken in turn,
// at the top or inside a multipart/alternative.
// Each with the way its name is written.
std::vector<std::pair<std::string, std::string>> Generated() {
  const std::string content = std::string("MZ\x90\x00<script>run()</script>", 26);
  const std::string base64 = Base64Encode(content, 20);
  std::string unpadded = base64;
  while (unpadded.back() == '=' || unpadded.back() == '\n' || unpadded.back() == '\r') unpadded.pop_back();
  const struct {
    const char* Name;
    std::string Body;
  } encodings[] = {
      {"base64", base64},
      {"base64", unpadded + "\r\n"},
      {"quoted-printable", "MZ=90=00<script>ru=\r\nn()</script>=\r\n"},
      {"x-uuencode", "begin 644 x.exe\r\n:35J0`#QS8W)I<'0^<G5N*\"D\\+W-C<FEP=#X`\r\n`\r\nend\r\n"},
      {"7bit", "<p>a</p><script>run()</script>\r\n"},
  };
  const char* const names[] = {
      "%=\"x.exe\"",
      "%=x.exe",
      "%*=utf-8''x.exe",
      "%*0=\"x.\"; %*1=\"exe\"",
      "%=\"=?utf-8?B?eC5l?= =?utf-8?B?eGU=?=\"",
      "x=<; %=\"x.exe\"",
      "x=a=?b; %=\"x.exe\"",
      "%=\"x.ex\\e\"",
      "%=x.exe (comment)",
      "%=\"x.exe\" (comment)",
      "% = \"x.exe\"",
  };
  const char* const boundaries[] = {"boundary=\"B\"", "boundary=B", "boundary*=''B", "x=<; boundary=\"B\""};
  std::vector<std::pair<std::string, std::string>> mails;
  std::size_t turn = 0;
  for (const char* form : names) {
    for (const char* param : {"filename", "name"}) {
      std::string value = form;
      for (std::size_t at = value.find('%'); at != std::string::npos; at = value.find('%', at))
        value.replace(at, 1, param);
      const auto& encoding = encodings[turn % std::size(encodings)];
      const std::string type =
          std::string(param) == "name" ? "application/octet-stream; " + value : "application/octet-stream";
      std::string part = "Content-Type: " + type + "\r\n";
      if (std::string(param) == "filename") part += "Content-Disposition: attachment; " + value + "\r\n";
      part += "Content-Transfer-Encoding: " + std::string(encoding.Name) + "\r\n\r\n" + encoding.Body;
      std::string body = "--B\r\nContent-Type: text/plain\r\n\r\nhi\r\n--B\r\n" + part + "--B--\r\n";
      if (turn % 2 == 1)
        body =
            "--B\r\nContent-Type: multipart/alternative; boundary=\"I\"\r\n\r\n--I\r\nContent-Type: "
            "text/plain\r\n\r\nalt\r\n--I\r\n" +
            part + "--I--\r\n" + body;
      mails.emplace_back(form, "From: a@x.test\r\nSubject: s\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; " +
                                   std::string(boundaries[turn % std::size(boundaries)]) + "\r\n\r\n" + body);
      ++turn;
    }
  }
  return mails;
}

// A reader: a program that prints what a mail program built on it shows, in mail_parts.py's form.
struct TReader {
  const char* Name;
  std::string Program;
  std::vector<std::string> Arguments;
};

std::vector<TReader> Readers() {
  int error = 0;
  const std::string python = ksrtl::FindProgram("python3", std::string(), error);
  if (python.empty()) throw std::runtime_error("python3 is needed: " + ksrtl::SysErrorMessage(error));
  return {{"Python", python, {"python3", PartsScript.string()}}, {"GMime", KS_GMIME_READER, {KS_GMIME_READER}}};
}

std::vector<std::vector<TShown>> ShownBy(const TReader& reader, const std::vector<std::string>& files,
                                         const std::string& out) {
  std::vector<std::string> argv = reader.Arguments;
  argv.push_back(out);
  argv.insert(argv.end(), files.begin(), files.end());
  ksrtl::TSpawnOptions options;
  options.TimeoutMs = 60000;
  const ksrtl::TProcessResult run = ksrtl::RunProcess(reader.Program, argv, options);
  if (run.Outcome != ksrtl::TProcessOutcome::Exited || run.ExitCode != 0)
    throw std::runtime_error(std::string(reader.Name) + " reader failed");
  return ReadShown(kstest::ReadFile(out));
}

class MailDifferential : public kstest::TScratchTest {};

TEST_F(MailDifferential, TheFiltersSeeWhatEachReaderShows) {
  struct TCase {
    std::string Name;
    std::string File;
    bool NamesXExe = false;
  };
  std::vector<TCase> cases;
  std::vector<fs::path> fixtures;
  for (const fs::path& folder : {Mails, Mails / "crafted"})
    for (const auto& entry : fs::directory_iterator(folder))
      if (entry.path().extension() == ".eml") fixtures.push_back(entry.path());
  std::sort(fixtures.begin(), fixtures.end());
  ASSERT_GE(fixtures.size(), 30u);
  for (const fs::path& fixture : fixtures) {
    const std::string name = fixture.filename().string();
    bool skip = false;
    for (const auto& s : Skipped) skip = skip || name == s.File;
    if (skip) continue;
    const std::string mail = kstest::ReadFile(fixture);
    for (TVariant variant : {vAsIs, vLf, vNested, vAttached}) {
      const std::string file = Dir / (std::to_string(cases.size()) + ".eml");
      kstest::WriteFile(file, Variant(mail, variant));
      cases.push_back({name + ", " + VariantNames[variant], file});
    }
  }

  int generated = 0;
  for (const auto& [form, mail] : Generated()) {
    const std::string file = Dir / (std::to_string(cases.size()) + ".eml");
    kstest::WriteFile(file, mail);
    cases.push_back({"generated mail " + std::to_string(++generated) + " (" + form + ")", file, true});
  }

  std::vector<std::string> files;
  for (const TCase& c : cases) files.push_back(c.File);
  std::vector<std::vector<TShown>> seen(cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    auto mail = std::make_unique<TMail>();
    mail->LoadFromFile(cases[i].File);
    Seen(*mail, seen[i]);
  }

  const std::vector<TReader> readers = Readers();
  std::vector<std::vector<std::vector<TShown>>> shownBy;
  for (const TReader& reader : readers) {
    shownBy.push_back(ShownBy(reader, files, Dir / (std::string(reader.Name) + ".txt")));
    ASSERT_EQ(shownBy.back().size(), cases.size()) << reader.Name;
  }
  // Which parts of each case some reader names.
  std::vector<std::vector<bool>> named(cases.size());
  for (const auto& shown : shownBy) {
    for (std::size_t i = 0; i < cases.size(); ++i) {
      named[i].resize(std::max(named[i].size(), shown[i].size()));
      for (std::size_t k = 0; k < shown[i].size(); ++k) named[i][k] = named[i][k] || !shown[i][k].Names.empty();
    }
  }
  // A generated mail shows its attachment's name to some reader, or it tests nothing.
  for (std::size_t i = 0; i < cases.size(); ++i) {
    if (!cases[i].NamesXExe) continue;
    bool shownXExe = false;
    for (const auto& shown : shownBy)
      for (const TShown& p : shown[i]) shownXExe = shownXExe || std::ranges::count(p.Names, "x.exe") > 0;
    EXPECT_TRUE(shownXExe) << cases[i].Name;
  }
  for (std::size_t r = 0; r < readers.size(); ++r) {
    const TReader& reader = readers[r];
    const auto& shown = shownBy[r];
    for (std::size_t i = 0; i < cases.size(); ++i) {
      SCOPED_TRACE(std::string(reader.Name) + ": " + cases[i].Name);
      bool leftOut = false;
      for (const auto& n : LeftOut)
        leftOut = leftOut || (reader.Name == std::string(n.Reader) && cases[i].Name.find(n.Case) != std::string::npos);
      if (leftOut) continue;
      const std::string difference = Difference(shown[i], seen[i], named[i]);
      EXPECT_EQ(difference, "") << reader.Name << " shows:\n" << Listed(shown[i]) << "the engine:\n" << Listed(seen[i]);
    }
  }
}

}  // namespace
