/*
 * Converts between text and seconds since 1970 in UTC, for the API's ISO times, HTTP dates and the
 * minute text shown to readers, and reads max-age from a Cache-Control value. The parsers walk the
 * text with one position that digits() and expect() move forward, and give nullopt at the first
 * mismatch. Calendar arithmetic is done here by a pair of inverse functions, so neither the
 * machine's time zone nor its locale has a say.
 */
#include "nws/times.h"

#include <array>
#include <cctype>
#include <cstdio>

namespace skyrelay::nws {

namespace {

constexpr std::array<const char*, 12> month_names = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// Begins with Thursday because day 0, 1970-01-01, was one; the weekday from utc_time is an index
// into it.
constexpr std::array<const char*, 7> day_names = {"Thu", "Fri", "Sat", "Sun", "Mon", "Tue", "Wed"};

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
Seconds days_from_civil(Seconds y, Seconds m, Seconds d) {
  // Years are counted from March, so January and February belong to the year before and a leap day
  // comes last, where it shifts no other month.
  y -= m <= 2;
  const Seconds era = (y >= 0 ? y : y - 399) / 400;
  const Seconds yoe = y - era * 400;
  // Days since 1 March. For 8 October the month index is 7: (153 * 7 + 2) / 5 is 214, and 8 - 1
  // more makes 221.
  const Seconds doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const Seconds doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 400 Gregorian years have 146097 days, and 719468 is what the sum gives for 1970-01-01 itself.
  // 2024-10-08 comes to 5 * 146097 + 8987 - 719468 = 20004.
  return era * 146097 + doe - 719468;
}

struct Civil {
  Seconds year, month, day;
};

// Undoes days_from_civil step by step. Day 20004 gives era 5, year 24 of it and day 221 of a year
// from March, which is 2024-10-08.
Civil civil_from_days(Seconds z) {
  z += 719468;
  const Seconds era = (z >= 0 ? z : z - 146096) / 146097;
  const Seconds doe = z - era * 146097;
  // Takes out the leap days before dividing, so the last day of a leap year does not spill into
  // the next year.
  const Seconds yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const Seconds doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const Seconds mp = (5 * doy + 2) / 153;
  const Seconds d = doy - (153 * mp + 2) / 5 + 1;
  const Seconds m = mp + (mp < 10 ? 3 : -9);
  return {yoe + era * 400 + (m <= 2), m, d};
}

// A moment as its civil date, its seconds into that day and its weekday
// (0 for Thursday, as 1970-01-01 was), days before 1970 counted down whole.
struct UtcTime {
  Civil date;
  Seconds in_day;
  Seconds weekday;
};

UtcTime utc_time(Seconds when) {
  // Rounds down for negative times too, since plain division rounds toward zero. One second before
  // 1970 is day -1 at second 86399, a Wednesday.
  const Seconds days = when >= 0 ? when / 86400 : (when - 86399) / 86400;
  return {civil_from_days(days), when - days * 86400, ((days % 7) + 7) % 7};
}

// Reads exactly `count` digits at `at`, moving past them.
std::optional<Seconds> digits(std::string_view text, std::size_t& at, std::size_t count) {
  // The position moves only on success, and a text that is too short is refused before any
  // character is read.
  if (at + count > text.size()) return std::nullopt;
  Seconds value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const char c = text[at + i];
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  at += count;
  return value;
}

bool expect(std::string_view text, std::size_t& at, char c) {
  if (at >= text.size() || text[at] != c) return false;
  ++at;
  return true;
}

bool valid_date_and_time(Seconds y, Seconds mo, Seconds d, Seconds h, Seconds mi, Seconds s) {
  // The hour, minute and second need no lower bound, as digits() cannot give a negative. Second 60
  // admits a leap second, which counts as the first second of the next minute.
  return y >= 1970 && y <= 9999 && mo >= 1 && mo <= 12 && d >= 1 && d <= 31 && h <= 23 && mi <= 59 && s <= 60;
}

}  // namespace

// The zone is required: a time with neither Z nor an offset is refused, as its moment would be
// unknown. Text left over after the zone is refused too.
std::optional<Seconds> parse_iso_time(std::string_view text) {
  std::size_t at = 0;
  const auto y = digits(text, at, 4);
  if (!y || !expect(text, at, '-')) return std::nullopt;
  const auto mo = digits(text, at, 2);
  if (!mo || !expect(text, at, '-')) return std::nullopt;
  const auto d = digits(text, at, 2);
  if (!d || !expect(text, at, 'T')) return std::nullopt;
  const auto h = digits(text, at, 2);
  if (!h || !expect(text, at, ':')) return std::nullopt;
  const auto mi = digits(text, at, 2);
  if (!mi || !expect(text, at, ':')) return std::nullopt;
  const auto s = digits(text, at, 2);
  if (!s || !valid_date_and_time(*y, *mo, *d, *h, *mi, *s)) return std::nullopt;
  if (at < text.size() && text[at] == '.') {  // fractions of a second, ignored
    ++at;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) ++at;
  }
  Seconds offset = 0;
  if (at < text.size() && text[at] == 'Z') {
    ++at;
  } else if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    const int sign = text[at] == '-' ? -1 : 1;
    ++at;
    const auto oh = digits(text, at, 2);
    if (!oh || !expect(text, at, ':')) return std::nullopt;
    const auto om = digits(text, at, 2);
    if (!om || *oh > 23 || *om > 59) return std::nullopt;
    // Local time is ahead of UTC by the offset, so it is subtracted at the end: 17:00:00-05:00 has
    // offset -18000 and gives 22:00 UTC.
    offset = sign * (*oh * 3600 + *om * 60);
  } else {
    return std::nullopt;
  }
  if (at != text.size()) return std::nullopt;
  return days_from_civil(*y, *mo, *d) * 86400 + *h * 3600 + *mi * 60 + *s - offset;
}

