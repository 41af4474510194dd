#include <gtest/gtest.h>

#include "KSGuiText.h"

namespace {

TEST(KSGuiText, EveryByteComesBackAsItself) {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  const QString text = ksgui::AnsiToQString(all);
  ASSERT_EQ(text.size(), 256);
  EXPECT_EQ(ksgui::QStringToAnsi(text), all);
}

TEST(KSGuiText, CodePageCharacters) {
  struct TCase {
    unsigned char Byte;
    char16_t Unit;
  };
  const TCase cases[] = {{0x41, u'A'},   {0x80, 0x20AC}, {0x81, 0x0081}, {0x8D, 0x008D}, {0x8F, 0x008F},
                         {0x90, 0x0090}, {0x9D, 0x009D}, {0x9F, 0x0178}, {0xE4, 0x00E4}, {0x00, 0x0000}};
  for (const TCase& c : cases) {
    const std::string byte(1, static_cast<char>(c.Byte));
    const QString text = ksgui::AnsiToQString(byte);
    ASSERT_EQ(text.size(), 1);
    EXPECT_EQ(text.at(0).unicode(), c.Unit) << int(c.Byte);
    EXPECT_EQ(ksgui::QStringToAnsi(QString(QChar(c.Unit))), byte) << int(c.Byte);
  }
}

TEST(KSGuiText, CharactersOutsideTheCodePageBecomeQuestionMarks) {
  // U+0080 is a C1 control that Windows-1252 has no byte for (0x80 is the euro sign).
  EXPECT_EQ(ksgui::QStringToAnsi(QString::fromUtf16(u"a\u0080b\u4e2dc")), "a?b?c");
  EXPECT_EQ(ksgui::QStringToAnsi(QString::fromUtf16(u"x\U0001F600y")), "x?y");
}

TEST(KSGuiText, MessagesReadAsUtf8WhenTheyAreUtf8) {
  EXPECT_EQ(ksgui::MessageToQString("Datei w\xc3\xbcrde"), QString::fromUtf16(u"Datei w\u00fcrde"));
  // A quoted name in Windows-1252 is no valid UTF-8: the whole text is read as Windows-1252.
  EXPECT_EQ(ksgui::MessageToQString("Datei \xe4.txt"), QString::fromUtf16(u"Datei \u00e4.txt"));
}

}  // namespace
