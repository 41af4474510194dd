#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "KSTestSupport.h"
#include "MailRead.h"

namespace {

using namespace std::string_literals;

std::string RandomBytes(std::mt19937& rng, std::size_t length) {
  std::uniform_int_distribution<int> byte(0, 255);
  std::string s(length, '\0');
  for (char& c : s) c = static_cast<char>(byte(rng));
  return s;
}

// Lengths around the block and line sizes, then a few long ones.
std::vector<std::size_t> RoundTripLengths() {
  std::vector<std::size_t> lengths;
  for (std::size_t n = 0; n <= 160; ++n) lengths.push_back(n);
  for (std::size_t n : {1000u, 3001u, 65536u}) lengths.push_back(n);
  return lengths;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      lines.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  lines.push_back(text.substr(start));
  return lines;
}

struct TQuotedCase {
  std::string in;
  bool header;
  std::string out;
};

const std::vector<TQuotedCase>& QuotedCases() {
  static const std::vector<TQuotedCase> cases = {
      {"Gr=FC=DFe", false,
       "Gr\xFC\xDF"
       "e"},
      {"gr=fc=df", false, "gr\xFC\xDF"},
      {"a=3Db", false, "a=b"},
      {"a=4", false, "a=4"},
      {"a=4G", false, "a=4G"},
      // A soft break that ends the content is dropped; in an encoded word "=" stays.
      {"a=", false, "a"},
      {"a=", true, "a="},
      {"a=x=", false, "a=x"},
      {"a==", false, "a="},
      {"ab=\r\n=3Dc", false, "ab=c"},
      {"ab=\n=3Dc", false, "ab=c"},
      {"ab=\rc", false, "abc"},
      {"ab= \r\nc", false, "abc"},
      {"ab= \nc", false, "abc"},
      {"ab= c", false, "abc"},
      {"a_b", false, "a_b"},
      {"a_b", true, "a b"},
      {"x\r\ny\n", false, "x\r\ny\n"},
      // Hard line breaks after a soft one stay.
      {"foo=\r\n\r\nbar", false, "foo\r\nbar"},
      {"foo=\n\nbar", false, "foo\nbar"},
      // NUL is an ordinary byte.
      {"a\0=41\0b"s, false, "a\0A\0b"s},
      {"a\0_"s, true, "a\0 "s},
      {"ab= \rc", false, "abc"},
      {"ab=\r\r\nc", false, "ab\r\nc"},
      {"=4=41", false, "=4A"},
      {"=_", true, "= "},
  };
  return cases;
}

TEST(QuotedPrintable, Decodes) {
  for (const auto& c : QuotedCases()) EXPECT_EQ(QuotedPrintableToAnsi(c.in, c.header), c.out) << c.in;
}

// A body is decoded piece by piece as it is read: every cut into three pieces decodes as the whole, an
// escape or a soft break split across pieces included, and Finish starts the next text afresh.
TEST(QuotedPrintable, InPiecesDecodesAsTheWhole) {
  for (const auto& c : QuotedCases()) {
    const std::string& text = c.in;
    for (std::size_t a = 0; a <= text.size(); ++a) {
      for (std::size_t b = a; b <= text.size(); ++b) {
        TQuotedPrintableDecoder decoder(c.header);
        std::string out(text.size() + 2, '\0');
        std::size_t w = decoder.Feed(std::string_view(text).substr(0, a), out.data());
        w += decoder.Feed(std::string_view(text).substr(a, b - a), out.data() + w);
        w += decoder.Feed(std::string_view(text).substr(b), out.data() + w);
        out.resize(decoder.Finish(out.data() + w));
        ASSERT_EQ(out, c.out) << text << " cut at " << a << " and " << b;
        std::string next(3, '\0');
        next.resize(decoder.Finish(next.data() + decoder.Feed("=41", next.data())));
        ASSERT_EQ(next, "A") << text;
      }
    }
  }
}

TEST(QuotedPrintable, Encodes) {
  struct {
    std::string in;
    bool header;
    std::string out;
  } cases[] = {
      {"a=b", false, "a=3Db"},
      {"\xE4", false, "=E4"},
      {"x_y z", true, "x=5Fy_z"},
      {"x_y z", false, "x_y z"},
      {"a\r\nb\tc\x01", false, "a\r\nb\tc\x01"},
      // Nothing inside an encoded word may end the line or close the word.
      {"a\r\nb\t?=", true, "a=0D=0Ab=09=3F=3D"},
      {"\0"s, false, "\0"s},
  };
  for (const auto& c : cases) EXPECT_EQ(AnsiToQuotedPrintable(c.in, c.header), c.out) << c.in;
}

TEST(QuotedPrintable, BodyLinesStayWithin76CharactersWithSoftBreaks) {
  std::mt19937 rng(1);
  std::string text;
  for (int i = 0; i < 3000; ++i) text.push_back("aZ =\xE9 "[rng() % 6]);
  text += "\r\n" + std::string(76, 'b') + "\r\n" + std::string(77, 'c') + "\n" + std::string(75, 'd') + "\xFF";
  const std::string encoded = AnsiToQuotedPrintable(text, false);
  for (const std::string& line : Lines(encoded)) {
    EXPECT_LE(line.size(), 76u) << line;
    // No escape is cut: a soft break is the only "=" without two digits after it.
    for (std::size_t i = line.find('='); i != std::string::npos; i = line.find('=', i + 1)) {
      if (i + 1 == line.size()) continue;
      ASSERT_LE(i + 3, line.size()) << line;
    }
  }
  // A line that fits exactly needs no break; one more character does.
  EXPECT_NE(encoded.find("\r\n" + std::string(76, 'b') + "\r\n"), std::string::npos);
  EXPECT_NE(encoded.find(std::string(75, 'c') + "=\r\ncc\n"), std::string::npos);
  EXPECT_NE(encoded.find(std::string(75, 'd') + "=\r\n=FF"), std::string::npos);
  EXPECT_EQ(QuotedPrintableToAnsi(encoded, false), text);
}

// A text large enough to be counted before it is written encodes as its lines do each on their own (the
// body form starts afresh at every hard line break, the header form never breaks a line).
TEST(QuotedPrintable, ALargeTextEncodesAsItsLines) {
  const std::string line = std::string(90, 'a') + "=\xE9 x\t" + std::string(70, 'b') + " \r\n";
  for (bool header : {false, true}) {
    const std::string one = AnsiToQuotedPrintable(line, header);
    std::string text, expected;
    while (text.size() < (std::size_t{16} << 20) + line.size()) {
      text += line;
      expected += one;
    }
    EXPECT_TRUE(AnsiToQuotedPrintable(text, header) == expected) << header;
  }
}

TEST(QuotedPrintable, RoundTripsEveryByteString) {
  std::mt19937 rng(20240101);
  for (std::size_t n : RoundTripLengths()) {
    const std::string data = RandomBytes(rng, n);
    ASSERT_EQ(QuotedPrintableToAnsi(AnsiToQuotedPrintable(data, false), false), data) << n;
    ASSERT_EQ(QuotedPrintableToAnsi(AnsiToQuotedPrintable(data, true), true), data) << n;
  }
  // Text shaped like the encoder's own output decodes back too.
  for (int i = 0; i < 2000; ++i) {
    std::string data;
    for (int k = 0; k < 40; ++k) data.push_back("= \r\n_?A3D\t"[rng() % 10]);
    ASSERT_EQ(QuotedPrintableToAnsi(AnsiToQuotedPrintable(data, false), false), data);
  }
}

TEST(BlockCoding, KnownTexts) {
  struct {
    std::string data;
    TMailEncodingType type;
    std::string text;
  } cases[] = {
      {"abc", meBase64, "YWJj"}, {"ab", meBase64, "YWI="}, {"a", meBase64, "YQ=="},
      {"abc", meXX, "MK7X"},     {"ab", meXX, "MK6="},     {"Cat", meXX, "Eq3o"},
      {"abc", meUU, "86)C"},     {"a", meUU, "80=="},      {"", meBase64, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TextEncode(c.data, c.type), c.text) << c.data;
    if (!c.text.empty()) {
      EXPECT_EQ(TextDecode(c.text, c.type), c.data) << c.text;
    }
  }
}

TEST(BlockCoding, BufferRoomAndSizes) {
  EXPECT_EQ(CalcEncodeBufSize(0), 0u);
  EXPECT_EQ(CalcEncodeBufSize(4), 8u);
  EXPECT_EQ(CalcDecodeBufSize(7), 3u);
  char out[16] = {};
  std::size_t room = 7;
  EXPECT_FALSE(BufferEncode("abcd", 4, out, room, meBase64));
  EXPECT_EQ(room, 7u);
  room = 8;
  EXPECT_TRUE(BufferEncode("abcd", 4, out, room, meBase64));
  EXPECT_EQ(room, 8u);
  EXPECT_EQ(std::string(out, room), "YWJjZA==");

  room = 2;
  EXPECT_FALSE(BufferDecode("YWJj", 4, out, room, meBase64));
  EXPECT_EQ(room, 2u);
  // Room is judged on the characters Base64 keeps.
  room = 3;
  EXPECT_TRUE(BufferDecode("YW\r\nJj\r\n", 8, out, room, meBase64));
  EXPECT_EQ(std::string(out, room), "abc");
  room = 3;
  EXPECT_FALSE(BufferDecode("YWJj", 4, out, room, static_cast<TMailEncodingType>(7)));

  EXPECT_EQ(TextDecode("QUI=", meBase64).size(), 2u);
  // Base64 room counts a last group of two or three characters.
  EXPECT_EQ(CalcBase64DecodeBufSize(6), 4u);
  EXPECT_EQ(CalcBase64DecodeBufSize(5), 3u);
  room = 3;
  EXPECT_FALSE(BufferDecode("QUJDRA", 6, out, room, meBase64));
  room = 4;
  EXPECT_TRUE(BufferDecode("QUJDRA", 6, out, room, meBase64));
  EXPECT_EQ(std::string(out, room), "ABCD");
}

TEST(BlockCoding, Base64LastGroupDecodesWhatItHolds) {
  // Mail programs read unpadded Base64: a last group of two or three characters gives one or two bytes.
  const std::pair<std::string, std::string> cases[] = {
      {"QUJDRA", "ABCD"}, {"QUJDREU", "ABCDE"}, {"YWJ", "ab"}, {"QQ", "A"},      {"Q", ""},
      {"QUJDR", "ABC"},   {"QQ=", "A"},         {"QQ==", "A"}, {"QUJD=", "ABC"}, {"QUJDRA\r\n", "ABCD"},
  };
  for (const auto& [text, data] : cases) EXPECT_EQ(TextDecode(text, meBase64), data) << text;
  // UU and XX keep their whole groups.
  EXPECT_EQ(TextDecode("86)", meUU), "");
  EXPECT_EQ(TextDecode("MK7XMK", meXX), "abc");
}

TEST(BlockCoding, Base64SkipsWhatIsNotBase64) {
  EXPECT_EQ(TextDecode("YW Jj \r\n", meBase64), "abc");
  EXPECT_EQ(TextDecode("YWI= \t\r\n", meBase64), "ab");
  EXPECT_EQ(TextDecode("Y\x80Q\xFF=\0="s, meBase64), "a");
  EXPECT_EQ(TextDecode("\r\n\r\n", meBase64), "");
}

// A body is decoded line by line as it is read: every cut of a text into three pieces decodes as the
// whole does, pads, skipped bytes and short last groups included, and Finish starts the next text afresh.
TEST(BlockCoding, Base64InPiecesDecodesAsTheWhole) {
  std::mt19937 rng(5);
  const std::string lines = TextEncode(RandomBytes(rng, 60), meBase64).insert(40, "\r\n");
  const std::string cases[] = {
      "QUJDRA==QUJD", "QUJDREU", "QUJDR", "QQ=", "QUJD=", "YWI= \t\r\n", "Y\x80Q\xFF=\0="s, "====", "Q=Q=Q", lines,
  };
  for (const std::string& text : cases) {
    const std::string whole = TextDecode(text, meBase64);
    for (std::size_t a = 0; a <= text.size(); ++a) {
      for (std::size_t b = a; b <= text.size(); ++b) {
        TBase64Decoder decoder;
        std::string out(CalcBase64DecodeBufSize(text.size()) + 1, '\0');
        std::size_t w = decoder.Feed(std::string_view(text).substr(0, a), out.data());
        w += decoder.Feed(std::string_view(text).substr(a, b - a), out.data() + w);
        w += decoder.Feed(std::string_view(text).substr(b), out.data() + w);
        out.resize(decoder.Finish(out.data() + w));
        ASSERT_EQ(out, whole) << text << " cut at " << a << " and " << b;
        // Nothing of this text is left in the decoder for the next one.
        std::string next(3, '\0');
        next.resize(decoder.Finish(next.data() + decoder.Feed("YWJj", next.data())));
        ASSERT_EQ(next, "abc") << text;
      }
    }
  }
}

// UU lines are decoded one after the other as they are read: every cut into three pieces decodes as the
// whole text does, the padding that its end shows included.
TEST(BlockCoding, UUInPiecesDecodesAsTheWhole) {
  std::mt19937 rng(9);
  const std::string cases[] = {
      TextEncode(RandomBytes(rng, 50), meUU),
      TextEncode("\0\0\x1d"s, meUU),
      "``!=",
      "80==",
      "80=",
      "8",
      "",
      "a=b=",
      TextEncode("ab\x9d"s, meUU),
  };
  for (const std::string& text : cases) {
    const std::string whole = TextDecode(text, meUU);
    for (std::size_t a = 0; a <= text.size(); ++a) {
      for (std::size_t b = a; b <= text.size(); ++b) {
        TUUDecoder decoder;
        std::string out(CalcDecodeBufSize(text.size()) + 1, '\0');
        std::size_t w = decoder.Feed(std::string_view(text).substr(0, a), out.data());
        w += decoder.Feed(std::string_view(text).substr(a, b - a), out.data() + w);
        w += decoder.Feed(std::string_view(text).substr(b), out.data() + w);
        out.resize(decoder.Finish(out.data() + w));
        ASSERT_EQ(out, whole) << text << " cut at " << a << " and " << b;
      }
    }
  }
}

TEST(BlockCoding, UUDataEndingInAGenuineEqualsSign) {
  // "=" is the UU character for 29: the last byte's low bits give it.
  for (const std::string& data : {"\0\0\x1d"s, "\0\0\x5d"s, "xyz\x01\x02\x1d"s, "ab\x9d"s}) {
    const std::string text = TextEncode(data, meUU);
    EXPECT_EQ(TextDecode(text, meUU), data) << text;
  }
  // Without the closing character the decoder still tells data from padding where the bits allow.
  EXPECT_EQ(TextDecode("``!=", meUU), "\0\0\x5d"s);
  EXPECT_EQ(TextDecode("80==", meUU), "a");
  EXPECT_EQ(TextDecode("86(=", meUU), "ab");
}

TEST(BlockCoding, RoundTripsEveryByteString) {
  std::mt19937 rng(7);
  for (TMailEncodingType type : {meUU, meXX, meBase64}) {
    for (std::size_t n : RoundTripLengths()) {
      const std::string data = RandomBytes(rng, n);
      const std::string text = TextEncode(data, type);
      ASSERT_EQ(TextDecode(text, type), data) << type << " " << n;
    }
  }
  // Every 3-byte group whose last value is 29 in UU.
  for (int hi = 0; hi < 4; ++hi) {
    const std::string data = "\x10\x20"s + static_cast<char>(hi << 6 | 29);
    ASSERT_EQ(TextDecode(TextEncode(data, meUU), meUU), data) << hi;
  }
}

TEST(EncodedWords, EncodeAndDecode) {
  EXPECT_EQ(EncodeHeader("plain text"), "plain text");
  EXPECT_EQ(EncodeHeader("Re: \xE4"), "=?iso-8859-1?Q?Re:_=E4?=");
  EXPECT_EQ(DecodeHeader("=?iso-8859-1?Q?Re:_=E4?="), "Re: \xE4");
  struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"=?utf-8?B?YWJj?= x =?iso-8859-1?q?a_b?=", "abc x a b"},
      // White space between adjacent encoded words is dropped (RFC 2047 6.2); other text stays.
      {"=?utf-8?B?dXBkYXRlLmU=?= =?utf-8?B?eGU=?=", "update.exe"},
      {"=?cs?Q?a?=\r\n\t=?cs?Q?b?=  =?cs?B?Yw?=", "abc"},
      {"=?cs?Q?a?= . =?cs?Q?b?=", "a . b"},
      {"x =?cs?Q?a?= y", "x a y"},
      {"=?cs?Q?a?= =?cs?X?b?=", "a b"},
      {"=?cs?Q?a?= =?cs?Q?b", "a cs?Q?b"},
      {"=?iso-8859-1?Q?abc", "iso-8859-1?Q?abc"},
      {"x=?cs", "xcs"},
      {"a =?cs?Q", "a cs?Q"},
      // A word behind a start that begins none is still a word.
      {"=?cs-?= =?cs?B?LmV4ZQ==?=", "cs-?= .exe"},
      {"=?cs?X?raw_text?= tail", "raw_text tail"},
      {"pre=?cs?b?YWJj?=post", "preabcpost"},
      {"=?cs?Q?"
       "?=",
       ""},
      {"no words", "no words"},
      {"=?a\0b?Q?c\0d?= e\0"s, "c\0d e\0"s},
      {"=?iso-8859-1?Q?=E4=3F=3Db?=", "\xE4?=b"},
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeHeader(c.in), c.out) << c.in;
}

