/*
 * Runs the readers over sample answers and compares the fields they pull out, using the same
 * expectations for the GeoJSON and JSON-LD samples where both exist. Malformed bodies then go
 * through four of the readers, and the last test covers the time and cache header helpers the
 * client relies on. ASSERT guards come before an optional is dereferenced or a list is indexed, so
 * a failed read ends the test instead of causing undefined behaviour.
 */
#include "nws/api_answers.h"

#include <gtest/gtest.h>

#include "nws/nws_test_fixture.h"

namespace skyrelay::nws {
namespace {

using testing::sample;

TEST(ApiAnswersTest, ZoneForecastReadsTheSameInBothShapes) {
  for (const char* name : {"zones-forecast-PRZ001-forecast.geo.json", "zones-forecast-PRZ001-forecast.ld.json"}) {
    SCOPED_TRACE(name);
    const auto forecast = read_forecast(sample(name));
    ASSERT_TRUE(forecast);
    ASSERT_EQ(forecast->periods.size(), 14u);
    EXPECT_EQ(forecast->periods[0].name, "Tonight");
    // The first 28 characters, which end inside a word.
    EXPECT_EQ(forecast->periods[0].text.substr(0, 28), "Variably cloudy with scatter");
    EXPECT_EQ(forecast->updated, parse_iso_time("2024-10-08T21:02:00+00:00"));
  }
}

TEST(ApiAnswersTest, PointAndStationReadTheSameInBothShapes) {
  for (const char* name : {"points-39.9907,-82.8769.geo.json", "points-39.9907,-82.8769.ld.json"}) {
    SCOPED_TRACE(name);
    const auto point = read_point(sample(name));
    ASSERT_TRUE(point);
    EXPECT_EQ(point->forecast_url, "https://api.weather.gov/gridpoints/ILN/88,83/forecast");
    // The zone is cut down to its last path segment, while the forecast URL above stays whole.
    EXPECT_EQ(point->forecast_zone, "OHZ055");
    EXPECT_EQ(point->office, "ILN");
    EXPECT_EQ(point->city, "Gahanna");
    EXPECT_EQ(point->state, "OH");
  }
  for (const char* name : {"stations-KCMH.geo.json", "stations-KCMH.ld.json"}) {
    SCOPED_TRACE(name);
    const auto station = read_station(sample(name));
    ASSERT_TRUE(station);
    EXPECT_EQ(station->forecast_zone, "OHZ055");
    EXPECT_EQ(station->name, "John Glenn Columbus International Airport");
    ASSERT_TRUE(station->latitude && station->longitude);
    EXPECT_DOUBLE_EQ(*station->latitude, 39.9907);
    // The two values also check the order: GeoJSON and WKT both put longitude first, so a swap in
    // the reader would fail here.
    EXPECT_DOUBLE_EQ(*station->longitude, -82.87691);
  }
}

TEST(ApiAnswersTest, GridForecastTakesUpdateTimeAndEveryNamedPeriod) {
  const auto forecast = read_forecast(sample("gridpoints-ILN-88,83-forecast.geo.json"));
  ASSERT_TRUE(forecast);
  EXPECT_EQ(forecast->updated, parse_iso_time("2026-12-30T19:58:33+00:00"));
  ASSERT_EQ(forecast->periods.size(), 7u);
  EXPECT_EQ(forecast->periods[0].name, "This Afternoon");
}

TEST(ApiAnswersTest, ProductListIsNewestFirstAndProductHasItsText) {
  const auto list = read_product_list(sample("products-types-ZFP-locations-BIS.json"));
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 3u);
  EXPECT_EQ(list->front().id, "ce5d839d-ab02-4687-9d26-9034b4566815");
  EXPECT_EQ(list->front().issued, parse_iso_time("2015-06-09T14:01:00+00:00"));
  const auto empty = read_product_list(sample("products-types-ZFP-locations-XYZ.json"));
  // A list without items is still an answer, so the optional must hold a value.
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());

