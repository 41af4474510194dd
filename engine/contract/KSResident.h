// The resident engine's protocol as its clients meet it: the channel's name and greeting, the request
// lock, the message numbers and the shared block. The quick-start program, a client, needs this alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The engine's channel is named after its window class; the greeting is its window title.
inline constexpr const char* ResidentWindowClass = "varnotool_VarnoKestrane_Engine";
inline constexpr const char* ResidentWindowTitle = "varnotool VarnoKestrane Engine";
inline constexpr const char* ResidentSharedMemName = "varnotool_VarnoKestrane_SharedMem";
inline constexpr const char* ResidentMutexName = "varnotool_VarnoKestrane_Mutex";

// An engine serves the product folder it was started from: its checks read that folder's configuration
// and write its logs. So each of its named objects carries the folder in its name, as "<name>-<key>", the
// key the 64-bit FNV-1a hash of the folder's path (as the program file's folder, with its trailing '/')
// in 16 hexadecimal digits: a client meets only the engine of its own folder, and two folders of one user
// each keep their own. The path itself would not fit a socket's address.
inline std::string ResidentObjectName(std::string_view Name, std::string_view ProductDir) {
  uint64_t hash = 14695981039346656037ull;
  for (const char c : ProductDir) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  std::string key(16, '0');
  for (std::size_t i = key.size(); i-- > 0; hash >>= 4) key[i] = "0123456789abcdef"[hash & 15];
  return std::string(Name) + "-" + key;
}

// The three objects of the engine of one product folder.
struct TResidentNames {
  explicit TResidentNames(std::string_view ProductDir)
      : Channel(ResidentObjectName(ResidentWindowClass, ProductDir)),
        SharedMem(ResidentObjectName(ResidentSharedMemName, ProductDir)),
        Mutex(ResidentObjectName(ResidentMutexName, ProductDir)) {}
  std::string Channel;
  std::string SharedMem;
  std::string Mutex;
};

// Message numbers as the window knew them.
inline constexpr uint32_t WmClose = 0x0010;
inline constexpr uint32_t WmResidentRequest = 0x0401;  // WM_USER+1
inline constexpr uint32_t ResidentIdleMinutes = 2;
// How long the engine waits for a connected client's message.
inline constexpr int64_t ResidentReceiveTimeoutMs = 5000;

// The shared block, 1048 bytes, little-endian, laid out as clients of every build read it.
struct TResidentBlock {
  uint32_t ProcessId;
  uint32_t IdleMinutes;
  double LastRequest;  // days since 1899-12-30, local time
  uint32_t RequestCount;
  char CommandLine[1025];  // zero-terminated, at most 1024 characters
  char Unused[3];
};
static_assert(offsetof(TResidentBlock, ProcessId) == 0);
static_assert(offsetof(TResidentBlock, IdleMinutes) == 4);
static_assert(offsetof(TResidentBlock, LastRequest) == 8);
static_assert(offsetof(TResidentBlock, RequestCount) == 16);
static_assert(offsetof(TResidentBlock, CommandLine) == 20);
static_assert(offsetof(TResidentBlock, Unused) == 1045);
static_assert(sizeof(TResidentBlock) == 1048);
static_assert(sizeof(double) == 8 && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the block is little-endian");
