// What the gateway does, and logs, for each way the API or the network can
// fail it: one row per failure.

#include <gtest/gtest.h>

#include <functional>

#include "nws/api_answers.h"
#include "nws/nws_test_fixture.h"
#include "nws/request_answer.h"
#include "nws/sources.h"

namespace skyrelay::nws {
namespace {

using testing::answer;
using testing::api_headers;
using testing::ClientRig;
using testing::sample;
using testing::transport_failure;

// The zone rows start 58 minutes after the 21:02 Last-Modified that zone_ok sends. The text has to
// parse, since the optional is dereferenced unchecked.
const Seconds sju_time = *parse_iso_time("2024-10-08T22:00:00Z");
const Seconds bis_time = *parse_iso_time("2015-06-09T15:00:00Z");
constexpr const char* zone_path = "/zones/forecast/PRZ001/forecast";
constexpr const char* zone_url = "https://api.weather.gov/zones/forecast/PRZ001/forecast";

// Builds an API error from a sample body and repeats its correlation id as a header, so that the
// two agree. A body read_problem cannot read leaves the header as answer made it.
HttpResponse problem(long status, const char* name) {
  HttpResponse response = answer(status, sample(name), "application/problem+json");
  if (const auto read = read_problem(response.body)) response.headers["x-correlation-id"] = read->correlation_id;
  return response;
}

HttpResponse zone_ok() {
  return answer(200, sample("zones-forecast-PRZ001-forecast.geo.json"), "application/geo+json",
                api_headers(481, "Tue, 08 Oct 2024 21:02:00 GMT"));
}

// One failure, played on a rig of its own: source and now set the scene, serve scripts the
// transport, and the fields after it say what must be seen at the end.
struct Row {
  const char* what_the_server_did;
  const char* source;
  Seconds now;
  // Runs before the source is asked. It gets the whole rig, so it can also move the clock, as the
  // stall row does.
  std::function<void(ClientRig&)> serve;
  bool answered;                    // the source made a reply
  std::size_t requests;             // how many reached the server
  Seconds time_taken;               // on the virtual clock
  // Looked for anywhere in the log text and in any order, so a row pins the words that matter and
  // not whole lines.
  std::vector<std::string> logged;  // each in the log
  // An empty text is found at position 0 of any string, so a row that leaves this out asks nothing
  // of the source's own words.
  const char* failure = "";         // in the source's failure
};

// The failure is found by the transport, by the client from the status, or by the source from the
// body of a 200. Only the 5xx rows expect a retry; the product rows with two requests need one for
// the list and one for the product. The row for 500 scripts one answer and expects two requests,
// so the same answer has to meet both.
std::vector<Row> rows() {
  return {
      {"refuses the connection",
       "zone PRZ001",
       sju_time,
       [](ClientRig& rig) {
         // A failure without a status returns from ask at once, hence one request and no time
         // taken.
         rig.transport.on(zone_path, transport_failure(TransportFailure::refused, "Couldn't connect to server"));
       },
       false,
       1,
       0,
       {zone_url, "Couldn't connect to server"}},
      {"has a name that does not resolve",
       "zone PRZ001",
       sju_time,
       [](ClientRig& rig) {
         rig.transport.on(zone_path, transport_failure(TransportFailure::name_unknown, "Couldn't resolve host name"));
       },
       false,
       1,
       0,
       {zone_url, "Couldn't resolve host name"}},
      {"answers 503 once, then 200",
       "zone PRZ001",
       sju_time,
       [](ClientRig& rig) {
         // The first request takes the 503 and the retry takes the 200; the pause of 5 s between
         // them is all of time_taken.
         rig.transport.on(zone_path, problem(503, "problem-503.json"));
         rig.transport.on(zone_path, zone_ok());
       },
       true,
       2,
       5,
       {zone_url, "status 503 (Unavailable Resource", "X-Correlation-Id", "asking again in 5 s"}},
      {"answers 500 twice",
       "zone PRZ001",
       sju_time,
       [](ClientRig& rig) { rig.transport.on(zone_path, problem(500, "problem-500.json")); },
       false,
       2,
       5,
       {zone_url, "status 500 (Unexpected Problem: An unexpected problem has occurred.; X-Correlation-Id",
        "the API has trouble"}},
      {"answers 404 problem+json",
       "zone PRZ001",
       sju_time,
       [](ClientRig& rig) { rig.transport.on(zone_path, problem(404, "problem-404.json")); },
       false,
       1,
       0,
       {zone_url, "status 404 (Not Found: Not Found; X-Correlation-Id 7c1e40a2)", "wxgate --suggest"}},
      {"answers 400",
       "zone PRZ001",
       sju_time,
       [](ClientRig& rig) {
         // The id is given only in the body, so the one logged comes from the fallback in
         // status_text.
         rig.transport.on(zone_path, answer(400,
                                            R"({"title":"Bad Request","detail":"Invalid parameter",)"
                                            R"("correlationId":"0badc0de"})",
                                            "application/problem+json"));
       },
       false,
       1,
       0,
       {"status 400 (Bad Request: Invalid parameter; X-Correlation-Id 0badc0de)", "wxgate --check"}},
      {"blocks with the CDN's 403 page",
       "zone PRZ001",
       sju_time,
       [](ClientRig& rig) { rig.transport.on(zone_path, answer(403, sample("cdn-403.html"), "text/html")); },
       false,
       1,
       0,
       {zone_url, "status 403", "rate-limited", "no request for 5 s"}},
      {"blocks with a 429 page",
       "zone PRZ001",
       sju_time,
       [](ClientRig& rig) { rig.transport.on(zone_path, answer(429, "<html>Too Many</html>", "text/html")); },
       false,
       1,
       0,
       {"status 429", "rate-limited"}},
      {"refuses the User-Agent with 403 JSON",
       "zone PRZ001",
       sju_time,
       [](ClientRig& rig) {
         // The JSON body parts this 403 from the CDN's page: is_json holds, so the client reports
         // a refusal and sets no back-off.
         rig.transport.on(zone_path, answer(403,
                                            R"({"title":"Forbidden","detail":"Missing User-Agent",)"
                                            R"("correlationId":"1a2b3c4d"})",
                                            "application/problem+json"));
       },
       false,
       1,
       0,
       {"Forbidden: Missing User-Agent; X-Correlation-Id 1a2b3c4d", "set [service] user_agent"}},
      {"sends malformed JSON",
       "zone PRZ001",
       sju_time,
       [](ClientRig& rig) {
         // To the client a 200 is a success whatever its body holds, so nothing is retried. The
         // source finds the broken JSON and quotes the status and correlation id that came with
         // the answer.
         rig.transport.on(zone_path, answer(200, "{\"periods\": [ oops", "application/geo+json",
                                            {{"x-correlation-id", "feedf00d"}}));
       },
       false,
       1,
       0,
       {"source zone PRZ001 failed: the forecast at", zone_url,
        "is not readable JSON (status 200, X-Correlation-Id feedf00d)", "unavailable"},
       "not readable JSON"},
      {"sends JSON cut short",
       "zone PRZ001",
       sju_time,
       [](ClientRig& rig) {
         // Cut at 2000 bytes the document is never closed, so parse_json discards it whole and
         // does not give the periods that did arrive.
         rig.transport.on(zone_path, answer(200, sample("zones-forecast-PRZ001-forecast.geo.json").substr(0, 2000)));
       },
       false,
       1,
       0,
       {},
       "not readable JSON"},
      {"sends a product without productText",
       "zfp BIS NDZ001",
       bis_time,
       [](ClientRig& rig) {
         rig.transport.on("/products/types/ZFP/locations/BIS",
                          answer(200, sample("products-types-ZFP-locations-BIS.json"), "application/ld+json"));
         rig.transport.on("/products/ce5d839d-ab02-4687-9d26-9034b4566815",
                          answer(200, R"({"id":"ce5d839d-ab02-4687-9d26-9034b4566815"})", "application/ld+json"));
       },
       false,
       2,
       0,
       {"source zfp BIS NDZ001 failed", "has no productText (status 200)"},
       "has no productText"},
      {"sends a product without the zone",
       "zfp BIS NDZ099",
       bis_time,
       [](ClientRig& rig) {
         // Both answers are readable; what is missing is the zone within the product, so the
         // failure names zone, product and office.
         rig.transport.on("/products/types/ZFP/locations/BIS",
                          answer(200, sample("products-types-ZFP-locations-BIS.json"), "application/ld+json"));
         rig.transport.on("/products/ce5d839d-ab02-4687-9d26-9034b4566815",
                          answer(200, sample("product-ZFP-BIS.json"), "application/ld+json"));
       },
       false,
       2,
       0,
       {"source zfp BIS NDZ099 failed", "wxgate --suggest"},
       "zone NDZ099 not in product ce5d839d-ab02-4687-9d26-9034b4566815 of office BIS"},
      {"sends an empty product list",
       "zfp XYZ OHZ055",
       bis_time,
       [](ClientRig& rig) {
         rig.transport.on("/products/types/ZFP/locations/XYZ",
                          answer(200, sample("products-types-ZFP-locations-XYZ.json"), "application/ld+json"));
       },
       false,
       1,
       0,
       {},
       "no ZFP from office XYZ"},
      {"sends a forecast that makes a reply under 9 lines",
       "zone PRZ001",
       sju_time,
       [](ClientRig& rig) {
         // Valid JSON with one short period: it makes 5 lines where a report needs 9, so the
         // source turns down its own reply.
         rig.transport.on(zone_path, answer(200, R"({"properties":{"updated":"2024-10-08T21:02:00+00:00",)"
                                                 R"("periods":[{"number":1,"name":"Tonight",)"
                                                 R"("detailedForecast":"Clear."}]}})"));
       },
       false,
       1,
       0,
       {"source zone PRZ001 failed: a reply of 5 lines"},
       "a reply of 5 lines; a report needs 9"},
      {"stalls past the bound",
       "zone PRZ001",
       sju_time,
       [](ClientRig& rig) {
         // The virtual clock stands still during a request unless moved, so the hook advances it
         // by the timeout ask put in the request. That is the 20 s the row expects.
         rig.transport.during_requests([&rig](const HttpRequest& request) { rig.clock.advance(request.timeout); });
         rig.transport.on(
             zone_path, transport_failure(TransportFailure::timed_out, "Operation timed out after 20000 milliseconds"));
       },
       false,
       1,
       20,
       {zone_url, "timed out"}},
  };
}

// Each row gets a new rig, so no cache entry, log line or back-off carries over; a block from one
// row could otherwise keep the next from sending anything.
TEST(FailureTableTest, EachFailureIsHandledAndTold) {
  for (const Row& row : rows()) {
    SCOPED_TRACE(row.what_the_server_did);
    ClientRig rig(row.now);
    row.serve(rig);
    SourceParse parsed = parse_nws_source(row.source);
    ASSERT_TRUE(parsed.source);
    // The source as a caller's request meets it, through the answerer, which
    // logs what the source found wrong.
    SourceResult result;
    // The lambda keeps a copy of what produce gave, since the checks below need the source's own
    // failure as well as the reply. It refers to locals of this turn of the loop, so answer has to
    // run within it.
    const std::vector<NamedSource> sources = {{parsed.source->describe(), [&](Seconds deadline) {
                                                 result = parsed.source->produce(rig.client, deadline);
                                                 return result;
                                               }}};
    RequestAnswerer answerer({}, rig.cache, rig.clock, [&rig](const std::string& l) { rig.log.push_back(l); });
    const RequestAnswer reply = answerer.answer("METRO TEST", sources);
    EXPECT_EQ(result.ok(), row.answered) << result.failure;
    EXPECT_EQ(reply.kind, row.answered ? AnswerKind::fresh : AnswerKind::unavailable);
    EXPECT_EQ(rig.transport.requests().size(), row.requests);
    // Virtual seconds: a retry shows here as the pause of sleep_until, without the test waiting
    // for it.
    EXPECT_EQ(rig.clock.now() - row.now, row.time_taken);
    const std::string log = rig.log_text();
    for (const std::string& part : row.logged) EXPECT_NE(log.find(part), std::string::npos) << part << "\n" << log;
    EXPECT_NE(result.failure.find(row.failure), std::string::npos) << result.failure;
  }
}

// The retry would start at 5 s, and a deadline at 6 s leaves 1 s after it, under the 2 s that ask
// wants. So the 503 is final and the 200 stays untaken.
TEST(FailureTableTest, NoRetryOfA5xxWhenTheBoundLeavesNoRoom) {
  ClientRig rig(sju_time);
  rig.transport.on(zone_path, problem(503, "problem-503.json"));
  rig.transport.on(zone_path, zone_ok());
  EXPECT_FALSE(rig.client.fetch(zone_path, geo_json, sju_time + 6).ok());
  EXPECT_EQ(rig.transport.requests().size(), 1u);
}

// Counted from the start: blocked at 0 for 5 s, silent at 4, asked at 5 and blocked for 10 s,
// silent at 14, asked at 15. Each deadline lies 45 s ahead, so the caller's bound plays no part.
TEST(FailureTableTest, ABlockHoldsBackEveryRequestAndBacksOffLongerEachTime) {
  ClientRig rig(sju_time);
  rig.transport.on(zone_path, answer(403, sample("cdn-403.html"), "text/html"));
  EXPECT_EQ(rig.client.fetch(zone_path, geo_json, rig.clock.now() + 45).failure, FetchFailure::blocked);
  // Within the back-off nothing is sent, to this URL or any other.
  rig.clock.advance(4);
  EXPECT_EQ(rig.client.fetch(zone_path, geo_json, rig.clock.now() + 45).failure, FetchFailure::blocked);
  // The back-off belongs to the client and not to a URL: nothing is scripted for this path, and it
  // still comes back blocked.
  EXPECT_EQ(rig.client.fetch("/zones/forecast/PRZ002/forecast", geo_json, rig.clock.now() + 45).failure,
            FetchFailure::blocked);
  EXPECT_EQ(rig.transport.requests().size(), 1u);
  // Blocked again: twice as long.
  rig.clock.advance(1);
  // At exactly 5 s the block is over, since fetch_once holds back only while now is less than
  // blocked_until_.
  EXPECT_EQ(rig.client.fetch(zone_path, geo_json, rig.clock.now() + 45).failure, FetchFailure::blocked);
  EXPECT_EQ(rig.transport.requests().size(), 2u);
  rig.clock.advance(9);
  rig.client.fetch(zone_path, geo_json, rig.clock.now() + 45);
  EXPECT_EQ(rig.transport.requests().size(), 2u);
  rig.clock.advance(1);
  rig.client.fetch(zone_path, geo_json, rig.clock.now() + 45);
  EXPECT_EQ(rig.transport.requests().size(), 3u);
  EXPECT_NE(rig.log_text().find("no request for 10 s"), std::string::npos);
}

}  // namespace
}  // namespace skyrelay::nws
