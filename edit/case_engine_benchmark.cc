// Throughput of the case-restoration engine over a report of several MB:
// the FULL edit (three heading lines, then body lines), the JET copy, and the
// brute-force reference doing the FULL edit; and the FULL edit of the text
// the edit benchmark's capture pair gives, the sample reports repeated.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "edit/case_engine.h"
#include "edit/edit_driver.h"
#include "edit/restore_case.h"
#include "tests/support/sim_run.h"
#include "tests/edit/case_engine_reference.h"

namespace {

using skyrelay::edit::BodyLineResult;

constexpr std::size_t report_bytes = 4u << 20;
constexpr std::size_t heading_lines = 3;

const std::vector<std::string_view> openings{
    "TONIGHT...",       "TODAY...",        "MONDAY...",
    "TUESDAY NIGHT...", ".WEDNESDAY...",   ".THURSDAY THROUGH SATURDAY...",
    "REST OF TODAY...", "LATE TONIGHT...", "",
};

const std::vector<std::string_view> phrases{
    "MOSTLY CLOUDY",
    "PARTLY SUNNY",
    "A CHANCE OF SNOW SHOWERS",
    "LIGHT RAIN LIKELY",
    "HIGHS IN THE UPPER 30S",
    "LOWS 15 TO 20",
    "NORTHWEST WINDS 10 TO 20 MPH",
    "CHANCE OF RAIN 40 PERCENT",
    "ACROSS SOUTHWESTERN OHIO AND NORTHERN KENTUCKY",
    "NEAR LAKE ERIE",
    "IN THE CENTRAL MOUNTAINS",
    "FOR THE GREATER CINCINNATI AREA",
    "ALONG THE COAST",
    "THROUGH THE RIVER VALLEY",
    "WITH GUSTS TO 35 MPH",
    "VISIBILITY BELOW ONE MILE AT TIMES",
    "FROM 7 PM EST UNTIL 6 AM EST THURSDAY",
    "IN LOS ANGELES COUNTY",
    "OVER THE FL KEYS",
    "ACCUMULATIONS OF 2 TO 4 INCHES",
    "BLOWING AND DRIFTING SNOW",
    "AN ISOLATED THUNDERSTORM POSSIBLE",
    "FROST IN LOW LYING AREAS",
    "NEW YORK CITY METRO AREA",
    "FOR LATE DECEMBER",
};

const std::vector<std::string_view> fixed_lines{
    "NATIONAL WEATHER SERVICE COLUMBUS OH",
    "OHZ045>047-052>054-060-",
    "$$",
    "STATE FORECAST FOR OHIO",
    "-----------------------",
    "",
};

// Report-like lines in capitals, about 60 characters each, CR LF ended.
std::string make_report() {
  std::mt19937 random(1994);
  auto pick = [&](const std::vector<std::string_view>& list) {
    return list[std::uniform_int_distribution<std::size_t>(0, list.size() - 1)(random)];
  };
  std::string report =
      "ZONE FORECASTS FOR OHIO\r\nNATIONAL WEATHER SERVICE WILMINGTON OH\r\n"
      "400 AM EST MON JAN 3 1994\r\n";
  while (report.size() < report_bytes) {
    if (std::uniform_int_distribution<int>(0, 9)(random) == 0) {
      report += pick(fixed_lines);
      report += "\r\n";
      continue;
    }
    std::string line(pick(openings));
    while (line.size() < 55) {
      line += pick(phrases);
      line += std::uniform_int_distribution<int>(0, 2)(random) == 0 ? ". " : " ";
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    line += '.';
    report += line;
    report += "\r\n";
  }
  return report;
}

const std::string& report() {
  static const std::string text = make_report();
  return text;
}

// Calls `visit` with every line of the report, without its line end.
template <typename Visit>
void for_each_line(const std::string& text, Visit visit) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::size_t stop = end;
    if (stop > start && text[stop - 1] == '\r') --stop;
    visit(std::string_view(text).substr(start, stop - start));
    start = end + 1;
  }
}

void write_line(std::string& out, std::string_view line) {
  out += line;
  out += "\r\n";
}

