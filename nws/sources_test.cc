/*
 * Checks the source lines and the replies made from them, using recorded API answers served by a
 * scripted transport. A test sets the clock near the time of its sample, registers the paths it
 * expects to be asked, and runs the line through produce(), which parses it and calls the source
 * as a real caller would. The recorded requests then show what was asked and in which order. The
 * last test needs no transport, since parsing makes no request.
 */
#include "nws/sources.h"

#include <gtest/gtest.h>

#include "nws/board_text.h"
#include "nws/nws_test_fixture.h"

namespace skyrelay::nws {
namespace {

using testing::answer;
using testing::api_headers;
using testing::ClientRig;
using testing::sample;
using testing::transport_failure;

// Each time is about an hour after its sample was issued (14:01, 21:02 and 19:58), so the samples
// pass the 48-hour check unless a test moves the clock.
const Seconds bis_time = *parse_iso_time("2015-06-09T15:00:00Z");
const Seconds sju_time = *parse_iso_time("2024-10-08T22:00:00Z");
const Seconds cmh_time = *parse_iso_time("2026-12-30T21:00:00Z");

// The same headers go with every sample. Their 2015 date does not date the reply: the 2024
// forecast still reads as issued in 2024, from its body.
HttpResponse ok(const std::string& name, const char* type = "application/ld+json") {
  return answer(200, sample(name), type, api_headers(481, "Tue, 09 Jun 2015 14:01:00 GMT"));
}

void serve_bis(ClientRig& rig) {
  rig.transport.on("/products/types/ZFP/locations/BIS", ok("products-types-ZFP-locations-BIS.json"));
  // The id must be the one that heads the recorded list, since the source builds this path from
  // it.
  rig.transport.on("/products/ce5d839d-ab02-4687-9d26-9034b4566815", ok("product-ZFP-BIS.json"));
}

// The name picks the recorded shape of the body; the content type is geo+json for either.
void serve_sju_zone(ClientRig& rig, const char* name = "zones-forecast-PRZ001-forecast.geo.json") {
  rig.transport.on("/zones/forecast/PRZ001/forecast", ok(name, "application/geo+json"));
}

void serve_cmh_point(ClientRig& rig) {
  rig.transport.on("/points/39.9907,-82.8769", ok("points-39.9907,-82.8769.geo.json", "application/geo+json"));
  // This path is the one named by the point sample above; the source does not work it out itself.
  rig.transport.on("/gridpoints/ILN/88,83/forecast",
                   ok("gridpoints-ILN-88,83-forecast.geo.json", "application/geo+json"));
}

SourceResult produce(ClientRig& rig, const std::string& line, const RegionsSettings& regions = {}) {
  SourceParse parsed = parse_nws_source(line, regions);
  EXPECT_TRUE(parsed.source) << parsed.error;
  // Avoids calling through a null source. The empty result returned would pass ok(), but the
  // expectation above has already failed the test.
  if (!parsed.source) return {};
  return parsed.source->produce(rig.client, rig.clock.now() + 45);
}

void expect_board_text(const std::vector<std::string>& lines) {
  for (const auto& line : lines) {
    // Empty lines are spacing between paragraphs, so only lines with text are put to board_drops.
    if (!line.empty()) {
      EXPECT_FALSE(board_drops(line)) << line;
    }
  }
}

TEST(SourcesTest, ZfpTakesTheNewestProductCutToItsZones) {
  ClientRig rig(bis_time);
  serve_bis(rig);
  const SourceResult result = produce(rig, "zfp BIS NDZ001");
  ASSERT_TRUE(result.ok()) << result.failure;
  EXPECT_EQ(result.lines.front(), "ZONE FORECAST PRODUCT FOR WESTERN AND CENTRAL NORTH DAKOTA");
  EXPECT_EQ(result.lines[4], "NDZ001-092130-");
  EXPECT_EQ(result.data_time, *parse_iso_time("2015-06-09T14:01:00Z"));
  // One request for the list and one for the product, in that order, because the second path
  // depends on the first answer.
  const auto requests = rig.transport.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].accept, "application/ld+json");
  EXPECT_EQ(requests[1].url, "https://api.weather.gov/products/ce5d839d-ab02-4687-9d26-9034b4566815");
}

