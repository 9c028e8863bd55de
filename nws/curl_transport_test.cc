// The libcurl transport against the recorded-answer server of the tests,
// on an ephemeral port of the loopback address: what it sends, what it
// reads back, and each of its bounds.

#include "nws/curl_transport.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <sstream>

#include <nlohmann/json.hpp>

#include "nws/disk_cache_store.h"
#include "nws/nws_test_fixture.h"
#include "nws/sources.h"
#include "tests/e2e/process.h"

namespace skyrelay::nws {
namespace {

constexpr const char* user_agent = "wxgate-test/1.0 (sysop@example.org)";

// Runs the recorded-answer server as a child process for one test, with a temporary directory for
// its record of requests.
class RecordedApi {
 public:
  // The options come after the fixed arguments and add faults to single paths.
  explicit RecordedApi(const std::vector<std::string>& options = {}) {
    directory_ = e2e::make_temporary_directory();
    record_ = directory_ + "/requests.jsonl";
    std::vector<std::string> argv = {PYTHON3, NWS_SERVER, "--samples", NWS_SAMPLES_DIR, "--record", record_};
    argv.insert(argv.end(), options.begin(), options.end());
    server_ = std::make_unique<e2e::Process>(argv, e2e::Process::Options{});
    // The server chooses its port and names it on its first line: "PORT 40123" gives "40123". With
    // no such line the port stays empty and up() is false, which the tests check before anything
    // else.
    const auto line = server_->first_line(20000);
    if (line && line->rfind("PORT ", 0) == 0) port_ = line->substr(5);
  }
  // The server goes before its directory, since it writes its record in there.
  ~RecordedApi() {
    server_.reset();
    e2e::remove_tree(directory_);
  }

  std::string base() const { return "http://127.0.0.1:" + port_; }
  bool up() const { return !port_.empty(); }

  // What the server received, one request an element.
  std::vector<nlohmann::json> received() const {
    // The record is read afresh on each call, so a test asks after its requests have been
    // answered. Each line is one JSON object.
    std::vector<nlohmann::json> requests;
    std::istringstream lines(e2e::read_file(record_));
    for (std::string line; std::getline(lines, line);) requests.push_back(nlohmann::json::parse(line));
    return requests;
  }

 private:
  std::string directory_, record_, port_;
  std::unique_ptr<e2e::Process> server_;
};

// `name` must be in lower case, since only the recorded names are lowered. A header that was not
// sent gives an empty string, which the tests use to show its absence.
std::string header_of(const nlohmann::json& request, const std::string& name) {
  for (const auto& [key, value] : request["headers"].items()) {
    std::string lower = key;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower == name) return value.get<std::string>();
  }
  return {};
}

// A plain request: no If-Modified-Since, and 20 seconds for the whole of it.
HttpRequest get(const std::string& url, const std::string& accept = geo_json) { return {url, accept, "", 20}; }

TEST(CurlTransportTest, SendsUserAgentAndAcceptAndNothingElseInThePath) {
  RecordedApi api;
  ASSERT_TRUE(api.up());
  CurlTransport transport(user_agent);
  const HttpResponse response = transport.get(get(api.base() + "/zones/forecast/PRZ001/forecast"));
  ASSERT_EQ(response.failure, TransportFailure::none) << response.failure_text;
  EXPECT_EQ(response.status, 200);
  // The server's answers lead back to it, as the API's lead to the API.
  std::string expected = testing::sample("zones-forecast-PRZ001-forecast.geo.json");
  // The sample holds the public API's address, 23 characters long, where the server puts its own.
  // The search goes on from the same place, as the replacement cannot match again.
  for (std::size_t at = expected.find("https://api.weather.gov"); at != std::string::npos;
       at = expected.find("https://api.weather.gov", at)) {
    expected.replace(at, 23, api.base());
  }
  EXPECT_EQ(response.body, expected);
  // Names are asked for in lower case, the form in which take_header stores them.
  EXPECT_EQ(response.header("content-type"), "application/geo+json");
  EXPECT_EQ(response.header("x-correlation-id"), "5a1f3c9e");
  EXPECT_EQ(response.header("last-modified"), "Wed, 30 Dec 2026 19:58:33 GMT");

  const auto received = api.received();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0]["path"], "/zones/forecast/PRZ001/forecast");
  EXPECT_EQ(header_of(received[0], "user-agent"), user_agent);
  EXPECT_EQ(header_of(received[0], "accept"), "application/geo+json");
  EXPECT_EQ(header_of(received[0], "if-modified-since"), "");
}

// A 304 is a completed transfer to curl, so it arrives as a status with an empty body, and the
// caller has to turn to its stored copy.
TEST(CurlTransportTest, RevalidationGetsA304WithNoBody) {
  RecordedApi api;
  ASSERT_TRUE(api.up());
  CurlTransport transport(user_agent);
  HttpRequest request = get(api.base() + "/products/types/ZFP/locations/BIS", ld_json);
  request.if_modified_since = "Wed, 30 Dec 2026 19:58:33 GMT";
  const HttpResponse response = transport.get(request);
  EXPECT_EQ(response.status, 304);
  EXPECT_EQ(response.body, "");
  const auto received = api.received();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(header_of(received[0], "if-modified-since"), "Wed, 30 Dec 2026 19:58:33 GMT");
  EXPECT_EQ(header_of(received[0], "accept"), "application/ld+json");
}