// The body lines are read into one string whose room goes to the engine
// and comes back with the edited line, as the edit stage does it.
template <typename TitleCase, typename RestoreBody>
void full_edit(const std::string& text, std::string& out, TitleCase title_case, RestoreBody restore_body) {
  std::size_t line_number = 0;
  std::int16_t carry = 0;
  std::string room;
  for_each_line(text, [&](std::string_view line) {
    if (line_number++ < heading_lines) {
      write_line(out, title_case(std::string(line)));
      return;
    }
    room.assign(line);
    BodyLineResult result = restore_body(std::move(room), carry);
    if (!result.dropped) {
      if (result.blank_before) write_line(out, " ");
      write_line(out, result.line);
    }
    room = std::move(result.line);
  });
}

void run_full(benchmark::State& state, bool use_reference) {
  const std::string& text = report();
  std::string out;
  for (auto _ : state) {
    out.clear();
    if (use_reference) {
      full_edit(text, out, skyrelay::edit::reference::title_case_line, skyrelay::edit::reference::restore_body_line);
    } else {
      full_edit(text, out, skyrelay::edit::title_case_line, skyrelay::edit::restore_body_line);
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}

void BM_FullEdit(benchmark::State& state) { run_full(state, false); }

void BM_FullEditReference(benchmark::State& state) { run_full(state, true); }

void BM_JetCopy(benchmark::State& state) {
  const std::string& text = report();
  std::string out;
  for (auto _ : state) {
    out.clear();
    for_each_line(text, [&](std::string_view line) { write_line(out, line); });
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}

// The edit stage itself, as a run performs it: TEMP.DAT read line by line
// through its channel, the output file written through another, the
// "Working..." marks on the console. The file system is in memory, so the
// figures are those of the program, not of a disk.
void run_edit_stage(benchmark::State& state, bool jet) {
  const std::string& text = report();
  skyrelay::testing::SimRun sim;
  sim.run.settings.local_file = "CMH2.DAT";
  sim.run.settings.edit_mode = jet ? "JET" : "FULL";
  for (auto _ : state) {
    sim.platform.memory_files().write("TEMP.DAT", text);
    skyrelay::restore_case(sim.run, skyrelay::local_report);
    sim.channels.close(skyrelay::read_channel);
    sim.channels.close(skyrelay::write_channel);
    benchmark::DoNotOptimize(sim.platform.memory_files().contents("CMH2.DAT").size());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}

void BM_JetEditStage(benchmark::State& state) { run_edit_stage(state, true); }

void BM_FullEditStage(benchmark::State& state) { run_edit_stage(state, false); }

// A capture as the edit benchmark makes it (the sample report's lines
// again and again, 200,000 raw lines), put through the filter as the edit
// stage does: what TEMP.DAT holds when the case engine is called.
constexpr int sample_capture_lines = 200000;

std::string sample_report_lines(const std::string& name) {
  std::ifstream file(std::string(MODEM_SIM_REPORTS_DIR) + "/" + name, std::ios::binary);
  if (!file) throw std::runtime_error("case engine benchmark: cannot read the sample report " + name);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

std::string filtered_sample_capture(const std::string& name) {
  std::vector<std::string> sample;
  for_each_line(sample_report_lines(name), [&](std::string_view line) { sample.emplace_back(line); });
  std::string filtered;
  std::int16_t raw_line_number = 0;
  for (int k = 1; k < sample_capture_lines; ++k) {
    if (raw_line_number < std::numeric_limits<std::int16_t>::max()) ++raw_line_number;
    const std::string& raw = sample[static_cast<std::size_t>(k) % sample.size()];
    const skyrelay::FilteredLine kept = skyrelay::filter_raw_line(raw, raw_line_number, false);
    if (kept.blank_before) write_line(filtered, " ");
    if (kept.keep) write_line(filtered, kept.text);
  }
  return filtered;
}

// The local and the state report, edited one after the other.
void BM_FullEditSampleReports(benchmark::State& state) {
  static const std::vector<std::string> texts{filtered_sample_capture("METRO-CMH.txt"),
                                              filtered_sample_capture("FP-OH.txt")};
  std::string out;
  for (auto _ : state) {
    for (const std::string& text : texts) {
      out.clear();
      full_edit(text, out, skyrelay::edit::title_case_line, skyrelay::edit::restore_body_line);
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(texts[0].size() + texts[1].size()));
}

BENCHMARK(BM_JetCopy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JetEditStage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullEditStage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullEdit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullEditSampleReports)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullEditReference)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