TEST(EncodedWords, DecodedLineBreaksNeverComeBackRaw) {
  const std::string decoded = DecodeHeader("=?iso-8859-1?Q?a=0D=0ABcc:victim@x.test=0D=0AX:?=");
  EXPECT_EQ(decoded, "a\r\nBcc:victim@x.test\r\nX:");
  const std::string again = EncodeHeader(decoded);
  EXPECT_EQ(again, "=?iso-8859-1?Q?a=0D=0ABcc:victim@x.test=0D=0AX:?=");
  EXPECT_EQ(DecodeHeader(again), decoded);
  EXPECT_EQ(EncodeHeader("\xE4?=b"), "=?iso-8859-1?Q?=E4=3F=3Db?=");
}

TEST(EncodedWords, RoundTripTextsThatNeedEncoding) {
  std::mt19937 rng(99);
  for (std::size_t n : RoundTripLengths()) {
    std::string data = RandomBytes(rng, n) + "\x80";
    const std::string word = EncodeHeader(data);
    ASSERT_EQ(word.find_first_of("\r\n"), std::string::npos);
    ASSERT_EQ(DecodeHeader(word), data) << n;
  }
}

TEST(EncodedWords, ReadingsForJudgingNames) {
  using TTexts = std::vector<std::string>;
  // The bytes, then each conversion: UTF-16 without a mark big-endian and little-endian.
  EXPECT_EQ(DecodeHeaderReadings("=?utf-16?B?AGEALg==?= x"),
            (TTexts{std::string("\0a\0. x", 6), "a. x", "\xE6\x84\x80\xE2\xB8\x80 x"}));
  // An unknown charset as Latin-1 and with its 8-bit bytes replaced; text around words stays.
  EXPECT_EQ(DecodeHeaderReadings("a =?x-none?Q?=E9?= b"),
            (TTexts{"a \xE9 b", "a \xC3\xA9 b", "a \xEF\xBF\xBD b", "a ? b"}));
  // Adjacent words of one charset: their bytes joined before conversion, and (as some readers do) their
  // encoded text joined before decoding, where a "=" inside gives a NUL.
  EXPECT_EQ(DecodeHeaderReadings("=?utf-8?B?w6k=?= =?UTF-8?B?YQ==?="), (TTexts{"\xC3\xA9"
                                                                               "a",
                                                                               std::string("\xC3\xA9\0a", 4)}));
  EXPECT_EQ(DecodeHeaderReadings("=?utf-8?Q?x.=?= =?utf-8?Q?65xe?="), (TTexts{"x.=65xe", "x.exe"}));
  EXPECT_EQ(DecodeHeaderReadings("plain.txt"), (TTexts{"plain.txt"}));
}

