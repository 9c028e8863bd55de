// What drawing costs the program: the time of a draw and the bytes it
// sends to the terminal, for the draws a run makes most often.

#include <benchmark/benchmark.h>

#include <string>

#include "platform/console.h"
#include "platform/posix/terminal_renderer.h"

namespace {

using skyrelay::Console;
using skyrelay::Ending;
using skyrelay::PrintList;
using skyrelay::ScreenPicture;
using skyrelay::TerminalRenderer;

// The working screen's colours, its frame and a full status window.
Console working_console() {
  Console console;
  console.colors(15, 3, 3);
  console.clear();
  console.print(PrintList("12-30-1994               Skyrelay [Dos] (R) 1.35"), Ending::line_end);
  console.locate(25, 1);
  console.print(PrintList("Unattended weather reports for bulletin boards"), Ending::stay);
  console.region(14, 23);
  for (int line = 0; line < 10; ++line) {
    console.print(PrintList("Calling the Primary telephone number"), Ending::line_end);
  }
  return console;
}

void report(benchmark::State& state, std::size_t bytes_per_draw) {
  state.counters["bytes_per_draw"] = static_cast<double>(bytes_per_draw);
}

// A boundary with nothing new on the console.
void BM_UnchangedScreen(benchmark::State& state) {
  const ScreenPicture picture = skyrelay::picture_of(working_console());
  TerminalRenderer renderer;
  std::string out;
  renderer.draw(picture, {25, 80}, out);
  for (auto _ : state) {
    out.clear();
    renderer.draw(picture, {25, 80}, out);
    benchmark::DoNotOptimize(out.data());
  }
  report(state, out.size());
}

// A status line: the status window scrolls by one row.
void BM_StatusLine(benchmark::State& state) {
  Console console = working_console();
  const ScreenPicture before = skyrelay::picture_of(console);
  console.print(PrintList("The line is busy - will retry in about 30 seconds"), Ending::line_end);
  const ScreenPicture after = skyrelay::picture_of(console);
  TerminalRenderer renderer;
  std::string out;
  for (auto _ : state) {
    renderer.draw(before, {25, 80}, out);
    out.clear();
    renderer.draw(after, {25, 80}, out);
    benchmark::DoNotOptimize(out.data());
  }
  report(state, out.size());
}

// The result banner replacing the working screen.
void BM_Banner(benchmark::State& state) {
  const ScreenPicture working = skyrelay::picture_of(working_console());
  Console console;
  console.print(PrintList("************************************"), Ending::line_end);
  console.print(PrintList("* Weather information was obtained *"), Ending::line_end);
  console.print(PrintList("************************************"), Ending::line_end);
  const ScreenPicture banner = skyrelay::picture_of(console);
  TerminalRenderer renderer;
  std::string out;
  for (auto _ : state) {
    renderer.draw(working, {25, 80}, out);
    out.clear();
    renderer.draw(banner, {25, 80}, out);
    benchmark::DoNotOptimize(out.data());
  }
  report(state, out.size());
}

BENCHMARK(BM_UnchangedScreen);
BENCHMARK(BM_StatusLine);
BENCHMARK(BM_Banner);

}  // namespace

BENCHMARK_MAIN();