// The fixed length of 29 makes the slices below valid. The weekday is not compared with the date.
std::optional<Seconds> parse_http_date(std::string_view text) {
  // "Wed, 30 Dec 2026 19:58:33 GMT"
  if (text.size() != 29 || text.substr(3, 2) != ", " || text.substr(25) != " GMT") return std::nullopt;
  std::size_t at = 5;
  const auto d = digits(text, at, 2);
  if (!d || !expect(text, at, ' ')) return std::nullopt;
  Seconds month = 0;
  for (std::size_t i = 0; i < month_names.size(); ++i) {
    if (text.substr(at, 3) == month_names[i]) month = static_cast<Seconds>(i) + 1;
  }
  at += 3;
  // Month names match only as written in the table; 0 means that none did.
  if (month == 0 || !expect(text, at, ' ')) return std::nullopt;
  const auto y = digits(text, at, 4);
  if (!y || !expect(text, at, ' ')) return std::nullopt;
  const auto h = digits(text, at, 2);
  if (!h || !expect(text, at, ':')) return std::nullopt;
  const auto mi = digits(text, at, 2);
  if (!mi || !expect(text, at, ':')) return std::nullopt;
  const auto s = digits(text, at, 2);
  if (!s || !valid_date_and_time(*y, month, *d, *h, *mi, *s)) return std::nullopt;
  return days_from_civil(*y, month, *d) * 86400 + *h * 3600 + *mi * 60 + *s;
}

// The reverse of parse_http_date: 0 gives "Thu, 01 Jan 1970 00:00:00 GMT".
std::string http_date(Seconds when) {
  const UtcTime t = utc_time(when);
  char text[64];
  std::snprintf(text, sizeof text, "%s, %02lld %s %04lld %02lld:%02lld:%02lld GMT", day_names[t.weekday],
                static_cast<long long>(t.date.day), month_names[t.date.month - 1], static_cast<long long>(t.date.year),
                static_cast<long long>(t.in_day / 3600), static_cast<long long>(t.in_day / 60 % 60),
                static_cast<long long>(t.in_day % 60));
  return text;
}

// Seconds are cut off, not rounded, so 21:02:59 still reads 21:02.
std::string utc_minute_text(Seconds when) {
  const UtcTime t = utc_time(when);
  char text[64];
  std::snprintf(text, sizeof text, "%04lld-%02lld-%02lld %02lld:%02lld UTC", static_cast<long long>(t.date.year),
                static_cast<long long>(t.date.month), static_cast<long long>(t.date.day),
                static_cast<long long>(t.in_day / 3600), static_cast<long long>(t.in_day / 60 % 60));
  return text;
}

std::optional<Seconds> cache_control_max_age(std::string_view value) {
  // Directives are separated by commas; "s-maxage" is the CDN's and not ours.
  std::size_t start = 0;
  // After the last directive, start is one past the end and the loop stops. An empty value gets
  // one pass and yields nothing.
  while (start <= value.size()) {
    std::size_t end = value.find(',', start);
    if (end == std::string_view::npos) end = value.size();
    std::string_view directive = value.substr(start, end - start);
    while (!directive.empty() && directive.front() == ' ') directive.remove_prefix(1);
    while (!directive.empty() && directive.back() == ' ') directive.remove_suffix(1);
    if (directive == "no-cache" || directive == "no-store") return 0;
    constexpr std::string_view name = "max-age=";
    // The name must begin the directive, so "s-maxage=3600, max-age=481" gives 481.
    if (directive.size() > name.size() && directive.substr(0, name.size()) == name) {
      std::string_view number = directive.substr(name.size());
      // Nine digits at most, so the value stays below a billion and cannot overflow; a longer
      // number is treated as no max-age at all.
      if (number.size() > 9) return std::nullopt;
      std::size_t at = 0;
      const auto seconds = digits(number, at, number.size());
      if (seconds) return seconds;
    }
    start = end + 1;
  }
  return std::nullopt;
}

}  // namespace skyrelay::nws
