// Encoded words on any bytes: decoding ends and never grows the text beyond its words, an encoded word
// never holds a line end, and a text that needs encoding comes back from its word unchanged. Every
// reading for judging names starts with the decoded bytes, and each of them saves to a name no longer
// than itself.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "MailRead.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string s(reinterpret_cast<const char*>(data), size);
  const std::string decoded = DecodeHeader(s);
  if (decoded.size() > s.size()) __builtin_trap();

  bool special = false;
  for (const unsigned char c : s) special |= c < 32 || c >= 128;
  const std::string word = EncodeHeader(s);
  if (!special && word != s) __builtin_trap();
  if (special) {
    if (word.find_first_of("\r\n") != std::string::npos) __builtin_trap();
    if (DecodeHeader(word) != s) __builtin_trap();
  }
  const std::vector<std::string> readings = DecodeHeaderReadings(s);
  if (readings.empty() || readings.front() != decoded) __builtin_trap();
  for (const std::string& reading : readings)
    for (const std::string& saved : SavedFileNames(reading))
      if (saved.size() > reading.size()) __builtin_trap();
  // What a decoded header becomes when it is set again.
  if (EncodeHeader(decoded).find_first_of("\r\n") != std::string::npos) __builtin_trap();
  return 0;
}
