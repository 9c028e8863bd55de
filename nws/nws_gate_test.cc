// The NWS source kinds in the gateway: their keys judged as the
// configuration is read, the replies they give a caller through the
// gateway's sources in order, the last good reply when the API is gone,
// the background refresh, and the sections --suggest prints.

#include "nws/nws_gate.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>
#include <sstream>

#include "nws/nws_test_fixture.h"
#include "wxgate/gateway_reports.h"

namespace wxgate {
namespace {

using nws::testing::answer;
using nws::testing::api_headers;
using nws::testing::sample;
using nws::testing::transport_failure;

// Fifty-nine minutes after the 14:01 UTC issue time of the sample product, so the ages expected
// below follow from this start plus what each test advances.
const nws::Seconds bis_time = *nws::parse_iso_time("2015-06-09T15:00:00Z");

// Keeps what the gate and the reports log as one text, so that a test can look for a phrase in it.
// Both methods take the mutex, and text() returns a copy, so a reader never sees a half-written
// line.
class RecordingLog final : public GateLog {
 public:
  void line(std::string_view text) override {
    const std::lock_guard lock(mutex_);
    text_ += std::string(text) + "\n";
  }
  std::string text() {
    const std::lock_guard lock(mutex_);
    return text_;
  }

 private:
  std::mutex mutex_;
  std::string text_;
};

// Ends inside an open [service] section. A case can therefore append "refresh = 10s\n" and have it
// read as a service key, or open a section of its own with "[metro BIS]".
constexpr const char* service_lines =
    "[service]\n"
    "user_agent = wxgate-test/1.0 (sysop@example.org)\n";

class NwsGateTest : public ::testing::Test {
 protected:
  // The kinds must be in the registry before read() is called, since the reading judges each
  // source line through that registry.
  NwsGateTest() { gate_.register_kinds(registry_); }

  ConfigReading read(const std::string& text) { return read_config(text, registry_, "/etc/wxgate"); }

  // Scripts the pair of answers that one zfp reply needs, the list of products for the office and
  // then the product itself. Both are fresh for 300 s of the virtual clock, which the tests step
  // past on purpose.
  void serve_bis() {
    transport_.on("/products/types/ZFP/locations/BIS",
                  answer(200, sample("products-types-ZFP-locations-BIS.json"), "application/ld+json",
                         api_headers(300, "Tue, 09 Jun 2015 14:01:00 GMT")));
    transport_.on("/products/ce5d839d-ab02-4687-9d26-9034b4566815",
                  answer(200, sample("product-ZFP-BIS.json"), "application/ld+json",
                         api_headers(300, "Tue, 09 Jun 2015 14:01:00 GMT")));
  }
  void api_gone() {
    for (const char* path : {"/products/types/ZFP/locations/BIS", "/products/ce5d839d-ab02-4687-9d26-9034b4566815"}) {
      // only() replaces the queue of the path. With on() the failure would be queued behind the
      // 200, and the next request would still get the good answer once.
      transport_.only(path, transport_failure(nws::TransportFailure::refused, "Couldn't connect to server"));
    }
  }

  // Plays one call. The GatewayReports is built anew each time, so whatever a second call reuses
  // must be held outside it. The result is empty when no report could be given.
  std::optional<std::string> ask(const GatewayConfig& config, const std::string& request_text) {
    // This deadline is on the real steady clock, not the virtual one: advancing clock_ by hours
    // does not use up the 20 s.
    GatewayReports reports(config, log_, "",
                           [] { return std::chrono::steady_clock::now() + std::chrono::seconds(20); });
    // "METRO BIS" has its blank at 5, so the name starts at 6 and is "BIS". A text that does not
    // start with "FP " is taken as a metro request.
    farend::Request request{
        request_text.rfind("FP ", 0) == 0 ? farend::RequestKind::state_forecast : farend::RequestKind::metro,
        request_text.substr(request_text.find(' ') + 1)};
    return reports.report(request, farend::Nanos(0));
  }

