#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "KSCharset.h"

using namespace ksrtl;

TEST(KSCharset, ConvertsTheCharsetsMailsDeclare) {
  using namespace std::string_literals;
  struct Case {
    const char* charset;
    std::string bytes;
    std::string utf8;
  } cases[] = {
      {"utf-8", "evil.exe", "evil.exe"},
      {"ISO-8859-1",
       "Gr\xFC\xDF"
       "e",
       "Gr\xC3\xBC\xC3\x9F"
       "e"},
      {"windows-1252", "\x80", "\xE2\x82\xAC"},
      {"utf-16le", "e\0v\0.\0e\0x\0e\0"s, "ev.exe"},
      {"UTF-16BE", "\0e\0v\0.\0e\0x\0e"s, "ev.exe"},
      // Without a mark UTF-16 is big-endian; a mark decides and is dropped.
      {"utf-16", "\0a\0.\0e"s, "a.e"},
      {"utf-16",
       "\xFF\xFE"
       "a\0.\0e\0"s,
       "a.e"},
      {"utf-32", "\0\0\0a\0\0\0.\0\0\0e"s, "a.e"},
      {"utf-32le", "a\0\0\0.\0\0\0"s, "a."},
      {"utf-7", "a+AC4-exe", "a.exe"},
      {"ISO-2022-JP", "\x1B$B$\"\x1B(B.exe", "\xE3\x81\x82.exe"},
  };
  for (const Case& c : cases) {
    const TCharsetText converted = ToUtf8(c.charset, c.bytes);
    EXPECT_EQ(converted.Outcome, TCharsetOutcome::Converted) << c.charset;
    EXPECT_EQ(converted.Text, c.utf8) << c.charset;
  }
}

TEST(KSCharset, WideCharsetsWithoutAMarkReadInBothByteOrders) {
  using namespace std::string_literals;
  auto texts = [](const char* charset, const std::string& bytes) {
    std::vector<std::string> out;
    for (const TCharsetText& t : ToUtf8Readings(charset, bytes)) out.push_back(t.Text);
    return out;
  };
  using TTexts = std::vector<std::string>;
  EXPECT_EQ(texts("utf-16", "a\0.\0"s), (TTexts{"\xE6\x84\x80\xE2\xB8\x80", "a."}));
  EXPECT_EQ(texts("UCS-2", "a\0.\0"s), (TTexts{"\xE6\x84\x80\xE2\xB8\x80", "a."}));
  EXPECT_EQ(texts("utf-32", "a\0\0\0"s), (TTexts{"\xEF\xBF\xBD", "a"}));
  // A mark or a charset that names its byte order leaves one reading.
  EXPECT_EQ(texts("utf-16",
                  "\xFF\xFE"
                  "a\0"s),
            (TTexts{"a"}));
  EXPECT_EQ(texts("utf-16be", "\0a"s), (TTexts{"a"}));
  EXPECT_EQ(texts("UnicodeLittle", "a\0"s), (TTexts{"a"}));
  // The same forms under the other names iconv knows them by: both orders too.
  const auto both = [&](const char* alias, const std::string& bytes, const std::string& big) {
    const TTexts out = texts(alias, bytes);
    return out.size() == 2 && std::find(out.begin(), out.end(), big) != out.end();
  };
  for (const char* alias : {"csUnicode", "ISO-10646/UCS2", "UNICODE"})
    EXPECT_TRUE(both(alias, "\0a\0."s, "a.")) << alias;
  EXPECT_TRUE(both("ISO-10646/UCS4", "\0\0\0a"s, "a"));
  EXPECT_EQ(texts("iso-8859-1", "\xE9"), (TTexts{"\xC3\xA9"}));
  // A name with characters no charset name holds, as readers clean it: iconv drops all but letters,
  // digits and "_-.:", JavaScript's converters keep letters and digits.
  EXPECT_EQ(texts("utf-1\"6le", "a\0.\0"s), (TTexts{"", "a."}));
  EXPECT_EQ(texts("utf 16 le", "a\0.\0"s), (TTexts{"", "a."}));
  EXPECT_EQ(texts("iso-8859-1//IGNORE", "\xE9"), (TTexts{""}));  // never a suffix of iconv
  ASSERT_EQ(ToUtf8Readings("x-unknown", "a").size(), 1u);
  EXPECT_EQ(ToUtf8Readings("x-unknown", "a")[0].Outcome, TCharsetOutcome::UnknownCharset);
}

