// Random bits from the system, for what nobody outside may guess (hash keys, boundaries, file names).
// Never blocks and never fails: where the system has none to give (early in a boot), bits mixed from the
// clock, the process and the stack stand in, which still differ from one call to the next.
#pragma once

#include <cstddef>
#include <cstdint>

#include "KSException.h"

namespace ksrtl {

KS_EXPORT void RandomBytes(void* buffer, std::size_t size) noexcept;
KS_EXPORT uint64_t RandomNumber() noexcept;

}  // namespace ksrtl
