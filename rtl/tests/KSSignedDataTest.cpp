/*
 * Tests reading and replacing the content of DER-encoded signed-data fixtures. ReadSignedData
 * sorts bytes into content, no content, another type or unreadable; LooksLikeSignedData is a quick
 * check of the outer type; and ReplaceSignedContent returns, in its Content, a new encoding that
 * holds the given text.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "KSSignedData.h"
#include "KSTestSupport.h"

using namespace ksrtl;

namespace {

std::string Fixture(const char* name) {
  return kstest::ReadFile(std::filesystem::path(KS_TEST_DATA) / "signed" / name);
}

// What streamed.der carries: OpenSSL wrote it with indefinite lengths and its content in 4096-byte chunks.
std::string LongText() {
  std::string text = "Content-Type: text/plain\r\n\r\n";
  char line[64];
  for (int i = 0; i < 300; ++i) {
    std::snprintf(line, sizeof line, "line %04d of a long signed text\r\n", i);
    text += line;
  }
  return text;
}

const std::string Hello = "Content-Type: text/plain\r\n\r\nhello\r\n";

}  // namespace

TEST(KSSignedData, ReadsTheContentWhateverTheEncoding) {
  const struct {
    const char* File;
    TSignedDataOutcome Outcome;
    std::string Content;
  } cases[] = {
      {"signed.der", TSignedDataOutcome::Content, Hello},
      {"streamed.der", TSignedDataOutcome::Content, LongText()},
      {"detached.der", TSignedDataOutcome::NoContent, ""},
      {"enveloped.der", TSignedDataOutcome::OtherType, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.File);
    const std::string bytes = Fixture(c.File);
    const TSignedData read = ReadSignedData(bytes);
    EXPECT_EQ(read.Outcome, c.Outcome);
    EXPECT_EQ(read.Content, c.Content);
    // The quick check accepts detached signed-data too; only another content type fails it.
    EXPECT_EQ(LooksLikeSignedData(bytes), c.Outcome != TSignedDataOutcome::OtherType);
  }
}

TEST(KSSignedData, DamageIsUnreadable) {
  const std::string signedData = Fixture("signed.der");
  // An empty input, three unrelated bytes, two truncations and a sequence header with an
  // indefinite length and nothing after it must all be Unreadable, for reading and for replacing
  // alike.
  const std::string cases[] = {
      "",
      "MZ\x90",
      signedData.substr(0, signedData.size() / 2),
      signedData.substr(0, 40),
      std::string(1, '\x30') + "\x80",
  };
  for (const std::string& bytes : cases) {
    EXPECT_EQ(ReadSignedData(bytes).Outcome, TSignedDataOutcome::Unreadable) << bytes.size() << " bytes";
    EXPECT_EQ(ReplaceSignedContent(bytes, "x").Outcome, TSignedDataOutcome::Unreadable);
  }
  // A truncated signed-data still begins as one: a reader that skips what it does not know finds it.
  EXPECT_TRUE(LooksLikeSignedData(signedData.substr(0, 40)));
  EXPECT_FALSE(LooksLikeSignedData("MZ\x90"));
}

TEST(KSSignedData, ReplacedContentReadsBackInTheSameStructure) {
  for (const char* file : {"signed.der", "streamed.der"}) {
    SCOPED_TRACE(file);
    const std::string original = Fixture(file);
    // The empty content must round-trip as well.
    for (const std::string& content : {std::string("Content-Type: text/plain\r\n\r\nclean\r\n"), std::string()}) {
      const TSignedData replaced = ReplaceSignedContent(original, content);
      ASSERT_EQ(replaced.Outcome, TSignedDataOutcome::Content);
      // The replaced result carries the whole new encoding, so reading it back checks the
      // structure as well as the text.
      const TSignedData again = ReadSignedData(replaced.Content);
      EXPECT_EQ(again.Outcome, TSignedDataOutcome::Content);
      EXPECT_EQ(again.Content, content);
    }
  }
  // Without content or of another type, there is nothing to replace.
  EXPECT_EQ(ReplaceSignedContent(Fixture("detached.der"), "x").Outcome, TSignedDataOutcome::NoContent);
  EXPECT_EQ(ReplaceSignedContent(Fixture("enveloped.der"), "x").Outcome, TSignedDataOutcome::OtherType);
}