TEST(SourcesTest, DataOlderThanTwoDaysIsNotCurrentHoweverFreshHttpCallsIt) {
  // The clock stands at 16:00 on 11 June, and the product was issued at 14:01 on 9 June, which
  // makes it 49 hours and 59 minutes old.
  ClientRig rig(bis_time + 48 * 3600 + 3600);
  serve_bis(rig);
  const SourceResult result = produce(rig, "zfp BIS NDZ001");
  EXPECT_FALSE(result.ok());
  EXPECT_NE(result.failure.find("not current: issued 2015-06-09 14:01 UTC"), std::string::npos);
}

TEST(SourcesTest, ZoneForecastInEitherShapeAsPeriodLines) {
  for (const char* name : {"zones-forecast-PRZ001-forecast.geo.json", "zones-forecast-PRZ001-forecast.ld.json"}) {
    SCOPED_TRACE(name);
    ClientRig rig(sju_time);
    serve_sju_zone(rig, name);
    // Written in lower case on purpose: the path served and the heading both have the zone in
    // capitals.
    const SourceResult result = produce(rig, "zone prz001");
    ASSERT_TRUE(result.ok()) << result.failure;
    EXPECT_EQ(result.lines[0], "Zone forecast for PRZ001");
    EXPECT_EQ(result.lines[1], "National Weather Service");
    EXPECT_EQ(result.lines[2], "Issued 2024-10-08 21:02 UTC");
    EXPECT_EQ(result.lines[3], "");
    // Only the first 30 characters are compared, enough to show the period's name joined to the
    // start of its text.
    EXPECT_EQ(result.lines[4].substr(0, 30), ".TONIGHT...Variably cloudy wit");
    expect_board_text(result.lines);
    for (const auto& line : result.lines) EXPECT_LE(line.size(), board_text_width);
  }
}

TEST(SourcesTest, PointFollowsItsForecastUrl) {
  ClientRig rig(cmh_time);
  serve_cmh_point(rig);
  // The extra zero must be gone from the request, or it would not match the path served.
  const SourceResult result = produce(rig, "point 39.99070,-82.8769");
  ASSERT_TRUE(result.ok()) << result.failure;
  EXPECT_EQ(result.lines[0], "Forecast near Gahanna, OH");
  EXPECT_EQ(result.lines[2], "Issued 2026-12-30 19:58 UTC");
  EXPECT_EQ(result.lines[4].substr(0, 17), ".THIS AFTERNOON..");
  expect_board_text(result.lines);
  const auto requests = rig.transport.requests();
  ASSERT_EQ(requests.size(), 2u);
  // Trailing zeros dropped: the API answers them with a redirect.
  EXPECT_EQ(requests[0].url, "https://api.weather.gov/points/39.9907,-82.8769");
  EXPECT_EQ(requests[1].url, "https://api.weather.gov/gridpoints/ILN/88,83/forecast");
}

TEST(SourcesTest, PointNamingAForecastElsewhereIsRefused) {
  ClientRig rig(cmh_time);
  std::string body = sample("points-39.9907,-82.8769.geo.json");
  // The closing quote is part of the match, so a longer URL that merely begins this way is left
  // alone.
  const std::string from = "https://api.weather.gov/gridpoints/ILN/88,83/forecast\"";
  body.replace(body.find(from), from.size(), "https://evil.example/forecast\"");
  rig.transport.on("/points/39.9907,-82.8769", answer(200, body));
  const SourceResult result = produce(rig, "point 39.9907,-82.8769");
  EXPECT_FALSE(result.ok());
  EXPECT_NE(result.failure.find("outside https://api.weather.gov"), std::string::npos);
  // Only the point itself was asked for; the foreign URL was turned down before any request.
  EXPECT_EQ(rig.transport.requests().size(), 1u);
}

