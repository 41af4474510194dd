// Calls into engine objects by table position, as a plug-in library built elsewhere against KSIntf.h
// alone would: the object is the first argument, as for any member call under the Itanium ABI.
#pragma once

#include <cstdint>

namespace slotcall {

template <class R, class... A>
R Call(void* object, int slot, A... args) {
  using TFunction = R (*)(void*, A...);
  void** table = *static_cast<void***>(object);
  return reinterpret_cast<TFunction>(table[slot])(object, args...);
}

constexpr int SlotRelease = 2;

inline void ReleaseRef(void* object) {
  if (object) Call<int32_t>(object, SlotRelease);
}

}  // namespace slotcall