  nws::testing::VirtualClock clock_{bis_time};
  nws::testing::ScriptedTransport transport_;
  RecordingLog log_;
  // Declared after the clock, the transport and the log because it is given all three: members are
  // built in this order and destroyed in reverse, so the gate never outlives them.
  NwsGate gate_{log_, NwsMachine{&transport_, &clock_}};
  SourceRegistry registry_;
};

TEST_F(NwsGateTest, KeysAndSourceLinesJudged) {
  struct Case {
    std::string text;
    std::string finding;  // empty: none
  };
  // Each text is a whole configuration, and the finding is a part of the message expected first.
  // The limits are tried from outside: 10s is under the 60 s floor, 15 periods is one over 14,
  // 39.99071 has five decimals, and 30 and 30d lack an accepted unit.
  const std::vector<Case> cases = {
      {"[metro BIS]\nsource = zfp BIS NDZ001\n", "needs [service] user_agent"},
      {"[service]\nuser_agent = wxgate/1.0\n[metro BIS]\nsource = zfp BIS NDZ001\n", "names no contact"},
      {std::string(service_lines) + "[metro BIS]\nsource = zfp BIS NDZ001\nsource = zone NDZ001\n", ""},
      {std::string(service_lines) + "api = http://api.weather.gov\n", "only for this machine's loopback"},
      {std::string(service_lines) + "api = http://127.0.0.1:6403\nrefresh = 15m\nmax_stale = 36h\n", ""},
      {std::string(service_lines) + "refresh = 30\n", "a duration with its unit"},
      {std::string(service_lines) + "max_stale = 30d\n", "a duration with its unit"},
      {std::string(service_lines) + "refresh = 10s\n", "from 60 s to 24 h"},
      {std::string(service_lines) + "[metro BIS]\nsource = zfp BIS\n", "zfp needs an office and at least one zone"},
      {std::string(service_lines) + "[metro BIS]\nsource = point 39.99071,-82.8769\n", "at most four decimals"},
      {std::string(service_lines) +
           "[fp OH]\ntitle = Ohio\nregion = Central | OHZ055\nregion = South | OHZ077\nperiods = 3\nsource = regions\n",
       ""},
      {std::string(service_lines) + "[fp OH]\nregion = Central OHZ055\nsource = regions\n", "NAME | ZONE"},
      {std::string(service_lines) + "[fp OH]\nregion = Central | OHZ055\nperiods = 15\nsource = regions\n",
       "from 1 to 14"},
      {std::string(service_lines) + "[fp OH]\nsource = regions\n", "region = NAME | ZONE lines"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const ConfigReading reading = read(c.text);
    if (c.finding.empty()) {
      // On failure the first finding is printed. The emptiness check is needed because the message
      // operand must not call front() on an empty list.
      EXPECT_THAT(reading.findings, ::testing::IsEmpty())
          << (reading.findings.empty() ? "" : finding_text(reading.findings.front()));
    } else {
      // ASSERT rather than EXPECT, since the next line reads front().
      ASSERT_FALSE(reading.findings.empty());
      EXPECT_THAT(finding_text(reading.findings.front()), ::testing::HasSubstr(c.finding));
    }
  }
}

TEST_F(NwsGateTest, ACallerGetsTheProductThenTheReplyAgainWithNoRequest) {
  serve_bis();
  const ConfigReading reading = read(std::string(service_lines) + "[metro BIS]\nsource = zfp BIS NDZ001\n");
  ASSERT_THAT(reading.findings, ::testing::IsEmpty());
  const auto first = ask(reading.config, "METRO BIS");
  ASSERT_TRUE(first);
  EXPECT_THAT(*first, ::testing::StartsWith("ZONE FORECAST PRODUCT FOR WESTERN AND CENTRAL NORTH DAKOTA\r\n"));
  EXPECT_THAT(*first, ::testing::HasSubstr("\r\n.REST OF TODAY...SUNNY."));
  // One request for the list and one for the product.
  EXPECT_EQ(transport_.requests().size(), 2u);
  EXPECT_THAT(log_.text(), ::testing::HasSubstr("answered by zfp BIS NDZ001, issued 2015-06-09 14:01 UTC"));

  clock_.advance(20 * 60);  // the HTTP entries are stale, the reply is not
  EXPECT_EQ(ask(reading.config, "METRO BIS"), first);
  // 20 minutes is 1200 s, well past the 300 s max-age, so going back to the HTTP cache would have
  // cost requests. A count still at two shows that the kept reply was given without asking.
  EXPECT_EQ(transport_.requests().size(), 2u);
}

TEST_F(NwsGateTest, WithTheApiGoneTheLastGoodReplyUnderItsAgeThenUnavailable) {
  serve_bis();
  const ConfigReading reading = read(std::string(service_lines) + "[metro BIS]\nsource = zfp BIS NDZ001\n");
  const auto first = ask(reading.config, "METRO BIS");
  ASSERT_TRUE(first);
  api_gone();

  // The virtual time is now 01:00 UTC, 10 h 59 min after the 14:01 issue. The age is cut to whole
  // hours, hence "10 hours old" below.
  clock_.advance(10 * 3600);
  const auto kept = ask(reading.config, "METRO BIS");
  ASSERT_TRUE(kept);
  // The age line stays as written, so that the board's filter drops it.
  EXPECT_THAT(*kept, ::testing::StartsWith("Weather data of 2015-06-09 14:01 UTC, 10 hours old\r\n"));
  // Past the first CRLF, the kept reply must equal the first one byte for byte.
  EXPECT_EQ(kept->substr(kept->find("\r\n") + 2), *first);
  EXPECT_THAT(log_.text(), ::testing::HasSubstr("answered by zfp BIS NDZ001, the last good reply, made"));

  // 37 hours in all since the reply was made, beyond the 36 hours that AnswerSettings has as its
  // default max_stale. Serving it at 10 hours must not have renewed its age.
  clock_.advance(27 * 3600);
  EXPECT_FALSE(ask(reading.config, "METRO BIS"));
  EXPECT_THAT(log_.text(), ::testing::HasSubstr("unavailable, no source answered"));
}

TEST_F(NwsGateTest, SourcesInOrderAndAFailedOneLogged) {
  serve_bis();
  // The zone source comes first and its path is not scripted, so the transport answers it with a
  // 404 and the gateway has to move on to zfp.
  const ConfigReading reading =
      read(std::string(service_lines) + "[metro BIS]\nsource = zone NDZ001\nsource = zfp BIS NDZ001\n");
  ASSERT_TRUE(ask(reading.config, "METRO BIS"));
  const std::string log = log_.text();
  EXPECT_THAT(log, ::testing::HasSubstr("no report from zone NDZ001: status 404"));
  EXPECT_THAT(log, ::testing::HasSubstr("answered by zfp BIS NDZ001"));
}

TEST_F(NwsGateTest, AllTheSourcesOfARequestShareOneDeadline) {
  const ConfigReading reading = read(std::string(service_lines) +
                                     "[metro BIS]\nsource = zone NDZ001\nsource = zone NDZ002\nsource = zone NDZ003\n");
  // Counts how often the reports ask for a deadline. One made per source would let three slow
  // sources hold the caller three times as long.
  int deadlines = 0;
  GatewayReports reports(reading.config, log_, "", [&] {
    ++deadlines;
    return std::chrono::steady_clock::now() + std::chrono::seconds(20);
  });
  EXPECT_FALSE(reports.report({farend::RequestKind::metro, "BIS"}, farend::Nanos(0)));
  // None of the zones is scripted, so each source fails on a single 404 and the next is still
  // tried.
  EXPECT_EQ(transport_.requests().size(), 3u);
  EXPECT_EQ(deadlines, 1);
}

TEST_F(NwsGateTest, TheRefreshMakesTheNextCallCostNoRequest) {
  serve_bis();
  const ConfigReading reading = read(std::string(service_lines) + "[metro BIS]\nsource = zfp BIS NDZ001\n");
  // The result is the number of requests that could not be refreshed, 0 here and 1 at the end of
  // the test.
  EXPECT_EQ(gate_.refresh_all(reading.config), 0);
  EXPECT_EQ(transport_.requests().size(), 2u);
  EXPECT_THAT(log_.text(), ::testing::HasSubstr("refresh: METRO BIS: zfp BIS NDZ001, issued"));
  ASSERT_TRUE(ask(reading.config, "METRO BIS"));
  EXPECT_EQ(transport_.requests().size(), 2u);
  // Within the answers' max-age the refresh asks nothing either; past it
  // the API is asked, and its failure counted.
  api_gone();
  // The clock has not moved since the first refresh, so the cached answers still serve and the
  // refused connection is not met.
  EXPECT_EQ(gate_.refresh_all(reading.config), 0);
  // One second past the 300 s max-age.
  clock_.advance(301);
  EXPECT_EQ(gate_.refresh_all(reading.config), 1);
}

// Runs both forms of the suggestion, then reads their output back as a configuration. The metro
// form goes from the station to its point, the fp form from the state to its list of zones.
TEST_F(NwsGateTest, SuggestPrintsSectionsReadyToPaste) {
  transport_.on("/stations/KCMH", answer(200, sample("stations-KCMH.geo.json")));
  transport_.on("/points/39.9907,-82.8769", answer(200, sample("points-39.9907,-82.8769.geo.json")));
  transport_.on("/zones?type=forecast&area=OH", answer(200, sample("zones-type-forecast-area-OH.geo.json")));
  const ConfigReading reading = read(service_lines);
  std::ostringstream metro, fp;
  // The lower-case "cmh" must come out as "[metro CMH]" and be looked up as station KCMH.
  EXPECT_EQ(suggest_sections(gate_, reading.config.service, "metro", "cmh", metro), 0);
  EXPECT_THAT(metro.str(), ::testing::HasSubstr("[metro CMH]\nsource = zfp ILN OHZ055\nsource = zone OHZ055\n"
                                                "source = point 39.9907,-82.8769\n"));
  EXPECT_EQ(suggest_sections(gate_, reading.config.service, "fp", "OH", fp), 0);
  EXPECT_THAT(fp.str(), ::testing::HasSubstr("[fp OH]\ntitle = State forecast for OH\n# office CLE\n"
                                             "region = Cuyahoga | OHZ010\n# office ILN\n"
                                             "region = Franklin | OHZ055\nregion = Hamilton | OHZ077\n"));
  // What it prints is a configuration the gateway reads.
  const ConfigReading pasted = read(std::string(service_lines) + metro.str() + fp.str());
  EXPECT_THAT(pasted.findings, ::testing::IsEmpty());
  std::ostringstream bad;
  // A name with a slash is turned down with 2, where the suggestions above return 0.
  EXPECT_EQ(suggest_sections(gate_, reading.config.service, "metro", "C/H", bad), 2);
}

}  // namespace
}  // namespace wxgate
