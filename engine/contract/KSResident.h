// The resident engine's protocol as its clients meet it: the channel's name and greeting, the request
// lock, the message numbers and the shared block. The quick-start program, a client, needs this alone.
#pragma once

#include <cstddef>
#include <cstdint>

// The engine's channel is named after its window class; the greeting is its window title.
inline constexpr const char* ResidentWindowClass = "varnotool_VarnoKestrane_Engine";
inline constexpr const char* ResidentWindowTitle = "varnotool VarnoKestrane Engine";
inline constexpr const char* ResidentSharedMemName = "varnotool_VarnoKestrane_SharedMem";
inline constexpr const char* ResidentMutexName = "varnotool_VarnoKestrane_Mutex";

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
