/*
 * Turns a configured source line into an object that can produce a board reply from the NWS API.
 * parse_nws_source checks the words and builds one of four sources, which keeps only its checked
 * settings. Its produce() then fetches through the client under the caller's deadline, reads the
 * JSON, lays out the lines and passes them through judged(), which refuses old or short replies.
 * Problems travel as text in SourceResult::failure rather than as exceptions, with a flag for
 * those the configuration is to blame for.
 */
#include "nws/sources.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "farend/request_line.h"
#include "nws/api_answers.h"
#include "nws/board_text.h"
#include "nws/product_text.h"
#include "nws/ugc.h"

namespace skyrelay::nws {

namespace {

// Runs of blanks count as one separator and blanks at either end yield no word, so " zone  PRZ001
// " gives two words.
std::vector<std::string> words_of(std::string_view text) {
  std::vector<std::string> words;
  std::size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    std::size_t end = at;
    while (end < text.size() && text[end] != ' ' && text[end] != '\t') ++end;
    if (end > at) words.emplace_back(text.substr(at, end - at));
    at = end;
  }
  return words;
}

// Lower case does not pass, so the caller converts to capitals first. The office becomes part of a
// request path, and this check keeps slashes and dots out of it.
bool is_office(std::string_view office) {
  return office.size() == 3 && std::all_of(office.begin(), office.end(),
                                           [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); });
}

// A product id from a list answer goes into a path: letters, digits and
// dashes only.
bool is_product_id(std::string_view id) {
  // The cast matters: isalnum is undefined for a negative char, which a byte above 127 can be.
  return !id.empty() && id.size() <= 64 && std::all_of(id.begin(), id.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-';
  });
}

std::string joined(const std::vector<std::string>& words) {
  std::string text;
  for (const auto& word : words) text += (text.empty() ? "" : " ") + word;
  return text;
}

// What the log needs to find an answer at NWS: its status and correlation id.
std::string note_of(const Fetched& fetched) {
  // A cached answer has no exchange of its own to look up, so status and id are left out.
  if (fetched.from_cache) return " (the cached answer)";
  std::string note = " (status " + std::to_string(fetched.status);
  if (!fetched.correlation_id.empty()) note += ", X-Correlation-Id " + fetched.correlation_id;
  return note + ")";
}

// The rules every reply keeps: data that is current, and enough lines.
SourceResult judged(SourceResult result, Seconds now) {
  // An earlier failure passes through untouched, so its reason is not replaced by one about the
  // line count.
  if (!result.ok()) return result;
  // A time of 0 means the data gave none, and the age check is then skipped. Data exactly 48 hours
  // old still passes.
  if (result.data_time != 0 && now - result.data_time > max_data_age) {
    result.failure = "not current: issued " + utc_minute_text(result.data_time) + ", more than 48 h ago";
    result.lines.clear();
    return result;
  }
  if (result.lines.size() < fewest_report_lines) {
    result.failure = "a reply of " + std::to_string(result.lines.size()) + " lines; a report needs " +
                     std::to_string(fewest_report_lines);
    // The lines go when a failure is set, so a refused reply carries no text that could be shown
    // by mistake.
    result.lines.clear();
  }
  return result;
}

// The reason must not be empty, because ok() takes an empty failure text for success.
SourceResult failure(std::string why, bool configuration_error = false) {
  SourceResult result;
  result.failure = std::move(why);
  result.configuration_error = configuration_error;
  return result;
}

// Not found and bad request count as configuration errors because the paths are built from what
// the section names. Other fetch failures, such as a timeout, say nothing about the configuration.
SourceResult failure(const Fetched& fetched) {
  return failure(fetched.why,
                 fetched.failure == FetchFailure::not_found || fetched.failure == FetchFailure::bad_request);
}

// Needs two requests: the office's product list, then the product that heads it. Office and zones
// arrive checked and in capitals from parse_nws_source.
class ZfpSource : public NwsSource {
 public:
  ZfpSource(std::string office, std::vector<std::string> zones)
      : office_(std::move(office)), zones_(std::move(zones)) {}

  std::string describe() const override { return "zfp " + office_ + " " + joined(zones_); }

