// The times of the API, as seconds since the epoch (UTC): ISO 8601 with an
// offset in the answers' fields, the HTTP date in Last-Modified, Expires and
// If-Modified-Since, and the board's own form of a time.

#ifndef NWS_TIMES_H
#define NWS_TIMES_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace skyrelay::nws {

using Seconds = std::int64_t;

// "2015-06-09T14:01:00+00:00", "2026-12-30T18:00:00-05:00", "...Z".
std::optional<Seconds> parse_iso_time(std::string_view text);

// "Wed, 30 Dec 2026 19:58:33 GMT" (the one form HTTP/1.1 senders use).
std::optional<Seconds> parse_http_date(std::string_view text);
std::string http_date(Seconds when);

// "2026-12-30 19:58 UTC".
std::string utc_minute_text(Seconds when);

// The max-age of a Cache-Control value ("public, max-age=481, s-maxage=3600").
std::optional<Seconds> cache_control_max_age(std::string_view value);

}  // namespace skyrelay::nws

#endif
