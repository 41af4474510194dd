// Writes seeds that the mutations of a fuzzer rarely build on their own: nested multiparts, encoded
// words, RFC 2231 names, uuencode, embedded mails, TNEF streams and HTML with the tags the filters look
// for. Usage: make_seeds <folder>; the seeds of target fuzz_x go to <folder>/fuzz_x/.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "MailRead.h"
#include "TnefWriter.h"

namespace {

namespace fs = std::filesystem;

struct TSeed {
  std::string Target, Name, Bytes;
};

std::string Base64(const std::string& bytes) { return TextEncode(bytes, meBase64); }

// Traditional uuencode of bytes as one "begin" block.
std::string Uuencode(const std::string& name, const std::string& bytes) {
  std::string out = "begin 644 " + name + "\r\n";
  auto put = [&](uint32_t v) { out += static_cast<char>(v == 0 ? '`' : v + 32); };
  for (std::size_t i = 0; i < bytes.size(); i += 45) {
    const std::string line = bytes.substr(i, 45);
    put(static_cast<uint32_t>(line.size()));
    for (std::size_t j = 0; j < line.size(); j += 3) {
      uint32_t group = 0;
      for (std::size_t k = 0; k < 3; ++k)
        group = group << 8 | (j + k < line.size() ? static_cast<uint8_t>(line[j + k]) : 0);
      for (int shift = 18; shift >= 0; shift -= 6) put(group >> shift & 63);
    }
    out += "\r\n";
  }
  return out + "`\r\nend\r\n";
}

const std::string Head = "From: =?utf-8?B?w6Rh?= <a@x.example>\r\nTo: b@y.example, \"C, D\" <c@z.example>\r\n";

// A multipart of depth levels, each level holding a text part and the next level.
std::string Nested(int levels, const std::string& inner) {
  std::string body = inner;
  for (int level = levels; level > 0; --level) {
    const std::string b = "b" + std::to_string(level);
    body = "Content-Type: multipart/mixed; boundary=\"" + b + "\"\r\n\r\npreamble\r\n--" + b +
           "\r\nContent-Type: text/plain\r\n\r\nlevel " + std::to_string(level) + "\r\n--" + b + "\r\n" + body +
           "\r\n--" + b + "--\r\nepilogue\r\n";
  }
  return body;
}

std::string Tnef() {
  tneftest::TPropertyBlock props;
  props.Counted(0x001E, 0x3707, std::string("long name.exe\0", 14));
  props.Counted(0x001F, 0x3707, tneftest::Utf16(u"unicode.vbs"));
  props.Counted(0x0102, 0x3701, "MZ inner data");
  props.Fixed(0x0003, 0x0E21, tneftest::U32(7));
  tneftest::TTnefWriter tnef;
  tnef.MessageHeader()
      .File("first.txt", "text")
      .ModifyDate(2024, 2, 29, 23, 59, 59)
      .Renddata()
      .Title("second.exe")
      .Data("MZ")
      .Properties(props.Str());
  return tnef.Str();
}

std::vector<TSeed> MailSeeds() {
  const std::string att =
      "Content-Type: application/octet-stream; name=\"=?iso-8859-1?Q?b=E4d?= .exe\"\r\n"
      "Content-Disposition: attachment; filename*0*=us-ascii'en'a%20b; filename*1=\".e\"; filename*2=xe\r\n"
      "Content-Transfer-Encoding: base64\r\n\r\n" +
      Base64("MZ\x90\x00 payload") + "\r\n";
  const std::string tnefPart =
      "Content-Type: application/ms-tnef; name=\"winmail.dat\"\r\n"
      "Content-Transfer-Encoding: base64\r\n\r\n" +
      Base64(Tnef());
  const std::string inner = Head +
                            "Subject: inner\r\nContent-Type: text/html; charset=us-ascii\r\n"
                            "Content-Transfer-Encoding: quoted-printable\r\n\r\n<p>a=3Db=\r\n<script>x()</script>\r\n";
  return {
      {"fuzz_mail", "nested-3", Head + "Subject: nested\r\nMIME-Version: 1.0\r\n" + Nested(3, att)},
      {"fuzz_mail", "nested-12", Head + "Subject: deep\r\nMIME-Version: 1.0\r\n" + Nested(12, att)},
      {"fuzz_mail", "nested-101", Head + "Subject: too deep\r\nMIME-Version: 1.0\r\n" + Nested(101, "x")},
      {"fuzz_mail", "encoded-words",
       Head + "Subject: =?utf-8?Q?a_b?= =?utf-8?B?w6TDtg==?=\r\n =?iso-8859-1?q?=E4?= tail =?x?b?=\r\n"
              "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=\"utf-8\"\r\n\r\nbody\r\n"},
      {"fuzz_mail", "uuencode",
       Head + "Subject: uu\r\n\r\ntext before\r\n" + Uuencode("a b.exe", "MZ uu payload bytes") + "after\r\n"},
      {"fuzz_mail", "uuencode-part",
       Head +
           "Subject: uu\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=u\r\n\r\n--u\r\n"
           "Content-Type: application/octet-stream\r\nContent-Transfer-Encoding: x-uuencode\r\n\r\n" +
           Uuencode("c.exe", std::string(100, 'M')) + "--u--\r\n"},
      {"fuzz_mail", "tnef",
       Head + "Subject: tnef\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=t\r\n\r\n--t\r\n" +
           tnefPart + "--t--\r\n"},
      {"fuzz_mail", "embedded",
       Head +
           "Subject: fwd\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=e\r\n\r\n--e\r\n"
           "Content-Type: message/rfc822\r\n\r\n" +
           inner + "--e\r\n" + att + "--e--\r\n"},
      {"fuzz_mail", "alternative-lf",
       "From: a@x.example\nSubject: alt\nMIME-Version: 1.0\nContent-Type: multipart/alternative;\n"
       " boundary*0=\"al\"; boundary*1=\"t\"\n\n--alt\nContent-Type: text/plain\n\nplain\n--alt\n"
       "Content-Type: text/html\n\n<iframe src=x></iframe>\n--alt--\n"},
  };
}

std::vector<TSeed> HeaderSeeds() {
  return {
      {"fuzz_header", "folded",
       "Received: from a\r\n\tby b\r\n  with c; Mon, 1 Jan 2024 00:00:00 +0000\r\nSubject: =?utf-8?B?w6Q=?=\r\n"
       " =?utf-8?Q?_b?=\r\nContent-Type: multipart/mixed;\r\n boundary=\"x y\"; name*=utf-8''%41\r\n\r\n"},
      {"fuzz_header", "odd-lines",
       "From a@b Mon Jan  1 00:00:00 2024\r\nX-A:\r\n\tx\r\nno colon\r\nX-B:  v  \r\n:\r\n\r\nbody"},
      {"fuzz_header", "long", "X-Long: " + std::string(1000, 'a') + " " + std::string(200, 'b') + "\r\n\r\n"},
  };
}

std::vector<TSeed> HtmlSeeds() {
  const std::string html =
      "<html><head><script language=\"javascript\">document.write('x')</script><!-- c --!><?php x ?>"
      "</head><body onload='a()'><iframe src=\"http://x.example/\"></iframe><frame src=rel.htm>"
      "<object classid=\"clsid:1\"><param name=a value=b></object><embed src=x><applet code=y>"
      "<a href=\"javascript:alert(1)\" title='t>t'>k</a><img src=x onerror=alert(1)>&lt;&#65;&amp"
      "<SCRIPT\tsrc=//x></SCRIPT ><style>p{}</style><!DOCTYPE x><![CDATA[y]]></body></html>";
  return {
      {"fuzz_html", "tags", std::string(1, '\0') + html},
      {"fuzz_html", "tags-script", std::string("\x06\x01\x02\x03\x04\x05\x06", 7) + html},
      {"fuzz_texthtml", "tags-remove", "\x02" + html},
      {"fuzz_texthtml", "tags-plain", "\x81" + html},
  };
}

std::vector<TSeed> TnefSeeds() {
  tneftest::TTnefWriter many;
  many.MessageHeader();
  for (int i = 0; i < 8; ++i)
    many.File("f" + std::to_string(i) + ".bin", std::string(static_cast<std::size_t>(i), 'x'));
  return {{"fuzz_tnef", "files-and-properties", Tnef()}, {"fuzz_tnef", "many-files", many.Str()}};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  std::vector<TSeed> seeds = MailSeeds();
  for (auto* more : {&HeaderSeeds, &HtmlSeeds, &TnefSeeds})
    for (TSeed& seed : (*more)()) seeds.push_back(std::move(seed));
  for (const TSeed& seed : seeds) {
    const fs::path folder = fs::path(argv[1]) / seed.Target;
    fs::create_directories(folder);
    std::ofstream out(folder / seed.Name, std::ios::binary | std::ios::trunc);
    out << seed.Bytes;
    if (!out) {
      std::fprintf(stderr, "cannot write %s\n", (folder / seed.Name).c_str());
      return 1;
    }
  }
  return 0;
}