  SourceResult produce(NwsClient& client, Seconds deadline) override {
    const Fetched list = client.fetch("/products/types/ZFP/locations/" + office_, ld_json, deadline);
    if (!list.ok()) return failure(list);
    const auto items = read_product_list(list.body);
    if (!items) return failure("the product list of " + office_ + " is not readable JSON" + note_of(list));
    // The list was readable but empty, so the office has no such product; that points to the
    // section and not to the service.
    if (items->empty()) {
      return failure("no ZFP from office " + office_ + "; check the office against wxgate --suggest", true);
    }
    // Takes the first item as the newest, so this relies on the list's order. It refers into
    // items, which must stay alive until the last use below.
    const ProductListItem& newest = items->front();
    if (!is_product_id(newest.id)) return failure("the product list of " + office_ + " names no usable product id");
    const Fetched answer = client.fetch("/products/" + newest.id, ld_json, deadline);
    if (!answer.ok()) return failure(answer);
    const auto product = read_product(answer.body);
    if (!product) return failure("product " + newest.id + " is not readable JSON" + note_of(answer));
    if (product->text.empty()) return failure("product " + newest.id + " has no productText" + note_of(answer));
    SourceResult result;
    // Only the segments for the configured zones are kept. Nothing left means none of the zones is
    // in this product, which is reported as a configuration error.
    result.lines = cut_to_zones(read_product_text(product->text), zones_);
    if (result.lines.empty()) {
      return failure("zone " + joined(zones_) + " not in product " + newest.id + " of office " + office_ +
                         "; check the zones against wxgate --suggest",
                     true);
    }
    // The product's own issue time comes first, then the one in the list, then 0, which switches
    // off the age check in judged().
    result.data_time = product->issued.value_or(newest.issued.value_or(0));
    return judged(std::move(result), client.clock().now());
  }

 private:
  std::string office_;
  std::vector<std::string> zones_;
};

// The periods of a forecast answer at `path`, or why there are none.
SourceResult forecast_periods(NwsClient& client, const std::string& path, Seconds deadline, Forecast& forecast) {
  // Shared by the zone, point and regions sources. The caller's forecast is written only on
  // success, so after a failure it is as it was.
  const Fetched answer = client.fetch(path, geo_json, deadline);
  if (!answer.ok()) return failure(answer);
  const auto read = read_forecast(answer.body);
  if (!read) return failure("the forecast at " + client.url_of(path) + " is not readable JSON" + note_of(answer));
  if (read->periods.empty()) {
    return failure("the forecast at " + client.url_of(path) + " has no periods" + note_of(answer));
  }
  forecast = *read;
  // An empty result is ok() but holds no lines: it tells the caller to go on, and is no reply in
  // itself.
  return {};
}

// A forecast's periods as a reply under `title`, dated by its update.
SourceResult forecast_reply(const std::string& title, const Forecast& forecast, Seconds now) {
  SourceResult result;
  result.lines = periods_text(composed_heading(title, forecast.updated), forecast.periods);
  // The same update time goes into the heading and the age check; a forecast without one becomes 0
  // and is not judged by age.
  result.data_time = forecast.updated.value_or(0);
  return judged(std::move(result), now);
}

// The simplest source: one request, whose periods become the reply. An unknown zone surfaces as
// the fetch's own failure.
class ZoneSource : public NwsSource {
 public:
  explicit ZoneSource(std::string zone) : zone_(std::move(zone)) {}
  std::string describe() const override { return "zone " + zone_; }

  SourceResult produce(NwsClient& client, Seconds deadline) override {
    Forecast forecast;
    SourceResult result = forecast_periods(client, "/zones/forecast/" + zone_ + "/forecast", deadline, forecast);
    if (!result.ok()) return result;
    return forecast_reply("Zone forecast for " + zone_, forecast, client.clock().now());
  }

 private:
  std::string zone_;
};

// Needs two requests, since the answer for the point names the URL of its forecast. Both share one
// deadline, so a slow first answer leaves less time for the second.
class PointSource : public NwsSource {
 public:
  explicit PointSource(std::string point) : point_(std::move(point)) {}
  std::string describe() const override { return "point " + point_; }

  SourceResult produce(NwsClient& client, Seconds deadline) override {
    const Fetched answer = client.fetch("/points/" + point_, geo_json, deadline);
    if (!answer.ok()) return failure(answer);
    const auto point = read_point(answer.body);
    if (!point) return failure("the point " + point_ + " has no forecast URL in its answer");
    // The forecast URL comes out of an answer, so it is checked before use: url_of gives an empty
    // string for one the client will not ask, and no request is made.
    if (client.url_of(point->forecast_url).empty()) {
      return failure("the point " + point_ + " names a forecast outside " + client.settings().api);
    }
    Forecast forecast;
    SourceResult result = forecast_periods(client, point->forecast_url, deadline, forecast);
    if (!result.ok()) return result;
    // City and state give "Gahanna, OH"; a state alone stands without the comma; with neither, the
    // coordinates serve as the place.
    std::string place = point->city;
    if (!point->state.empty()) place += (place.empty() ? "" : ", ") + point->state;
    if (place.empty()) place = point_;
    return forecast_reply("Forecast near " + place, forecast, client.clock().now());
  }

