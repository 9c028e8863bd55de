// The NWS source kinds of a wxgate section, each making a reply from the
// API through the client:
//   zfp OFFICE ZONE [ZONE...]  the office's newest Zone Forecast Product,
//                              cut to the segments that name the zones
//   zone ZONE                  the zone's forecast periods
//   point LAT,LON              the point's forecast periods
//   regions                    a state summary from the section's
//                              "region = NAME | ZONE" lines

#ifndef NWS_SOURCES_H
#define NWS_SOURCES_H

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "nws/nws_client.h"

namespace skyrelay::nws {

// Data older than this is not served as current, however fresh HTTP
// calls the answer.
constexpr Seconds max_data_age = 48 * 3600;
// Fewer lines than this are no report for the board.
constexpr std::size_t fewest_report_lines = 9;

struct SourceResult {
  std::vector<std::string> lines;
  Seconds data_time = 0;  // the data's own time; 0 when it gave none
  std::string failure;    // empty when it made a reply
  // The section names what the API does not know (a 400 or 404, an office
  // without the product, a zone not in it): the reason of the failure, or
  // of a region left out of a summary. --check calls the configuration bad.
  bool configuration_error = false;

  bool ok() const { return failure.empty(); }
};

class NwsSource {
 public:
  virtual ~NwsSource() = default;
  // "zfp BIS NDZ001", for the log and --check.
  virtual std::string describe() const = 0;
  // The API paths it asks for first, for the background refresh.
  virtual SourceResult produce(NwsClient& client, Seconds deadline) = 0;
};

struct Region {
  std::string name;
  std::string zone;
};

// What a section says about its summary, for `regions`.
struct RegionsSettings {
  std::string title;
  std::vector<Region> regions;
  std::size_t periods = 2;
};

struct SourceParse {
  std::unique_ptr<NwsSource> source;
  std::string error;  // what is wrong with the line, when there is no source
};

// Whether a source line's kind is one of this file's.
bool is_nws_source_kind(std::string_view kind);

// "zfp BIS NDZ001", "zone PRZ001", "point 39.9907,-82.8769", "regions".
SourceParse parse_nws_source(std::string_view line, const RegionsSettings& regions = {});

// "NAME | ZONE" of a region line; an error text when it is not one.
std::string parse_region(std::string_view value, Region& region);

// "39.9907,-82.8769" as the API wants it (four decimals at most, no
// trailing zeros); empty when it is not a point.
std::string point_text(std::string_view lat_lon);

}  // namespace skyrelay::nws

#endif