  const auto product = read_product(sample("product-ZFP-BIS.json"));
  ASSERT_TRUE(product);
  // The exact size and the leading newline show that the text is passed on untrimmed.
  EXPECT_EQ(product->text.size(), 43582u);
  EXPECT_EQ(product->text.substr(0, 5), "\n000\n");
}

TEST(ApiAnswersTest, ZoneListAndProblem) {
  const auto zones = read_zone_list(sample("zones-type-forecast-area-OH.geo.json"));
  ASSERT_TRUE(zones);
  ASSERT_EQ(zones->size(), 3u);
  EXPECT_EQ((*zones)[1].id, "OHZ055");
  EXPECT_EQ((*zones)[1].name, "Franklin");
  EXPECT_EQ((*zones)[1].offices, std::vector<std::string>{"ILN"});

  const auto problem = read_problem(sample("problem-404.json"));
  ASSERT_TRUE(problem);
  EXPECT_EQ(problem->type, "NotFound");
  EXPECT_EQ(problem->title, "Not Found");
  EXPECT_EQ(problem->correlation_id, "7c1e40a2");
}

// Bodies no reader may take for an answer, nor throw at.
TEST(ApiAnswersTest, UntrustedBodiesGiveNothing) {
  // The first 900 characters only, so the JSON breaks off unfinished.
  const std::string cut = sample("zones-forecast-PRZ001-forecast.geo.json").substr(0, 900);
  // The brackets balance, so depth is the only difficulty for the parser; even when parsed, the
  // top value is an array, which the readers refuse.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  for (const std::string& body : {cut, deep, std::string("<HTML>"), std::string(""), std::string("\"text\""),
                                  std::string("{\"properties\":{\"periods\":\"none\"}}"),
                                  std::string("{\"periods\":[{\"name\":7,\"detailedForecast\":null}]}"),
                                  std::string("{\"@graph\":{\"id\":1}}"), std::string("{\"a\":\"\xff\xfe\"}")}) {
    // Shortened because the nested body alone is 200,000 characters long.
    SCOPED_TRACE(body.substr(0, 40));
    const auto forecast = read_forecast(body);
    // Nothing or an empty forecast will do: the body whose period has name 7 has a proper periods
    // array, so it is read as a forecast without periods.
    if (forecast) {
      EXPECT_TRUE(forecast->periods.empty());
    }
    EXPECT_FALSE(read_point(body));
    EXPECT_FALSE(read_product_list(body));
    EXPECT_FALSE(read_station(body));
  }
}

TEST(ApiAnswersTest, TimesOfTheApiAndOfHttp) {
  // Zero is a real time, distinct from the nothing that a refused text gives.
  EXPECT_EQ(parse_iso_time("1970-01-01T00:00:00+00:00"), 0);
  EXPECT_EQ(parse_iso_time("2026-12-30T18:00:00-05:00"), parse_iso_time("2026-12-30T23:00:00Z"));
  // Without an offset or Z the moment is unknown, so the text is refused; the next one fails on
  // month 13.
  EXPECT_FALSE(parse_iso_time("2026-12-30T18:00:00"));
  EXPECT_FALSE(parse_iso_time("2026-13-30T18:00:00Z"));
  const auto date = parse_http_date("Wed, 30 Dec 2026 19:58:33 GMT");
  ASSERT_TRUE(date);
  EXPECT_EQ(date, parse_iso_time("2026-12-30T19:58:33Z"));
  EXPECT_EQ(http_date(*date), "Wed, 30 Dec 2026 19:58:33 GMT");
  // The 33 seconds are dropped, not rounded up to 19:59.
  EXPECT_EQ(utc_minute_text(*date), "2026-12-30 19:58 UTC");
  EXPECT_EQ(cache_control_max_age("public, max-age=481, s-maxage=3600"), 481);
  // s-maxage does not stand in for max-age: alone it gives nothing, and above it leaves 481 in
  // force. no-cache counts as an age of 0.
  EXPECT_EQ(cache_control_max_age("s-maxage=3600"), std::nullopt);
  EXPECT_EQ(cache_control_max_age("no-cache"), 0);
}

}  // namespace
}  // namespace skyrelay::nws