 private:
  std::string point_;
};

// Asks for each region's zone in turn and makes one summary. A region that fails or is out of date
// does not sink the reply; it fails only when no region was obtained, or when judged() refuses the
// result.
class RegionsSource : public NwsSource {
 public:
  explicit RegionsSource(RegionsSettings settings) : settings_(std::move(settings)) {}
  std::string describe() const override { return "regions (" + std::to_string(settings_.regions.size()) + ")"; }

  SourceResult produce(NwsClient& client, Seconds deadline) override {
    std::vector<RegionForecast> regions;
    // 0 stands for no dated forecast so far, and becomes a heading without an issue time if it
    // stays so.
    Seconds oldest = 0;
    bool any = false;
    bool unknown_zone = false;
    for (const Region& region : settings_.regions) {
      RegionForecast made{region.name, false, {}};
      Forecast forecast;
      const SourceResult got =
          forecast_periods(client, "/zones/forecast/" + region.zone + "/forecast", deadline, forecast);
      // Read anew for each region, because the requests themselves take time.
      const Seconds now = client.clock().now();
      if (!got.ok()) {
        // Once set it stays set, so one unknown zone is reported even if later regions succeed.
        unknown_zone = unknown_zone || got.configuration_error;
        client.log("nws: region " + region.name + " (" + region.zone + ") left out: " + got.failure);
      } else if (forecast.updated && now - *forecast.updated > max_data_age) {
        client.log("nws: region " + region.name + " (" + region.zone + ") left out: not current, updated " +
                   utc_minute_text(*forecast.updated));
      } else {
        made.obtained = true;
        made.periods = forecast.periods;
        any = true;
        // The summary is dated by its oldest part: updates at 21:02 and 19:58 give 19:58, so it
        // never looks newer than its oldest dated region.
        if (forecast.updated && (oldest == 0 || *forecast.updated < oldest)) oldest = *forecast.updated;
      }
      // A region left out is added too, with obtained false, so that the summary can name it and
      // say that its forecast is absent.
      regions.push_back(std::move(made));
    }
    if (!any) return failure("no region of the summary could be obtained", unknown_zone);
    SourceResult result;
    // Set on a successful reply as well, so a configuration check can point to a bad zone that the
    // other regions would hide.
    result.configuration_error = unknown_zone;
    result.lines =
        regions_text(composed_heading(settings_.title, oldest != 0 ? std::optional<Seconds>(oldest) : std::nullopt),
                     regions, settings_.periods);
    result.data_time = oldest;
    return judged(std::move(result), client.clock().now());
  }

 private:
  RegionsSettings settings_;
};

std::string trimmed(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return std::string(text);
}

// A decimal number with at most four decimals, trailing zeros dropped.
std::string coordinate(std::string_view text, double limit) {
  // An empty string is the refusal throughout. The length cap bounds the text before it is parsed.
  if (text.empty() || text.size() > 12) return {};
  // Skips a leading minus. A plus sign is not skipped and fails the digit check below.
  std::size_t at = text[0] == '-' ? 1 : 0;
  const std::size_t dot = text.find('.');
  const std::string_view whole = text.substr(at, dot == std::string_view::npos ? std::string_view::npos : dot - at);
  std::string_view decimals = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
  auto digits = [](std::string_view part) {
    return std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  // Refuses ".5", "39." and "1.2.3", whose second dot lands in the decimals. It also keeps out
  // exponents, which from_chars would accept.
  if (whole.empty() || !digits(whole) || !digits(decimals) || (dot != std::string_view::npos && decimals.empty())) {
    return {};
  }
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must have been read as one number. The limit itself is allowed, so a latitude
  // of 90 passes and 91 does not.
  if (error != std::errc() || end != text.data() + text.size() || std::fabs(value) > limit) return {};
  while (!decimals.empty() && decimals.back() == '0') decimals.remove_suffix(1);
  // Counted after the trailing zeros are gone: "39.99070" passes as 39.9907, while "39.99071" is
  // refused rather than rounded.
  if (decimals.size() > 4) return {};
  // Rebuilt from the text and not from the double, so no rounding can creep into the digits.
  // "-082.50" becomes "-82.5".
  std::string result(text.substr(0, at));
  std::string_view integer = whole;
  while (integer.size() > 1 && integer.front() == '0') integer.remove_prefix(1);
  result += integer;
  if (!decimals.empty()) result += "." + std::string(decimals);
  // "-0.0" has lost its decimals by now and would leave a sign on zero; "-0.5" keeps its sign.
  if (result == "-0") result = "0";
  return result;
}

}  // namespace

