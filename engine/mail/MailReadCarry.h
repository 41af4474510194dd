// A line joined from the pieces of input it crosses. Its block grows in place where the allocator can (a large
// block is remapped, not copied), so that a line of hundreds of megabytes is not held twice while it grows, as
// a string's growth holds it, and its pages are touched once.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string_view>
#include <utility>

class TLineCarry {
 public:
  TLineCarry() = default;
  TLineCarry(const TLineCarry&) = delete;
  TLineCarry& operator=(const TLineCarry&) = delete;
  ~TLineCarry() { std::free(FData); }

  void append(std::string_view s) {
    if (s.empty()) return;
    if (s.size() > FCapacity - FSize) Grow(s.size());
    std::memcpy(FData + FSize, s.data(), s.size());
    FSize += s.size();
  }
  void append(const char* p, std::size_t n) { append(std::string_view(p, n)); }
  void clear() noexcept { FSize = 0; }
  // Empty, and its block let go.
  void release() noexcept {
    std::free(FData);
    FData = nullptr;
    FSize = FCapacity = 0;
  }
  void swap(TLineCarry& other) noexcept {
    std::swap(FData, other.FData);
    std::swap(FSize, other.FSize);
    std::swap(FCapacity, other.FCapacity);
  }
  bool empty() const noexcept { return FSize == 0; }
  const char* data() const noexcept { return FData; }
  std::size_t size() const noexcept { return FSize; }
  std::string_view view() const noexcept { return {FData, FSize}; }

 private:
  void Grow(std::size_t more) {
    if (more > SIZE_MAX / 2 - FSize) throw std::length_error("A line is too long.");
    const std::size_t capacity = std::max({FSize + more, FCapacity + FCapacity / 2, std::size_t{256}});
    void* block = std::realloc(FData, capacity);
    if (!block) throw std::bad_alloc();
    FData = static_cast<char*>(block);
    FCapacity = capacity;
  }

  char* FData = nullptr;
  std::size_t FSize = 0;
  std::size_t FCapacity = 0;
};
