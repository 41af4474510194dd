/*
 * Keeps the program's clock and converts between Unix seconds and TDateTime, a day count offset by
 * UnixDateDelta whose fraction is the time of day. The current time comes from SetFixedTime first,
 * then from the environment, then from the system. Conversions pass through the local zone with
 * localtime_r and mktime, and fall back to plain day arithmetic when those fail.
 */
#include "KSClock.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <optional>

namespace ksrtl {
namespace {

// SetFixedTime stores the seconds before raising the flag. With these sequentially consistent
// atomics, a reader that sees the flag also sees the seconds.
std::atomic<bool> HasFixed{false};
std::atomic<int64_t> FixedSeconds{0};

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) noexcept {
  // Moves January and February to the end of the previous year, so a leap day falls last. For
  // 1970-01-01: y is 1969, era 4, yoe 369, doy 306, doe 135080, and 4 × 146097 + 135080 − 719468
  // gives 0.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int32_t& year, int32_t& month, int32_t& day) noexcept {
  // Inverse of DaysFromCivil. Day 0 becomes 719468: era 4, doe 135080, yoe 369, doy 306, mp 10,
  // giving day 1, month 1 and year 369 + 1600 + 1.
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  // The three divisions remove the era's leap days, so dividing by 365 yields a year of era from 0
  // to 399, even on the era's last day 146096.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  day = static_cast<int32_t>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int32_t>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int32_t>(yoe + era * 400 + (month <= 2));
}

bool IsLeapYear(int32_t year) noexcept { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int32_t DaysInMonth(int32_t year, int32_t month) noexcept {
  static const int32_t days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : days[month - 1];
}

void EnsureTimeZone() noexcept {
  // The static runs tzset once, with thread-safe initialization, because localtime_r need not read
  // TZ itself. A later change of TZ is not picked up.
  static const bool done = (tzset(), true);
  (void)done;
}

bool ReadDigits(std::string_view text, std::size_t& pos, std::size_t count, int32_t& value) noexcept {
  if (pos + count > text.size()) return false;
  value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const char c = text[pos + i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  pos += count;
  return true;
}

bool Expect(std::string_view text, std::size_t& pos, char c) noexcept {
  if (pos >= text.size() || text[pos] != c) return false;
  ++pos;
  return true;
}

// KS_NOW as seconds since 1970; read once.
std::optional<int64_t> EnvironmentTime() noexcept {
  // Evaluated once, so a later change of the variable is ignored. "@" takes signed decimal seconds
  // ("@-60" gives -60) and refuses an empty number, trailing text or overflow. Anything else must
  // parse as a local date and time.
  static const std::optional<int64_t> value = []() -> std::optional<int64_t> {
    const char* text = std::getenv(FixedTimeVariable);
    if (!text || !*text) return std::nullopt;
    if (text[0] == '@') {
      char* end = nullptr;
      errno = 0;
      const long long seconds = std::strtoll(text + 1, &end, 10);
      if (end == text + 1 || *end != '\0' || errno != 0) return std::nullopt;
      return static_cast<int64_t>(seconds);
    }
    TDateTime local = 0;
    if (!TryParseDateTime(text, local)) return std::nullopt;
    return DateTimeToUnix(local);
  }();
  return value;
}

// Writes value as width digits with leading zeros; the buffer allows a width of at most 4. Higher
// digits are dropped, so 12345 at width 4 gives 2345.
void AppendDigits(std::string& out, int32_t value, int32_t width) {
  char digits[4];
  for (int32_t k = width - 1; k >= 0; --k, value /= 10) digits[k] = static_cast<char>('0' + value % 10);
  out.append(digits, static_cast<std::size_t>(width));
}

}  // namespace

void SetFixedTime(int64_t unixSeconds) noexcept {
  FixedSeconds.store(unixSeconds);
  HasFixed.store(true);
}

void ClearFixedTime() noexcept { HasFixed.store(false); }

int64_t NowUnix() noexcept {
  if (HasFixed.load()) return FixedSeconds.load();
  if (const auto env = EnvironmentTime()) return *env;
  return static_cast<int64_t>(std::time(nullptr));
}

void SleepMilliseconds(int32_t milliseconds) noexcept {
  if (milliseconds <= 0) return;
  // 1500 ms becomes 1 s and 500000000 ns. nanosleep writes the remainder into left, so an
  // interrupted sleep resumes with what is left.
  timespec left{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000L};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

std::chrono::steady_clock::time_point SteadyNow() noexcept { return std::chrono::steady_clock::now(); }

void SleepUntil(std::chrono::steady_clock::time_point deadline) noexcept {
  for (auto now = SteadyNow(); now < deadline; now = SteadyNow()) {
    // Rounds up, so a remainder under a millisecond still sleeps 1 ms instead of returning at once
    // and spinning. Each sleep is capped at INT32_MAX ms, and the loop covers the rest.
    const int64_t left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
    SleepMilliseconds(static_cast<int32_t>(std::min<int64_t>(left, INT32_MAX)));
  }
}

TDateTime Now() noexcept {
  if (HasFixed.load()) return UnixToDateTime(FixedSeconds.load());
  if (const auto env = EnvironmentTime()) return UnixToDateTime(*env);
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return UnixToDateTime(ts.tv_sec, static_cast<int32_t>(ts.tv_nsec / 1000000));
}

TDateTime Date() noexcept { return std::floor(Now()); }

TDateTime UnixToDateTime(int64_t unixSeconds, int32_t milliseconds) noexcept {
  EnsureTimeZone();
  const time_t t = static_cast<time_t>(unixSeconds);
  tm local{};
  int64_t days;
  int64_t secondOfDay;
  if (localtime_r(&t, &local)) {
    days = DaysFromCivil(int64_t(local.tm_year) + 1900, local.tm_mon + 1, local.tm_mday);
    secondOfDay = local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
  } else {
    // Without a local time the seconds are split as UTC with floored division: -1 gives days -1
    // and second 86399.
    days = unixSeconds >= 0 ? unixSeconds / 86400 : -((-unixSeconds + 86399) / 86400);
    secondOfDay = unixSeconds - days * 86400;
  }
  return static_cast<double>(days + UnixDateDelta) +
         static_cast<double>(secondOfDay * 1000 + milliseconds) / MSecsPerDay;
}

int64_t DateTimeToUnix(TDateTime value) noexcept {
  EnsureTimeZone();
  const TDateTimeParts p = DecodeDateTime(value);
  tm local{};
  local.tm_year = p.Year - 1900;
  local.tm_mon = p.Month - 1;
  local.tm_mday = p.Day;
  local.tm_hour = p.Hour;
  local.tm_min = p.Minute;
  local.tm_sec = p.Second + (p.MSec >= 500 ? 1 : 0);
  local.tm_isdst = -1;
  local.tm_wday = -1;  // mktime sets it on success; -1 is also a valid result
  const time_t t = mktime(&local);
  // When mktime failed, the date is counted as UTC with DaysFromCivil, rounding the milliseconds
  // the same way.
  if (local.tm_wday >= 0) return static_cast<int64_t>(t);
  return DaysFromCivil(p.Year, p.Month, p.Day) * 86400 + p.Hour * 3600 + p.Minute * 60 + p.Second +
         (p.MSec >= 500 ? 1 : 0);
}

bool TryEncodeDate(int32_t year, int32_t month, int32_t day, TDateTime& value) noexcept {
  // Years 1 to 9999 only. The month is checked before DaysInMonth indexes its table, by the order
  // of these conditions.
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) return false;
  value = static_cast<double>(DaysFromCivil(year, month, day) + UnixDateDelta);
  return true;
}

bool TryEncodeTime(int32_t hour, int32_t minute, int32_t second, int32_t msec, TDateTime& value) noexcept {
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || msec < 0 || msec > 999)
    return false;
  // Gives the time of day as a fraction of MSecsPerDay: 12:00:00.000 is 43200000 ms, half a day.
  value = static_cast<double>(((hour * 60 + minute) * 60 + second) * 1000 + msec) / MSecsPerDay;
  return true;
}

TDateTime EncodeDate(int32_t year, int32_t month, int32_t day) {
  TDateTime value = 0;
  if (!TryEncodeDate(year, month, day, value)) throw EConvertError("Invalid argument to date encode");
  return value;
}

TDateTime EncodeTime(int32_t hour, int32_t minute, int32_t second, int32_t msec) {
  TDateTime value = 0;
  if (!TryEncodeTime(hour, minute, second, msec, value)) throw EConvertError("Invalid argument to time encode");
  return value;
}

TDateTimeParts DecodeDateTime(TDateTime value) noexcept {
  TDateTimeParts p;
  // Beyond year 9999 or not a number: the parts of day 0.
  if (!(std::fabs(value) < 3.0e6)) return p;
  // Rounds to the nearest millisecond. A negative remainder borrows a day, so -0.25 yields the
  // previous day at 18:00 rather than a negative time.
  const int64_t total = std::llround(value * MSecsPerDay);
  int64_t days = total / MSecsPerDay;
  int64_t ms = total % MSecsPerDay;
  if (ms < 0) {
    ms += MSecsPerDay;
    --days;
  }
  CivilFromDays(days - UnixDateDelta, p.Year, p.Month, p.Day);
  p.Hour = static_cast<int32_t>(ms / 3600000);
  p.Minute = static_cast<int32_t>(ms / 60000 % 60);
  p.Second = static_cast<int32_t>(ms / 1000 % 60);
  p.MSec = static_cast<int32_t>(ms % 1000);
  return p;
}

// Tokens match in either letter case, and the longer one is tried first. "mm" means minutes only
// when the last token was "hh", and literal text between does not reset that: "hh:mm" gives
// minutes, "dd.mm" the month.
std::string FormatDateTime(std::string_view format, TDateTime value) {
  const TDateTimeParts p = DecodeDateTime(value);
  std::string out;
  bool afterHour = false;
  auto at = [&](std::size_t i, std::string_view token) {
    if (i + token.size() > format.size()) return false;
    for (std::size_t k = 0; k < token.size(); ++k)
      if ((format[i + k] | 0x20) != token[k]) return false;
    return true;
  };
  for (std::size_t i = 0; i < format.size();) {
    int32_t number = 0, width = 2;
    std::size_t length = 2;
    bool hour = false;
    if (at(i, "yyyy")) {
      number = p.Year;
      width = length = 4;
    } else if (at(i, "yy")) {
      number = p.Year % 100;
    } else if (at(i, "mm")) {
      number = afterHour ? p.Minute : p.Month;
    } else if (at(i, "dd")) {
      number = p.Day;
    } else if (at(i, "hh")) {
      number = p.Hour;
      hour = true;
    } else if (at(i, "nn")) {
      number = p.Minute;
    } else if (at(i, "ss")) {
      number = p.Second;
    } else if (at(i, "zzz")) {
      number = p.MSec;
      width = length = 3;
    } else {
      out += format[i++];
      continue;
    }
    AppendDigits(out, number, width);
    i += length;
    afterHour = hour;
  }
  return out;
}

std::string FormatDate(TDateTime value) { return FormatDateTime("yyyy-mm-dd", value); }

std::string FormatTime(TDateTime value) { return FormatDateTime("hh:nn:ss", value); }

// Accepts "yyyy-mm-dd" alone, or followed by a space or 'T' and "hh:mm" with an optional ":ss".
// The fields must also encode, so a 30th of February fails.
bool TryParseDateTime(std::string_view text, TDateTime& value) noexcept {
  std::size_t pos = 0;
  int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (!ReadDigits(text, pos, 4, year) || !Expect(text, pos, '-') || !ReadDigits(text, pos, 2, month) ||
      !Expect(text, pos, '-') || !ReadDigits(text, pos, 2, day))
    return false;
  if (pos < text.size()) {
    if (text[pos] != ' ' && text[pos] != 'T') return false;
    ++pos;
    if (!ReadDigits(text, pos, 2, hour) || !Expect(text, pos, ':') || !ReadDigits(text, pos, 2, minute)) return false;
    if (pos < text.size() && (!Expect(text, pos, ':') || !ReadDigits(text, pos, 2, second))) return false;
    if (pos != text.size()) return false;
  }
  TDateTime date = 0, time = 0;
  if (!TryEncodeDate(year, month, day, date) || !TryEncodeTime(hour, minute, second, 0, time)) return false;
  value = date + time;
  return true;
}

}  // namespace ksrtl