TEST(CurlTransportTest, EveryRequestIsBounded) {
  // Each path gets one fault, so the three bounds are tried against one server. The stall of 30
  // seconds is far longer than the one second the request allows, so the time limit must be what
  // ends it.
  RecordedApi api({"--fault", "/zones/forecast/OHZ055/forecast=stall", "--stall-seconds", "30", "--fault",
                   "/gridpoints/ILN/88,83/forecast=big", "--fault", "/points/1,1=drop"});
  ASSERT_TRUE(api.up());
  CurlTransport transport(user_agent);
  HttpRequest stalled = get(api.base() + "/zones/forecast/OHZ055/forecast");
  stalled.timeout = 1;
  EXPECT_EQ(transport.get(stalled).failure, TransportFailure::timed_out);

  const HttpResponse big = transport.get(get(api.base() + "/gridpoints/ILN/88,83/forecast"));
  EXPECT_EQ(big.failure, TransportFailure::too_large);
  // The text gives max_body divided by 1024, so the default limit is 2097152 bytes.
  EXPECT_NE(big.failure_text.find("larger than 2048 KiB"), std::string::npos);
  EXPECT_TRUE(big.body.empty());

  // A dropped connection matches none of the curl codes that failure_of names, so it falls to
  // `other`.
  EXPECT_EQ(transport.get(get(api.base() + "/points/1,1")).failure, TransportFailure::other);
}

TEST(CurlTransportTest, RefusedConnectionsAndRefusedUrls) {
  // A port nobody listens on: bound, then closed.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // The zeroed port makes the system choose a free one, which getsockname then reads back. The
  // socket never listens, so a connection to that port is refused.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  CurlTransport transport(user_agent);
  const std::string closed = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/zones";
  EXPECT_EQ(transport.get(get(closed)).failure, TransportFailure::refused);

  // Plain HTTP to an address that is not loopback is turned down by url_refusal before a curl
  // handle exists, so nothing goes out on the network.
  const HttpResponse plain = transport.get(get("http://192.0.2.1/zones"));
  EXPECT_EQ(plain.failure, TransportFailure::url_refused);
  EXPECT_NE(plain.failure_text.find("loopback"), std::string::npos);
}

TEST(CurlTransportTest, TlsIsSpokenToHttpsUrls) {
  RecordedApi api;
  ASSERT_TRUE(api.up());
  CurlTransport transport(user_agent);
  // The server speaks plain HTTP: a TLS handshake with it fails.
  std::string url = api.base() + "/zones/forecast/PRZ001/forecast";
  // Only the scheme changes: "http" becomes "https", with the same host, port and path.
  url.replace(0, 4, "https");
  const HttpResponse response = transport.get(get(url));
  // The kind of failure is left open and only success is ruled out. The status stays 0 because get
  // asks curl for it only after a completed transfer.
  EXPECT_NE(response.failure, TransportFailure::none);
  EXPECT_EQ(response.status, 0);
}

// Joins the real transport, the disk store and the client, with only the clock replaced, so
// freshness depends on the times set here and not on how long the test runs.
TEST(CurlTransportTest, WholeChainAnswersTheSecondTimeFromTheCacheOnDisk) {
  RecordedApi api;
  ASSERT_TRUE(api.up());
  const std::string cache_directory = e2e::make_temporary_directory();
  CurlTransport transport(user_agent);
  // The callbacks hold references to the complaints and the log, so both are declared before the
  // objects that call them and outlive them.
  std::vector<std::string> complaints;
  DiskCacheStore cache(cache_directory, [&](const std::string& c) { complaints.push_back(c); });
  testing::VirtualClock clock(*parse_iso_time("2024-10-08T22:00:00Z"));
  std::vector<std::string> log;
  ClientSettings settings;
  settings.api = api.base();
  NwsClient client(settings, transport, cache, clock, [&](const std::string& l) { log.push_back(l); });
  const auto source = std::move(parse_nws_source("zfp SJU PRZ001").source);
  // The San Juan product is listed under a location the samples do not
  // have: the list answers 404, and the zone forecast is the next source.
  const SourceResult zfp = source->produce(client, clock.now() + 45);
  EXPECT_FALSE(zfp.ok());
  const auto zone = std::move(parse_nws_source("zone PRZ001").source);
  const SourceResult first = zone->produce(client, clock.now() + 45);
  ASSERT_TRUE(first.ok()) << first.failure;
  // One minute on, the zone's entry must still serve without a new request.
  clock.advance(60);
  const SourceResult second = zone->produce(client, clock.now() + 45);
  ASSERT_TRUE(second.ok()) << second.failure;
  // Equal lines show that the entry came through the file unchanged; the count of requests below
  // shows that it was the file that answered.
  EXPECT_EQ(second.lines, first.lines);
  EXPECT_EQ(api.received().size(), 2u);  // the list, and the zone once
  EXPECT_TRUE(complaints.empty());
  e2e::remove_tree(cache_directory);
}

}  // namespace
}  // namespace skyrelay::nws
