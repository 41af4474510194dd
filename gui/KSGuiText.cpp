/*
 * Converts between single-byte text and QString, one UTF-16 unit per byte: bytes 0x80 to 0x9F go
 * through HighControls, and all others map to the unit of the same value. MessageToQString reads
 * bytes as UTF-8 and falls back to that mapping when they are not valid UTF-8.
 */
#include "KSGuiText.h"

#include <QStringDecoder>
#include <array>

namespace ksgui {

namespace {

// 0x80 to 0x9F; the unassigned bytes stand for the C1 control of the same number.
constexpr std::array<char16_t, 32> HighControls = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                                   0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                                   0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                                   0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

char16_t ByteToUnit(unsigned char b) {
  if (b >= 0x80 && b < 0xA0) return HighControls[b - 0x80];
  return b;
}

int UnitToByte(char16_t u) {
  // Units below 0x80 and from 0xA0 to 0xFF come back as the same byte; others are searched in the
  // table, and one not found gives -1, written as '?'.
  if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) return u;
  for (size_t i = 0; i < HighControls.size(); ++i)
    if (HighControls[i] == u) return static_cast<int>(0x80 + i);
  return -1;
}

}  // namespace

QString AnsiToQString(std::string_view bytes) {
  // One unit per byte, so the string is sized once and filled in place.
  QString result(static_cast<qsizetype>(bytes.size()), Qt::Uninitialized);
  QChar* out = result.data();
  for (const char c : bytes) *out++ = QChar(ByteToUnit(static_cast<unsigned char>(c)));
  return result;
}

std::string QStringToAnsi(const QString& text) {
  std::string result;
  result.reserve(static_cast<size_t>(text.size()));
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text.at(i);
    // A surrogate pair becomes a single '?': its high half is not in the table, and its low half
    // is skipped.
    if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) ++i;
    const int b = UnitToByte(c.unicode());
    result.push_back(b < 0 ? '?' : static_cast<char>(b));
  }
  return result;
}

QString MessageToQString(std::string_view bytes) {
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = utf8(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
  if (utf8.hasError()) return AnsiToQString(bytes);
  return text;
}

}  // namespace ksgui
