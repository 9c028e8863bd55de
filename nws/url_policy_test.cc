/*
 * Runs url_refusal over a table of URLs, each with whether it may be fetched, then checks that
 * url_host drops IPv6 brackets and that the refusal of plain http mentions loopback.
 */
#include "nws/url_policy.h"

#include <gtest/gtest.h>

namespace skyrelay::nws {
namespace {

TEST(UrlPolicyTest, HttpsAnywhereHttpOnlyToLoopback) {
  struct Case {
    const char* url;
    bool fetched;
  };
  // Several refused entries are near misses of a loopback address: a longer host name that starts
  // with it, a short form, and user info before or in place of the host.
  const std::vector<Case> cases = {
      {"https://api.weather.gov/points/39.9907,-82.8769", true},
      {"https://api.weather.gov:443/zones", true},
      {"http://127.0.0.1:6403/zones/forecast/OHZ055/forecast", true},
      {"http://127.0.0.9/x", true},
      {"http://[::1]:8080/x", true},
      {"http://localhost/x", true},
      {"http://api.weather.gov/zones", false},
      {"http://127.0.0.1.example.net/x", false},
      {"http://127.1/x", false},
      {"http://user@127.0.0.1/x", false},
      {"http://127.0.0.1@evil.example/x", false},
      {"ftp://api.weather.gov/x", false},
      {"file:///etc/passwd", false},
      {"https://api.weather.gov/zones\r\nHost: x", false},
      {"https:///nohost", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(url_refusal(c.url).empty(), c.fetched) << c.url << ": " << url_refusal(c.url);
  EXPECT_EQ(url_host("http://[::1]:8080/x"), "::1");
  EXPECT_NE(url_refusal("http://api.weather.gov/").find("loopback"), std::string::npos);
}

}  // namespace
}  // namespace skyrelay::nws