TEST(KSCharset, DamagedBytesAreReplacedAndTheRestConverted) {
  TCharsetText text = ToUtf8("utf-8",
                             "a\xFF"
                             "b.exe");
  EXPECT_EQ(text.Outcome, TCharsetOutcome::Damaged);
  EXPECT_EQ(text.Text,
            "a\xEF\xBF\xBD"
            "b.exe");
  // An odd byte at the end of UTF-16 is cut off; what stands before it stays.
  text = ToUtf8("utf-16le", std::string("a\0b\0c", 5));
  EXPECT_EQ(text.Outcome, TCharsetOutcome::Damaged);
  EXPECT_EQ(text.Text, "ab\xEF\xBF\xBD");
  text = FromUtf8("iso-8859-1", "\xC3\xBC\xE2\x82\xAC!");
  EXPECT_EQ(text.Outcome, TCharsetOutcome::Damaged);
  EXPECT_EQ(text.Text, "\xFC?!");
}

TEST(KSCharset, OnlyPlainNamesReachTheConverter) {
  for (const char* name :
       {"x-unknown", "", "utf-8//IGNORE", "UTF-8//TRANSLIT", "utf 8", "../utf-8", "/utf-8", "utf-8/", "a/./utf-8"}) {
    EXPECT_EQ(ToUtf8(name, "a").Outcome, TCharsetOutcome::UnknownCharset) << name;
    EXPECT_FALSE(IsKnownCharset(name)) << name;
  }
  EXPECT_TRUE(IsKnownCharset("Shift_JIS"));
  EXPECT_TRUE(IsKnownCharset("koi8-r"));
}

TEST(KSCharset, RecognisesUtf8) {
  EXPECT_TRUE(IsValidUtf8("plain"));
  EXPECT_TRUE(
      IsValidUtf8("Gr\xC3\xBC\xC3\x9F"
                  "e \xF0\x9F\x98\x80"));
  for (const char* bad : {"\xC3", "\xC0\xAE", "\xE0\x80\xAE", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xFC"})
    EXPECT_FALSE(IsValidUtf8(bad)) << bad;
}

// Which charsets can hide markup from a reading of the bytes as ASCII.
TEST(KSCharset, KnowsWhichCharsetsKeepAscii) {
  for (const char* name : {"us-ascii", "utf-8", "ISO-8859-1", "windows-1252", "koi8-r", "GBK", "Big5", "EUC-JP"})
    EXPECT_TRUE(KeepsAscii(name)) << name;
  for (const char* name : {"utf-16", "UTF-16LE", "utf-16be", "UTF-32", "utf-7", "ISO-2022-JP", "iso-2022-kr",
                           "ISO-2022-CN", "ISO-2022-JP-2", "HZ", "UTF-7-IMAP", "IBM037", "x-unknown", "utf-8//IGNORE"})
    EXPECT_FALSE(KeepsAscii(name)) << name;
}

// Names as Python's readers spell them, which the C library knows only in another form.
TEST(KSCharset, ReadsTheSpellingsReadersAccept) {
  using namespace std::string_literals;
  const std::string utf16le = "<\0p\0>\0"s, utf16be = "\0<\0p\0>"s;
  const struct {
    const char* charset;
    std::string bytes;
  } cases[] = {{"utf-16-le", utf16le},
               {"UTF_16_LE", utf16le},
               {"Utf.16.BE", utf16be},
               {"u16", utf16be},
               {"unicodelittleunmarked", utf16le},
               {"utf_32_be", "\0\0\0<\0\0\0p\0\0\0>"s},
               {"UTF_7", "+ADw-p+AD4-"},
               {"unicode-1-1-utf-7", "+ADw-p+AD4-"},
               {"u7", "+ADw-p+AD4-"},
               {"ibm039", "\x4C\x97\x6E"},
               {"037", "\x4C\x97\x6E"},
               {"iso_2022_jp", "<p>"},
               {"hz_gb", "<p>"},
               {"ebcdic_cp_us", "\x4C\x97\x6E"}};
  for (const auto& c : cases) {
    EXPECT_TRUE(IsKnownCharset(c.charset)) << c.charset;
    EXPECT_EQ(ToUtf8(c.charset, c.bytes).Text, "<p>") << c.charset;
  }
  EXPECT_FALSE(KeepsAscii("utf-16-le"));
  EXPECT_FALSE(IsKnownCharset("x-utf-16-le"));
}

// HZ, which mail programs read and the C library does not: GB 2312 between "~{" and "~}".
TEST(KSCharset, ReadsHz) {
  EXPECT_TRUE(IsKnownCharset("HZ-GB-2312"));
  EXPECT_EQ(ToUtf8("hz-gb-2312", "a~~b~{Dc:C~}c~\nd").Text,
            "a~b\xE4\xBD\xA0\xE5\xA5\xBD"
            "cd");
  EXPECT_EQ(ToUtf8("HZ", "<scr~{~}ipt>").Text, "<script>");
}
