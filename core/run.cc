#include "core/run.h"

#include "console/status_output.h"
#include "core/run_sequence.h"
#include "core/version.h"
#include "model/stage_outcome.h"

namespace skyrelay {

namespace {

// What a start's records begin with; a restart calls the secondary number.
RunStart fresh_start(bool restarted) {
  return RunStart{std::string(program_title), std::string(program_credit), restarted};
}

// Returns normally only when a stage asked for a restart; the ending leaves
// by ProgramExit.
void run_one_start(Platform& platform, const RunOptions& options, bool restarted) {
  Channels channels(platform.files());
  Events events(platform);
  events.set_before_wait([&channels, &platform] { channels.flush_at_wait(platform.real_now()); });
  RunContext run(platform, channels, events, options, fresh_start(restarted));
  run_steps(run, Step::start_up, std::nullopt);
  log_restart(run);
}

}  // namespace

int run(Platform& platform, const RunOptions& options) {
  bool restarted = false;
  while (true) {
    try {
      run_one_start(platform, options, restarted);
    } catch (const ProgramExit& exit) {
      platform.console().finish_rows(true);
      return exit.status;
    }
    restarted = true;
    // An F1 taken in the start that ends here counts no more.
    platform.abort_cleared();
    platform.console().full_region();
  }
}

}  // namespace skyrelay
