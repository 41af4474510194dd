// Address texts on any bytes: the bare address is a piece of the text, and a list joined by
// MakeAddressList splits back into the same entries.
#include <cstddef>
#include <cstdint>
#include <string>

#include "KSText.h"
#include "MailRead.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string s(reinterpret_cast<const char*>(data), size);
  const std::string address = HeaderEmailToAddress(s);
  if (!address.empty() && s.find(address) == std::string::npos) __builtin_trap();

  ksrtl::TStringList entries;
  ExtractAddressList(s, entries);
  ksrtl::TStringList kept;
  for (const std::string& entry : entries) {
    if (ksrtl::Trim(entry) != entry) __builtin_trap();
    if (!entry.empty()) kept.Add(entry);
  }
  ksrtl::TStringList back;
  ExtractAddressList(MakeAddressList(entries), back);
  if (back.GetCount() != kept.GetCount()) __builtin_trap();
  for (int32_t i = 0; i < kept.GetCount(); ++i) {
    if (back.GetStrings(i) != kept.GetStrings(i)) __builtin_trap();
  }
  return 0;
}