TEST(Addresses, BareAddress) {
  struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"John Doe <john@x.test>", "john@x.test"},
      {"john@x.test (John Doe)", "john@x.test"},
      {"\"a@b, c\" <real@x.test>", "real@x.test"},
      {"no address here", ""},
      {"  <  spaced@x.test  > ", "spaced@x.test"},
      {"<unclosed@x.test", "unclosed@x.test"},
      {"first@x.test <second@y.test>", "second@y.test"},
      {"\"x\\\"<y\" z@x.test", "z@x.test"},
      {"name:a@b.test;", "name:a@b.test;"},
  };
  for (const auto& c : cases) EXPECT_EQ(HeaderEmailToAddress(c.in), c.out) << c.in;
}

TEST(Addresses, SplitAndJoin) {
  struct {
    std::string in;
    std::vector<std::string> out;
  } cases[] = {
      {"a@x, \"Doe, J\" <j@x>,, b@x", {"a@x", "\"Doe, J\" <j@x>", "", "b@x"}},
      {"a@x,", {"a@x"}},
      {"", {}},
      {"<a,b@x>, c@x", {"<a,b@x>", "c@x"}},
      {"a@x, \"open, b@x", {"a@x"}},
      {"a@x,\r\n\tb@x", {"a@x", "b@x"}},
      {"<unclosed, x", {"<unclosed, x"}},
  };
  for (const auto& c : cases) {
    ksrtl::TStringList list;
    list.Add("kept");
    ExtractAddressList(c.in, list);
    std::vector<std::string> got(list.begin() + 1, list.end());
    EXPECT_EQ(got, c.out) << c.in;
  }
  ksrtl::TStringList list;
  list.SetText("a@x\r\n\r\n  b@y \r\n");
  EXPECT_EQ(MakeAddressList(list), "a@x,\r\n\tb@y");
  ksrtl::TStringList back;
  ExtractAddressList(MakeAddressList(list), back);
  EXPECT_EQ(back.GetText(), "a@x\r\nb@y\r\n");
  EXPECT_EQ(MakeAddressList(ksrtl::TStringList()), "");
}

