// Resident mode as its clients meet it: the names, the message numbers and the shared block, plus the
// two rules of the engine's loop that do not need the loop (the idle test and one request).
// The quick-start program includes this header for the names and links no engine code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "KSException.h"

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

// Timer 1: more than the idle limit since the last request, the difference taken absolutely (a clock set
// back counts as well) and compared in whole milliseconds. A time that is no number counts as expired.
KS_EXPORT bool ResidentIdleExpired(double Now, double LastRequest, uint32_t IdleMinutes) noexcept;

// One request: -1 while anyone holds the request lock (the count and time unchanged); otherwise Check's
// answer for Payload, or for the block's command line when Payload is null, then the count and time of
// the block are updated.
KS_EXPORT int32_t HandleResidentRequest(TResidentBlock& Block, const std::string* Payload,
                                        const std::function<int32_t(const std::string&)>& Check);