// Blanks around the comma are not trimmed and so are refused. A second comma ends up in the
// longitude and fails there.
std::string point_text(std::string_view lat_lon) {
  const std::size_t comma = lat_lon.find(',');
  if (comma == std::string_view::npos) return {};
  const std::string lat = coordinate(lat_lon.substr(0, comma), 90);
  const std::string lon = coordinate(lat_lon.substr(comma + 1), 180);
  if (lat.empty() || lon.empty()) return {};
  return lat + "," + lon;
}

// Case matters here, unlike in offices and zones. A kind added here needs its own branch in
// parse_nws_source, whose last else treats whatever is left as regions.
bool is_nws_source_kind(std::string_view kind) {
  return kind == "zfp" || kind == "zone" || kind == "point" || kind == "regions";
}

std::string parse_region(std::string_view value, Region& region) {
  const std::size_t bar = value.find('|');
  if (bar == std::string_view::npos) return "a region is written NAME | ZONE, as in Central Ohio | OHZ055";
  // Both fields are written before they are checked, so after an error the region may be partly
  // filled and should not be used.
  region.name = trimmed(value.substr(0, bar));
  region.zone = farend::upper_ascii(trimmed(value.substr(bar + 1)));
  if (region.name.empty()) return "the region has no name before the |";
  if (region.name.size() > 60) return "the region's name is longer than 60 characters";
  if (!is_zone_id(region.zone)) return "\"" + region.zone + "\" is no forecast zone (two letters, Z, three digits)";
  return {};
}

// Sets either source or error, never both. Nothing is fetched here, so a zone that is well formed
// but unknown to the API shows up only in produce().
SourceParse parse_nws_source(std::string_view line, const RegionsSettings& regions) {
  const std::vector<std::string> words = words_of(line);
  SourceParse parsed;
  if (words.empty() || !is_nws_source_kind(words[0])) {
    parsed.error = "not an NWS source kind (zfp, zone, point or regions)";
    return parsed;
  }
  const std::string& kind = words[0];
  if (kind == "zfp") {
    if (words.size() < 3) {
      parsed.error = "zfp needs an office and at least one zone: zfp ILN OHZ055";
      return parsed;
    }
    const std::string office = farend::upper_ascii(words[1]);
    if (!is_office(office)) {
      parsed.error = "\"" + words[1] + "\" is no office id (three letters, as ILN)";
      return parsed;
    }
    std::vector<std::string> zones;
    for (std::size_t i = 2; i < words.size(); ++i) {
      // The checked capitals go into the source, while the error quotes the word as the user wrote
      // it.
      const std::string zone = farend::upper_ascii(words[i]);
      if (!is_zone_id(zone)) {
        parsed.error = "\"" + words[i] + "\" is no forecast zone (two letters, Z, three digits, as OHZ055)";
        return parsed;
      }
      zones.push_back(zone);
    }
    parsed.source = std::make_unique<ZfpSource>(office, std::move(zones));
  } else if (kind == "zone") {
    // A wrong word count yields an empty zone, so it falls into the same refusal as a malformed
    // one.
    const std::string zone = words.size() == 2 ? farend::upper_ascii(words[1]) : std::string();
    if (!is_zone_id(zone)) {
      parsed.error = "zone needs one forecast zone: zone OHZ055";
      return parsed;
    }
    parsed.source = std::make_unique<ZoneSource>(zone);
  } else if (kind == "point") {
    const std::string point = words.size() == 2 ? point_text(words[1]) : std::string();
    if (point.empty()) {
      parsed.error = "point needs LAT,LON in degrees with at most four decimals: point 39.9907,-82.8769";
      return parsed;
    }
    parsed.source = std::make_unique<PointSource>(point);
  } else {
    if (words.size() != 1) {
      parsed.error = "regions takes nothing after it; the section's region = lines say what it covers";
      return parsed;
    }
    if (regions.regions.empty()) {
      parsed.error = "regions needs region = NAME | ZONE lines in its section";
      return parsed;
    }
    // Checked here and not in parse_region, because the count belongs to the whole section.
    if (regions.periods < 1 || regions.periods > 14) {
      parsed.error = "periods is from 1 to 14";
      return parsed;
    }
    // The source takes its own copy of the settings, so the caller's may go away.
    parsed.source = std::make_unique<RegionsSource>(regions);
  }
  return parsed;
}

}  // namespace skyrelay::nws
