/*
 * Fills buffers from getrandom without ever blocking. Whatever part the system cannot fill is
 * written by StandIn, which seeds a 64-bit state from the monotonic clock, the pid, a stack
 * address and a per-call counter, then advances it by a fixed step and scrambles each step with
 * Mixed's xor-shift and multiply rounds.
 */
#include "KSRandom.h"

#include <sys/random.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>

namespace ksrtl {
namespace {

uint64_t Mixed(uint64_t x) noexcept {
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

void StandIn(unsigned char* buffer, std::size_t size) noexcept {
  // Atomic, so two calls at the same instant on different threads still start from different
  // seeds.
  static std::atomic<uint64_t> calls{0};
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  uint64_t state = static_cast<uint64_t>(now.tv_nsec) ^ (static_cast<uint64_t>(::getpid()) << 24) ^
                   static_cast<uint64_t>(now.tv_sec) << 40 ^ reinterpret_cast<uintptr_t>(&now) ^
                   calls.fetch_add(1) * 0x9E3779B97F4A7C15ull;
  while (size > 0) {
    state += 0x9E3779B97F4A7C15ull;
    const uint64_t bits = Mixed(state);
    // Each step yields 8 bytes, and the last one copies only what is left: a request for 13 bytes
    // takes 8, then 5.
    const std::size_t n = size < sizeof bits ? size : sizeof bits;
    std::memcpy(buffer, &bits, n);
    buffer += n;
    size -= n;
  }
}

}  // namespace

void RandomBytes(void* buffer, std::size_t size) noexcept {
  auto* out = static_cast<unsigned char*>(buffer);
  while (size > 0) {
    const ssize_t n = ::getrandom(out, size, GRND_NONBLOCK);
    if (n < 0 && errno == EINTR) continue;
    // A result of 0, or any error but EINTR, stops the loop without a retry, and StandIn fills the
    // rest.
    if (n <= 0) break;
    out += n;
    size -= static_cast<std::size_t>(n);
  }
  if (size > 0) StandIn(out, size);
}

uint64_t RandomNumber() noexcept {
  uint64_t value = 0;
  RandomBytes(&value, sizeof value);
  return value;
}

}  // namespace ksrtl
