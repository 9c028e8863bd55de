/*
 * Drives the client's fetch and url_of against a scripted transport and a clock moved by hand, so
 * that freshness, revalidation and request sharing are checked to the second with no network. A
 * test builds its own ClientRig, scripts the answers for a path, fetches, and then counts the
 * requests the transport recorded. That count and from_cache together tell a cached answer from a
 * renewed one, since both carry the same body. Deadlines are points in time on the rig's clock, so
 * they are taken from its now() once it has been advanced.
 */
#include "nws/nws_client.h"

#include <gtest/gtest.h>

#include <thread>

#include "nws/nws_test_fixture.h"
#include "nws/sources.h"

namespace skyrelay::nws {
namespace {

using testing::answer;
using testing::api_headers;
using testing::ClientRig;
using testing::sample;

constexpr const char* zone_path = "/zones/forecast/PRZ001/forecast";
const Seconds start = *parse_iso_time("2024-10-08T22:00:00Z");

// The date is what a later revalidation must send back as If-Modified-Since; max_age is how many
// seconds the entry counts as fresh.
HttpResponse zone_answer(Seconds max_age = 481) {
  return answer(200, sample("zones-forecast-PRZ001-forecast.geo.json"), "application/geo+json",
                api_headers(max_age, "Tue, 08 Oct 2024 21:02:00 GMT"));
}

TEST(NwsClientTest, EveryRequestSaysWhatItAccepts) {
  ClientRig rig(start);
  rig.transport.on(zone_path, zone_answer());
  ASSERT_TRUE(rig.client.fetch(zone_path, geo_json, start + 45).ok());
  const auto requests = rig.transport.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].url, "https://api.weather.gov/zones/forecast/PRZ001/forecast");
  EXPECT_EQ(requests[0].accept, "application/geo+json");
  EXPECT_EQ(requests[0].if_modified_since, "");
  // The deadline is 45 s off, so the request gets the whole default request_timeout of 20 s.
  EXPECT_EQ(requests[0].timeout, 20);
}

TEST(NwsClientTest, FreshEntryTakesNoRequestAndStaleOneIsRevalidated) {
  ClientRig rig(start);
  rig.transport.on(zone_path, zone_answer(600));
  rig.transport.on(zone_path, answer(304, "", "", api_headers(600, "")));
  const Fetched first = rig.client.fetch(zone_path, geo_json, start + 45);
  ASSERT_TRUE(first.ok());
  EXPECT_FALSE(first.from_cache);

  // One second short of the 600 s of max-age: still fresh.
  rig.clock.advance(599);
  const Fetched warm = rig.client.fetch(zone_path, geo_json, rig.clock.now() + 45);
  EXPECT_TRUE(warm.from_cache);
  EXPECT_EQ(warm.body, first.body);
  EXPECT_EQ(rig.transport.requests().size(), 1u);

  // Now 601 s after the first answer the entry is stale, and the next fetch meets the scripted
  // 304.
  rig.clock.advance(2);
  const Fetched renewed = rig.client.fetch(zone_path, geo_json, rig.clock.now() + 45);
  ASSERT_TRUE(renewed.ok());
  EXPECT_FALSE(renewed.from_cache);
  EXPECT_EQ(renewed.body, first.body);  // the 304 kept the stored body
  const auto requests = rig.transport.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].if_modified_since, "Tue, 08 Oct 2024 21:02:00 GMT");

  // The 304 made it fresh for another max-age.
  rig.clock.advance(500);
  // This is 1101 s after the first answer but 500 s after the 304, so it is fresh only if the
  // lifetime was counted anew.
  EXPECT_TRUE(rig.client.fetch(zone_path, geo_json, rig.clock.now() + 45).from_cache);
  EXPECT_EQ(rig.transport.requests().size(), 2u);
}

TEST(NwsClientTest, ExpiresGivesTheFreshnessWhenThereIsNoMaxAge) {
  ClientRig rig(start);
  rig.transport.on(zone_path,
                   answer(200, sample("zones-forecast-PRZ001-forecast.geo.json"), geo_json,
                          {{"date", "Tue, 08 Oct 2024 22:00:00 GMT"}, {"expires", "Tue, 08 Oct 2024 22:10:00 GMT"}}));
  ASSERT_TRUE(rig.client.fetch(zone_path, geo_json, start + 45).ok());
  rig.clock.advance(599);
  EXPECT_TRUE(rig.client.fetch(zone_path, geo_json, rig.clock.now() + 45).from_cache);
  // Exactly 600 s after Date the clock reaches Expires, and at that second the entry already
  // counts as stale.
  rig.clock.advance(1);
  EXPECT_FALSE(rig.client.fetch(zone_path, geo_json, rig.clock.now() + 45).from_cache);
}

TEST(NwsClientTest, FiftyCallersOfOneColdEntryCauseOneFetch) {
  ClientRig rig(start);
  rig.transport.on(zone_path, zone_answer());
  // The request is held until every caller has asked.
  std::mutex gate_mutex;
  std::condition_variable gate;
  bool open = false;
  // Holds the request open, so that callers arriving meanwhile find it in flight and not yet
  // answered.
  rig.transport.during_requests([&](const HttpRequest&) {
    std::unique_lock lock(gate_mutex);
    gate.wait(lock, [&] { return open; });
  });
  std::atomic<int> answered{0};
  std::vector<std::thread> callers;
  for (int i = 0; i < 50; ++i) {
    callers.emplace_back([&] {
      if (rig.client.fetch(zone_path, geo_json, start + 45).ok()) ++answered;
    });
  }
  // Whichever callers have not reached the client yet find the entry fresh.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  {
    // The flag changes under the mutex the waiter holds while testing it; otherwise the
    // notification could fall between its test and its sleep and be lost.
    const std::lock_guard lock(gate_mutex);
    open = true;
  }
  gate.notify_all();
  for (auto& caller : callers) caller.join();
  EXPECT_EQ(answered, 50);
  EXPECT_EQ(rig.transport.requests().size(), 1u);
}

TEST(NwsClientTest, OnlyUrlsUnderTheApiAreFollowed) {
  ClientRig rig(start);
  EXPECT_EQ(rig.client.url_of("/points/39.9907,-82.8769"), "https://api.weather.gov/points/39.9907,-82.8769");
  EXPECT_EQ(rig.client.url_of("https://api.weather.gov/gridpoints/ILN/88,83/forecast"),
            "https://api.weather.gov/gridpoints/ILN/88,83/forecast");
  // This host begins with the whole text of the API's base, so a bare prefix comparison would let
  // it through.
  EXPECT_EQ(rig.client.url_of("https://api.weather.gov.example.net/x"), "");
  EXPECT_EQ(rig.client.url_of("http://10.0.0.1/gridpoints"), "");
  EXPECT_FALSE(rig.client.fetch("https://elsewhere.example/x", geo_json, start + 45).ok());
  EXPECT_TRUE(rig.transport.requests().empty());
}

}  // namespace
}  // namespace skyrelay::nws