TEST(SmallFunctions, TextHelpers) {
  std::string name, value;
  EXPECT_TRUE(ExtractNameValuePair(" charset = us-ascii ", name, value));
  EXPECT_EQ(name, "charset");
  EXPECT_EQ(value, "us-ascii");
  EXPECT_FALSE(ExtractNameValuePair(" plain ", name, value));
  EXPECT_EQ(name, " plain ");
  EXPECT_EQ(value, "");

  EXPECT_EQ(RemoveQuotes("\"a b\""), "a b");
  EXPECT_EQ(RemoveQuotes("'a'"), "a");
  EXPECT_EQ(RemoveQuotes("\"a'"), "\"a'");
  EXPECT_EQ(RemoveQuotes("\""), "\"");
  EXPECT_EQ(RemoveQuotes("\"\""), "");

  EXPECT_EQ(PosAnyChar("abc;d", MakeCharSet(";,")), 4u);
  EXPECT_EQ(PosAnyChar("abc", MakeCharSet(";")), 0u);
  EXPECT_EQ(PosAnyChar("a\xFF"s, MakeCharSet("\xFF")), 2u);

  EXPECT_STREQ(EncodeTypeNames[eCurrent], "");
  EXPECT_STREQ(EncodeTypeNames[eQuotedPrintable], "quoted-printable");
  EXPECT_STREQ(EncodeTypeNames[eUUE], "uuencode");
  EXPECT_STREQ(EncodeTypeNames[eUnknown], "");
}

TEST(SmallFunctions, FileSizeIsSixtyFourBitAndZeroForNonFiles) {
  const kstest::TScratchDir scratch;
  const std::string dir = scratch.Path().string();
  const std::string file = dir + "/f.bin";
  kstest::WriteFile(file, "12345");
  EXPECT_EQ(GetFileSize(file), 5);
  ASSERT_EQ(::truncate(file.c_str(), int64_t{5} << 30), 0);  // sparse 5 GiB
  EXPECT_EQ(GetFileSize(file), int64_t{5} << 30);
  EXPECT_EQ(GetFileSize(dir), 0);
  EXPECT_EQ(GetFileSize(dir + "/missing"), 0);
}

}  // namespace
