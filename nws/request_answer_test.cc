/*
 * Runs a RequestAnswerer against a scripted transport and a hand-moved clock, to pin which kind of
 * answer comes out: fresh, reused, stale or unavailable. The rig holds one zone source, and a test
 * that needs the service calls serve() first. Time passes only where a test or a request callback
 * advances the clock, so ages and time bounds come out exact.
 */
#include "nws/request_answer.h"

#include <gtest/gtest.h>

#include "nws/nws_test_fixture.h"

namespace skyrelay::nws {
namespace {

using testing::answer;
using testing::api_headers;
using testing::ClientRig;
using testing::sample;
using testing::transport_failure;

// 58 minutes after the 21:02 update in the sample forecast, so the data starts out current.
const Seconds sju_time = *parse_iso_time("2024-10-08T22:00:00Z");
constexpr const char* zone_path = "/zones/forecast/PRZ001/forecast";

struct AnswerRig : ClientRig {
  // ClientRig is built first, so its cache, clock and log exist by the time the answerer is handed
  // them.
  AnswerRig() : ClientRig(sju_time), answerer({}, cache, clock, [this](const std::string& l) { log.push_back(l); }) {
    source = std::move(parse_nws_source("zone PRZ001").source);
    sources = {named_source(*source, client)};
  }
  void serve() {
    transport.on(zone_path, answer(200, sample("zones-forecast-PRZ001-forecast.geo.json"), "application/geo+json",
                                   api_headers(481, "Tue, 08 Oct 2024 21:02:00 GMT")));
  }
  RequestAnswerer answerer;
  // Owns the object that the entry in sources was made from. Declared before sources, it is
  // destroyed after it.
  std::unique_ptr<NwsSource> source;
  std::vector<NamedSource> sources;
};

TEST(RequestAnswerTest, ARecentReplyIsGivenAgainWithNoRequest) {
  AnswerRig rig;
  rig.serve();
  ASSERT_TRUE(rig.answerer.refresh("METRO SJU", rig.sources));
  rig.clock.advance(30 * 60);  // the HTTP entry is stale by now
  const RequestAnswer reply = rig.answerer.answer("METRO SJU", rig.sources);
  EXPECT_EQ(reply.kind, AnswerKind::reused);
  EXPECT_EQ(reply.lines[0], "Zone forecast for PRZ001");
  EXPECT_EQ(rig.transport.requests().size(), 1u);
}

TEST(RequestAnswerTest, SourcesAreTriedInOrder) {
  AnswerRig rig;
  rig.serve();
  int asked = 0;
  std::vector<NamedSource> sources = {{"file missing",
                                       [&](Seconds) {
                                         ++asked;
                                         SourceResult failed;
                                         failed.failure = "no such file";
                                         return failed;
                                       }},
                                      rig.sources[0]};
  // The failing entry stands first: asked shows it was tried once, and the fresh reply shows its
  // failure did not end the search.
  const RequestAnswer reply = rig.answerer.answer("METRO SJU", sources);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(reply.kind, AnswerKind::fresh);
  EXPECT_EQ(reply.source, "zone PRZ001");
  EXPECT_NE(rig.log_text().find("METRO SJU: source file missing failed: no such file"), std::string::npos);
}

TEST(RequestAnswerTest, WithTheServiceDownTheLastGoodReplyUntilMaxStaleThenUnavailable) {
  AnswerRig rig;
  rig.serve();
  ASSERT_EQ(rig.answerer.answer("METRO SJU", rig.sources).kind, AnswerKind::fresh);
  rig.transport.only(zone_path, transport_failure(TransportFailure::refused, "Couldn't connect to server"));

  rig.clock.advance(10 * 3600);
  const RequestAnswer stale = rig.answerer.answer("METRO SJU", rig.sources);
  EXPECT_EQ(stale.kind, AnswerKind::stale);
  // A reply needs at least nine lines, and the stale notice goes on top of them, hence more than
  // nine.
  ASSERT_GT(stale.lines.size(), 9u);
  EXPECT_EQ(stale.lines[0].rfind("Weather data of 2024-10-08 21:02 UTC, 10 hours old", 0), 0u) << stale.lines[0];
  EXPECT_EQ(stale.lines[1], "Zone forecast for PRZ001");

  // Together with the ten hours above, this is 36 hours and one second since the fresh reply, just
  // past what may still be given.
  rig.clock.advance(26 * 3600 + 1);
  const RequestAnswer gone = rig.answerer.answer("METRO SJU", rig.sources);
  EXPECT_EQ(gone.kind, AnswerKind::unavailable);
  EXPECT_TRUE(gone.lines.empty());
  EXPECT_NE(rig.log_text().find("unavailable"), std::string::npos);
}

TEST(RequestAnswerTest, NothingCachedAndNothingAnsweredIsUnavailable) {
  AnswerRig rig;
  rig.transport.on(zone_path, transport_failure(TransportFailure::timed_out, "Operation timed out"));
  EXPECT_EQ(rig.answerer.answer("METRO SJU", rig.sources).kind, AnswerKind::unavailable);
}

TEST(RequestAnswerTest, TheAnswersBoundHoldsOverSlowSources) {
  AnswerRig rig;
  // Every request stalls for its whole timeout.
  rig.transport.during_requests([&rig](const HttpRequest& request) { rig.clock.advance(request.timeout); });
  rig.transport.on(zone_path, transport_failure(TransportFailure::timed_out, "Operation timed out"));
  // Five copies of one source, so the waits would add up if each had its full timeout; the answer
  // as a whole must end within 45 seconds.
  std::vector<NamedSource> sources(5, rig.sources[0]);
  EXPECT_EQ(rig.answerer.answer("METRO SJU", sources).kind, AnswerKind::unavailable);
  EXPECT_LE(rig.clock.now() - sju_time, 45);
}

}  // namespace
}  // namespace skyrelay::nws