TEST(SourcesTest, RegionsSummaryLeavesOutAFailedRegion) {
  ClientRig rig(sju_time);
  serve_sju_zone(rig);
  // PRZ001 is served and PRZ013 is not, so one region succeeds and the other fails in the same
  // summary.
  RegionsSettings settings{"State forecast for Puerto Rico", {{"San Juan", "PRZ001"}, {"Culebra", "PRZ013"}}, 2};
  const SourceResult result = produce(rig, "regions", settings);
  ASSERT_TRUE(result.ok()) << result.failure;
  EXPECT_EQ(result.lines[0], "State forecast for Puerto Rico");
  EXPECT_EQ(result.lines[2], "Issued 2024-10-08 21:02 UTC");
  EXPECT_EQ(result.lines[4], "SAN JUAN...");
  expect_board_text(result.lines);
  std::string text;
  for (const auto& line : result.lines) text += line + "\n";
  EXPECT_NE(text.find(".WEDNESDAY..."), std::string::npos);
  EXPECT_EQ(text.find(".WEDNESDAY NIGHT..."), std::string::npos);  // two periods only
  // The region left out keeps its heading, with a sentence in place of its periods.
  EXPECT_NE(text.find("CULEBRA...\nThe forecast for this region could not be obtained"), std::string::npos);
  EXPECT_NE(rig.log_text().find("region Culebra (PRZ013) left out"), std::string::npos);
  EXPECT_TRUE(result.configuration_error);  // the API does not know PRZ013: --check says so

  // With no path served, both regions fail, and the whole reply fails with them.
  ClientRig none(sju_time);
  const SourceResult failed = produce(none, "regions", settings);
  EXPECT_FALSE(failed.ok());
  EXPECT_EQ(failed.failure, "no region of the summary could be obtained");
}

TEST(SourcesTest, SourceLinesJudged) {
  struct Case {
    const char* line;
    const char* error;  // nullptr: a source
  };
  // Empty on purpose, so that the bare "regions" line is refused for want of region lines.
  const RegionsSettings no_regions;
  // The error is matched as a part of the message, so the examples at its end can change freely.
  // The refused zones and points include slashes, dots and a query, which must not reach a request
  // path.
  const std::vector<Case> cases = {
      {"zfp ILN OHZ055 OHZ056", nullptr},
      {"zfp iln ohz055", nullptr},
      {"zfp ILN", "zfp needs an office and at least one zone"},
      {"zfp KILN OHZ055", "is no office id"},
      {"zfp ILN OHZ05", "is no forecast zone"},
      {"zfp ILN ../../x", "is no forecast zone"},
      {"zone OHZ055", nullptr},
      {"zone OHZ055 OHZ056", "zone needs one forecast zone"},
      {"zone OH/055", "zone needs one forecast zone"},
      {"point 39.9907,-82.8769", nullptr},
      {"point 39.99071,-82.8769", "point needs LAT,LON"},
      {"point 91,0", "point needs LAT,LON"},
      {"point 39.9907", "point needs LAT,LON"},
      {"point 39.9907,-82.8769?x=1", "point needs LAT,LON"},
      {"regions", "regions needs region = NAME | ZONE lines"},
      {"file /tmp/x", "not an NWS source kind"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const SourceParse parsed = parse_nws_source(c.line, no_regions);
    if (c.error == nullptr) {
      EXPECT_TRUE(parsed.source) << parsed.error;
    } else {
      EXPECT_FALSE(parsed.source);
      EXPECT_NE(parsed.error.find(c.error), std::string::npos) << parsed.error;
    }
  }
  EXPECT_EQ(point_text("39.99070,-82.87690"), "39.9907,-82.8769");
  // The sign goes along with the decimals, so zero has a single spelling.
  EXPECT_EQ(point_text("-0.0,10"), "0,10");
  Region region;
  // An empty text means success. Blanks around both parts are dropped, and the zone is put in
  // capitals.
  EXPECT_EQ(parse_region(" Central Ohio | ohz055 ", region), "");
  EXPECT_EQ(region.name, "Central Ohio");
  EXPECT_EQ(region.zone, "OHZ055");
  EXPECT_NE(parse_region("Central Ohio OHZ055", region), "");
}

}  // namespace
}  // namespace skyrelay::nws
