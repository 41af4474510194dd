// The pattern matcher on any text and mask: it ends, agrees with its case-folded and reversed forms, and
// stays linear (the text is blown up so that a matcher that backtracks runs into the time limit).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "KSText.h"
#include "Utils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // The first 0 byte separates mask from text; without one the input is both.
  const std::size_t cut = input.find('\0');
  const std::string_view mask = input.substr(0, cut);
  const std::string_view text = cut == std::string_view::npos ? input : input.substr(cut + 1);

  const bool plain = MatchStr(text, mask);
  if (MatchStr(text, "*") != true) __builtin_trap();
  if (MatchStr(text, "") != text.empty()) __builtin_trap();
  if (plain && mask.find('*') == std::string_view::npos && mask.size() != text.size()) __builtin_trap();
  if (MatchText(text, mask) != MatchStr(ksrtl::AnsiLowerCase(text), ksrtl::AnsiLowerCase(mask))) __builtin_trap();
  const std::string rtext(text.rbegin(), text.rend());
  const std::string rmask(mask.rbegin(), mask.rend());
  if (MatchTextInvert(text, mask) != MatchText(rtext, rmask)) __builtin_trap();

  if (!text.empty()) {
    std::string big(text);
    while (big.size() < 16384) big += big;
    const std::string bigMask = std::string(mask) + std::string(mask);
    MatchStr(big, bigMask);
  }
  return 0;
}
