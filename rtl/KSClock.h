// The one clock of the system, which tests can stop at a chosen time, and locale-free date helpers.
// Dates and times are local, as day numbers: days since 1899-12-30, the time of day as the fraction.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "KSException.h"

namespace ksrtl {

using TDateTime = double;

constexpr int32_t MSecsPerDay = 86400000;
// The day number of 1970-01-01.
constexpr int32_t UnixDateDelta = 25569;

// In-process: the clock stands at unixSeconds until ClearFixedTime.
KS_EXPORT void SetFixedTime(int64_t unixSeconds) noexcept;
// Back to the process's own clock: the time the environment fixes (below), else the system clock.
KS_EXPORT void ClearFixedTime() noexcept;
// The environment variable KS_NOW, read once at the first use of the clock, fixes the time of a whole
// program: "yyyy-mm-dd hh:mm:ss" (or "yyyy-mm-dd hh:mm", "yyyy-mm-dd") in local time, or "@" and seconds
// since 1970 in UTC. A value in neither form is ignored.
inline constexpr const char* FixedTimeVariable = "KS_NOW";

KS_EXPORT int64_t NowUnix() noexcept;
// Waits on the system's clock (never the fixed one); a signal does not cut the wait short.
KS_EXPORT void SleepMilliseconds(int32_t milliseconds) noexcept;
// The system's steady clock, for deadlines and ticks: it never goes back, and the fixed time does not stop it.
KS_EXPORT std::chrono::steady_clock::time_point SteadyNow() noexcept;
// Waits until SteadyNow() has reached deadline (at most a millisecond later); a signal does not cut it short.
KS_EXPORT void SleepUntil(std::chrono::steady_clock::time_point deadline) noexcept;
KS_EXPORT TDateTime Now() noexcept;
KS_EXPORT TDateTime Date() noexcept;  // today, 0:00

// Local time conversions; DateTimeToUnix rounds to the second.
KS_EXPORT TDateTime UnixToDateTime(int64_t unixSeconds, int32_t milliseconds = 0) noexcept;
KS_EXPORT int64_t DateTimeToUnix(TDateTime value) noexcept;

KS_EXPORT bool TryEncodeDate(int32_t year, int32_t month, int32_t day, TDateTime& value) noexcept;
KS_EXPORT bool TryEncodeTime(int32_t hour, int32_t minute, int32_t second, int32_t msec, TDateTime& value) noexcept;
// Raise EConvertError for a date or time that does not exist.
KS_EXPORT TDateTime EncodeDate(int32_t year, int32_t month, int32_t day);
KS_EXPORT TDateTime EncodeTime(int32_t hour, int32_t minute, int32_t second, int32_t msec);

struct TDateTimeParts {
  int32_t Year = 1899, Month = 12, Day = 30;
  int32_t Hour = 0, Minute = 0, Second = 0, MSec = 0;
};
// Rounded to the millisecond.
KS_EXPORT TDateTimeParts DecodeDateTime(TDateTime value) noexcept;

// Tokens yyyy, yy, mm, dd, hh, nn, ss, zzz (any letter case); "mm" straight after an "hh" token stands for
// minutes. Everything else is copied. "yyyy-mm-dd hh:mm:ss" gives 2024-05-17 08:30:00.
KS_EXPORT std::string FormatDateTime(std::string_view format, TDateTime value);
KS_EXPORT std::string FormatDate(TDateTime value);  // yyyy-mm-dd
KS_EXPORT std::string FormatTime(TDateTime value);  // hh:mm:ss

// "yyyy-mm-dd", optionally followed by a blank or "T" and "hh:mm" or "hh:mm:ss".
KS_EXPORT bool TryParseDateTime(std::string_view text, TDateTime& value) noexcept;

}  // namespace ksrtl
