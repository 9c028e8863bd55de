// Whole runs of the program on the simulated machine, from start-up to the
// exit status, with a scripted modem and service on the line.

#include "core/run.h"

#include <gtest/gtest.h>

#include <functional>

#include <algorithm>
#include <optional>

#include "platform/runtime_error.h"
#include "tests/support/expected_title.h"
#include "tests/support/scripted_modem.h"
#include "tests/support/sim_run.h"

namespace skyrelay {
namespace {

using testing::ScriptedModem;
using testing::SimRun;

// A reply long enough to count as complete: the echo, twelve report lines
// and the prompt.
std::string report_reply(const std::string& request, const std::string& heading) {
  // The request is echoed first and ends its own line, so a reply opens with the text the program
  // sent, such as METRO CMH, before the heading.
  std::string reply = request + "\r\n" + heading + "\r\n";
  // The lows run from 21 to 32, so no two report lines are alike.
  for (int line = 1; line <= 12; ++line)
    reply += "TONIGHT...CLOUDY WITH SNOW LIKELY. LOW " + std::to_string(20 + line) + ".\r\n";
  // The prompt comes last and has no line end after it.
  return reply + " >";
}

// Entry n stands for line n + 1 of SR.CFG: lines[4] is the fifth line, the number to dial. Blank
// entries leave the program to its defaults; the tests rely on that for the report names and for
// the secondary number 18005550199.
std::vector<std::string> config_lines() {
  std::vector<std::string> lines(18, "");
  lines[4] = "18005550100";
  lines[6] = "ATZ";
  return lines;
}

// Gives each test a machine whose service answers both report requests and whose configuration is
// already on disk. A test changes the script or writes the configuration again before it calls
// run_program.
class WholeRunTest : public ::testing::Test {
 protected:
  WholeRunTest() {
    modem.local_reply = report_reply("METRO CMH", "ZONE FORECAST FOR CENTRAL OHIO");
    modem.state_reply = report_reply("FP OH", "STATE FORECAST SUMMARY FOR OHIO");
    sim.platform.set_peer(&modem);
    sim.write_config(config_lines());
  }
  std::string log() { return sim.file("SR.LOG"); }
  // Matches the end of a log line, since only the line end is added to the text; what stands
  // before the text on its line is not checked.
  bool logged(const std::string& line) { return log().find(line + "\r\n") != std::string::npos; }
  int count_in_log(const std::string& text) {
    const std::string all = log();
    int found = 0;
    // The search resumes one character after each hit, so overlapping occurrences would count
    // separately.
    for (auto at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++found;
    return found;
  }

  // Declared before the machine, which is given its address, so that it is destroyed after it.
  ScriptedModem modem;
  SimRun sim;
};

TEST_F(WholeRunTest, AGoodCallEndsWithBothReportsAndTheObtainedBanner) {
  EXPECT_EQ(sim.run_program(), 0);
  // Comparing the whole string fixes the order of the session as well as its text. Modem commands
  // end in two carriage returns, requests to the service in one.
  EXPECT_EQ(sim.platform.line().received(), "ATZ\r\rATDT18005550100\r\rMETRO CMH\rFP OH\rBYE\rATH1\r\rATH0\r\r");
  EXPECT_EQ(sim.platform.beeps(), 1);
  EXPECT_FALSE(sim.platform.memory_files().exists("TEMP.DAT"));
  const std::string trailer = " \r\n" + expected_title + " - Unattended weather reports for bulletin boards\r\n";
  for (const char* report : {"CMH2.DAT", "OH2.DAT"}) {
    const std::string text = sim.file(report);
    // Stops the test on a report shorter than the trailer; the subtraction below would otherwise
    // wrap around and substr would throw.
    ASSERT_GE(text.size(), trailer.size()) << report;
    EXPECT_EQ(text.substr(text.size() - trailer.size()), trailer) << report;
  }
  // A block in the log opens with a line holding one blank, then the header that starts with
  // equals signs.
  EXPECT_EQ(log().substr(0, 5), " \r\n==");
  const std::vector<std::string> ending{
      "Finished!",
      "Putting the phone on hook",
      "Program ending",
      "************************************",
      "* Weather information was obtained *",
      "************************************",
      "=== Ended on 12-23-1994 at 9:05:00 PM with exit status 0 (weather information obtained) ==="};
  std::string tail;
  for (const auto& line : ending) tail += line + "\r\n";
  // Compared from the end of the log, so anything written after the exit status line fails the
  // test too.
  EXPECT_EQ(log().substr(log().size() - tail.size()), tail);
}

TEST_F(WholeRunTest, NologLeavesNoTraceOnDisk) {
  auto lines = config_lines();
  lines[12] = "NOLOG";
  sim.write_config(lines);
  EXPECT_EQ(sim.run_program(), 0);
  EXPECT_FALSE(sim.platform.memory_files().exists("SR.LOG"));
}

// The last line of SR.LOG after each way a run ends.
TEST_F(WholeRunTest, TheLogEndsWithTheEndTimeAndTheExitStatus) {
  // One way for a run to end. The prepare function is called after the usual configuration is
  // written, so it may replace that configuration, queue dial results or schedule keys.
  struct Case {
    const char* name;
    std::function<void(SimRun&, ScriptedModem&)> prepare;
    int exit_status;
    std::string last_line;
  };
  const Case cases[] = {
      {"obtained", [](SimRun&, ScriptedModem&) {}, 0,
       "=== Ended on 12-23-1994 at 9:05:00 PM with exit status 0 (weather information obtained) ==="},
      {"no carrier",
       [](SimRun& run, ScriptedModem& scripted) {
         // NO CARRIER gives status 5 here because the configuration names no secondary number to
         // go on to.
         scripted.dial_responses.push_back(ScriptedModem::result("NO CARRIER"));
         run.write_config(testing::with_lines(config_lines(), {{15, "NONE"}}));
       },
       5, "=== Ended on 12-23-1994 at 9:05:00 PM with exit status 5 (not obtained) ==="},
      {"no dial tone",
       [](SimRun&, ScriptedModem& scripted) {
         // A missing dial tone ends with 3 rather than 5, the status that tells the caller a later
         // run may succeed.
         scripted.dial_responses.push_back(ScriptedModem::result("NO DIALTONE"));
       },
       3, "=== Ended on 12-23-1994 at 9:05:00 PM with exit status 3 (not obtained, a later run may succeed) ==="},
      {"F1",
       [](SimRun& run, ScriptedModem& scripted) {
         scripted.dial_responses.push_back(ScriptedModem::result("BUSY"));
         // The key comes 15 seconds into the simulated run, after the call has met a busy line.
         run.platform.press_at(15000, Key::f1);
       },
       5, "=== Ended on 12-23-1994 at 9:05:00 PM with exit status 5 (not obtained) ==="},
  };
  // Each case has its own modem and machine, so no queued result, key press or log text carries
  // over. Only the two report replies are taken from the fixture.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedModem scripted;
    scripted.local_reply = modem.local_reply;
    scripted.state_reply = modem.state_reply;
    SimRun run;
    run.platform.set_peer(&scripted);
    run.write_config(config_lines());
    c.prepare(run, scripted);
    EXPECT_EQ(run.run_program(), c.exit_status);
    const std::string text = run.file("SR.LOG");
    const std::string ending = c.last_line + "\r\n";
    ASSERT_GE(text.size(), ending.size());
    EXPECT_EQ(text.substr(text.size() - ending.size()), ending) << text;
    // The first end line found must be the one at the very end, which rules out an earlier one.
    EXPECT_EQ(text.find("=== Ended"), text.size() - ending.size()) << "one end line";
  }
}

// The first call gets no answer, so F4 at 20 seconds finds the program still waiting. The block it
// cuts short closes with the restart line in place of an end line, which leaves one end line for
// the whole log.
TEST_F(WholeRunTest, ARestartEndsTheFirstBlockWithItsOwnLine) {
  modem.dial_responses.push_back(ScriptedModem::silence());
  sim.platform.press_at(20000, Key::f4);
  EXPECT_EQ(sim.run_program(), 0);
  const std::string restarted = "=== Restarted on 12-23-1994 at 9:05:00 PM to call the secondary number ===\r\n";
  const auto at = log().find(restarted);
  ASSERT_NE(at, std::string::npos) << log();
  // Three characters are enough to see the blank line that opens the next block.
  EXPECT_EQ(log().substr(at + restarted.size(), 3), " \r\n") << "the new block follows";
  EXPECT_EQ(count_in_log("=== Ended on "), 1);
}

TEST_F(WholeRunTest, F4RestartsOnTheSecondaryNumberOnceAndKeepsBothHeaders) {
  modem.dial_responses.push_back(ScriptedModem::silence());
  sim.platform.press_at(20000, Key::f4);
  // The second press must leave no trace: the log still counts one F4 and two headers, one for
  // each start.
  sim.platform.press_at(60000, Key::f4);
  EXPECT_EQ(sim.run_program(), 0);
  EXPECT_EQ(count_in_log("=== " + expected_title + " ran on "), 2);
  EXPECT_EQ(count_in_log("F4 key pressed"), 1);
  const std::string& received = sim.platform.line().received();
  EXPECT_NE(received.find("ATDT18005550100\r\r"), std::string::npos);
  EXPECT_NE(received.find("ATDT18005550199\r\r"), std::string::npos);
  // The restart opens the port again rather than keeping the first connection to it.
  EXPECT_EQ(sim.platform.serial_opens(), 2);
}

TEST_F(WholeRunTest, F1EndsTheRunOnceWithoutPuttingThePhoneOnHook) {
  modem.dial_responses.push_back(ScriptedModem::result("BUSY"));
  sim.platform.press_at(15000, Key::f1);
  // Half a second after the first press the run is already ending, so this press must not be
  // reported as a second abort.
  sim.platform.press_at(15500, Key::f1);
  EXPECT_EQ(sim.run_program(), 5);
  EXPECT_EQ(count_in_log("F1 key pressed - User Abort!"), 1);
  EXPECT_FALSE(logged("Putting the phone on hook"));
  EXPECT_EQ(sim.platform.line().received().find("ATH0"), std::string::npos);
  // The abort stays marked as taken once the run is over, since no new start has cleared it.
  EXPECT_TRUE(sim.platform.abort_was_taken());
}

TEST_F(WholeRunTest, AnF1TakenBeforeARestartIsArmedAfreshInTheNewStart) {
  modem.dial_responses.push_back(ScriptedModem::result("BUSY"));
  sim.platform.press_at(15000, Key::f1);
  // During the ending's pause after the abort: the program starts again.
  sim.platform.press_at(15500, Key::f4);
  // Looked at from time to time, the first time once the new start has
  // written its header.
  std::optional<bool> abort_taken_at_restart;
  // The moment of the restart is not known beforehand, so the log is looked at every 100 ms from
  // 15 to 60 seconds.
  for (Millis at = 15000; at <= 60000; at += 100) {
    sim.platform.at_time(at, [this, &abort_taken_at_restart] {
      // Two headers mean the new start has begun. The empty optional lets only the first such look
      // be recorded, so a later change of the mark can't hide its state at the restart.
      if (!abort_taken_at_restart && count_in_log("=== " + expected_title + " ran on ") == 2)
        abort_taken_at_restart = sim.platform.abort_was_taken();
    });
  }
  EXPECT_EQ(sim.run_program(), 0);
  EXPECT_EQ(count_in_log("F1 key pressed - User Abort!"), 1);
  EXPECT_EQ(count_in_log("F4 key pressed"), 1);
  EXPECT_EQ(count_in_log("=== " + expected_title + " ran on "), 2);
  // Without a recorded look the next line would read an empty optional.
  ASSERT_TRUE(abort_taken_at_restart.has_value());
  EXPECT_FALSE(*abort_taken_at_restart);
  EXPECT_FALSE(sim.platform.abort_was_taken());
}

TEST_F(WholeRunTest, ATrappedErrorLeavesTheScratchFileAndTheModemAlone) {
  // The first file to fail is the local capture, opened when the call is already up, so the error
  // reaches the trap with a connection still open.
  sim.platform.memory_files().fail_open("CMHL.DAT", error_number::permission_denied);
  EXPECT_EQ(sim.run_program(), 5);
  EXPECT_TRUE(logged("PERMISSION DENIED has been detected near program line :  2310 ")) << log();
  EXPECT_TRUE(sim.platform.memory_files().exists("TEMP.DAT"));
  // No on-hook command; the call still up is hung up all the same.
  EXPECT_EQ(sim.platform.line().received().find("ATH0\r\r"), std::string::npos);
  // The two hang-ups differ in their ending: the on-hook command is ATH0 with two carriage
  // returns, this one is an escape followed by ATH0 with a single one.
  EXPECT_TRUE(sim.platform.line().received().ends_with("+++ATH0\r"));
  EXPECT_TRUE(logged("Program ending"));
}

// A port that a living process holds (its lock, its flock, its exclusive
// use) may be free for a later run; no other failure of the port is.
TEST(PortRefusalTest, APortInUseEndsWithTheErrorThreeBannerAndAnyOtherDeviceFailureWithFive) {
  // Both cases log the same DEVICE UNAVAILABLE message, so the exit status and the banner are what
  // tells a port in use from one that failed otherwise.
  struct Case {
    bool in_use;
    int exit_status;
    const char* banner_line;
  };
  const std::string holder = "/dev/ttyS0 is in use by process 4242 (lock file /var/lock/LCK..ttyS0)";
  for (const Case c : {Case{true, 3, "*   Program restart may be attempted   *"},
                       Case{false, 5, "*   Program restart is NOT possible    *"}}) {
    ScriptedModem modem;
    SimRun sim;
    sim.platform.set_peer(&modem);
    sim.write_config(config_lines());
    if (c.in_use) {
      sim.platform.refuse_serial_open_in_use(holder);
    } else {
      sim.platform.fail_serial_open(error_number::device_unavailable, "/dev/ttyS0: No such file or directory");
    }
    EXPECT_EQ(sim.run_program(), c.exit_status);
    const std::string log = sim.file("SR.LOG");
    EXPECT_NE(log.find("DEVICE UNAVAILABLE has been detected near program line :  900 \r\n"), std::string::npos) << log;
    EXPECT_NE(log.find(std::string(c.banner_line) + "\r\n"), std::string::npos) << log;
    // The holder's description must be in the log when the port is in use and absent when it is
    // not.
    EXPECT_EQ(log.find(holder) != std::string::npos, c.in_use) << log;
    EXPECT_EQ(sim.platform.line().received(), "");
  }
}

TEST_F(WholeRunTest, AReportFileNamedLikeTheScratchFileIsAnErrorNotASuccess) {
  auto lines = config_lines();
  lines[3] = "temp.dat";
  sim.write_config(lines);
  EXPECT_EQ(sim.run_program(), 5);
  // Refused with the configuration, before anything is called or written.
  EXPECT_TRUE(
      logged("SR.CFG line 4 names TEMP.DAT, which is TEMP.DAT, the scratch file. Can't continue! See the docs."))
      << log();
  EXPECT_EQ(sim.platform.serial_opens(), 0);
  EXPECT_FALSE(sim.platform.memory_files().exists("CMHL.DAT"));
}

TEST_F(WholeRunTest, AnErrorBeforeAnyTrapStopsTheProgramAtOnce) {
  // The scratch file is opened before the log exists, so this error can be reported on the screen
  // only.
  sim.platform.memory_files().fail_open("TEMP.DAT", error_number::permission_denied);
  EXPECT_EQ(sim.run_program(), 5);
  EXPECT_FALSE(sim.platform.memory_files().exists("SR.LOG"));
  EXPECT_NE(sim.platform.transcript_text().find("PERMISSION DENIED"), std::string::npos);
  EXPECT_EQ(sim.platform.serial_opens(), 0);
}

TEST_F(WholeRunTest, EditOnlyCallsNobody) {
  // A full run first makes the captures that the second machine will edit.
  ASSERT_EQ(sim.run_program(), 0);
  const std::string first_local = sim.file("CMH2.DAT");
  sim.platform.memory_files().remove("CMH2.DAT");
  SimRun again;
  again.options.edit_only = true;
  // The second machine gets the configuration and the two captures only, and no modem is attached
  // to it.
  for (const char* name : {"SR.CFG", "CMHL.DAT", "OHS.DAT"}) again.platform.memory_files().write(name, sim.file(name));
  EXPECT_EQ(again.run_program(), 0);
  EXPECT_EQ(again.file("CMH2.DAT"), first_local);
  EXPECT_EQ(again.platform.serial_opens(), 0);
  EXPECT_TRUE(again.platform.line().received().empty());
  const std::string again_log = again.file("SR.LOG");
  const auto said = again_log.find("The reports were edited from the captures on disk; no call was placed\r\n");
  ASSERT_NE(said, std::string::npos) << again_log;
  // The banner's closing row is 36 asterisks and a line end, 38 characters in all, directly before
  // the sentence.
  EXPECT_EQ(again_log.substr(said - 38, 38), "************************************\r\n") << "under the banner";
  EXPECT_NE(again.platform.transcript_text().find("The reports were edited from the captures on disk"),
            std::string::npos);
}

}  // namespace
}  // namespace skyrelay

namespace skyrelay {
namespace {

// A call that fails on a number without a secondary one, so that the run
// goes straight to the ending.
void prepare_failed_call(SimRun& sim, ScriptedModem& modem) {
  modem.dial_responses.push_back(ScriptedModem::result("NO CARRIER"));
  sim.platform.set_peer(&modem);
  auto lines = config_lines();
  lines[14] = "NONE";
  sim.write_config(lines);
}

class FailedCallTest : public WholeRunTest {
 protected:
  // The base constructor has already written the usual configuration, so this one replaces it.
  FailedCallTest() { prepare_failed_call(sim, modem); }
};

TEST_F(FailedCallTest, AKeyDuringTheEndingPauseEndsAgainWithoutAnErrorReport) {
  // A run without a key press measures when the ending takes place. Simulated time makes the later
  // runs reach it at the same moment, so a press 500 ms before the end falls in the middle of the
  // pause.
  ASSERT_EQ(sim.run_program(), 5);
  // The ending's one-second pause is the last second of the run.
  const Millis during_the_pause = sim.platform.now() - 500;
  struct Case {
    Key key;
    const char* handler_line;
  };
  for (const Case& c : {Case{Key::f1, "F1 key pressed - User Abort!"}, Case{Key::f4, "F4 key pressed"}}) {
    SCOPED_TRACE(c.handler_line);
    ScriptedModem again_modem;
    SimRun again;
    prepare_failed_call(again, again_modem);
    again.platform.press_at(during_the_pause, c.key);
    EXPECT_EQ(again.run_program(), 5);
    const std::string log = again.file("SR.LOG");
    // The handler's line must follow directly on the first ending's, which shows that the key
    // arrived during the pause and not earlier.
    EXPECT_NE(log.find("Program ending\r\n" + std::string(c.handler_line) + "\r\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("has been detected"), std::string::npos) << log;
    EXPECT_FALSE(again.platform.memory_files().exists("TEMP.DAT"));
  }
}

TEST_F(FailedCallTest, AScratchFileThatCannotBeDeletedIsReportedAndTheEndingLeavesTheRestAlone) {
  // One millisecond into the run a directory takes the scratch file's name, so that deleting it at
  // the end fails.
  sim.platform.at_time(1, [this] { sim.platform.memory_files().make_directory("TEMP.DAT"); });
  EXPECT_EQ(sim.run_program(), 5);
  const std::string tail =
      "Unable to connect!\r\n"
      "PATH/NAME ACCESS ERROR has been detected near program line :  2900 \r\n"
      "Deleting TEMP.DAT (the scratch file): Is a directory.\r\n"
      "Program ending\r\n";
  EXPECT_NE(log().find(tail), std::string::npos) << log();
  // The failed deletion leads through the error trap to an ending that must not begin a second
  // time.
  EXPECT_EQ(count_in_log("Program ending"), 1);
  EXPECT_EQ(sim.platform.line().received().find("ATH0"), std::string::npos);
}

// Keeps the rows the screen shows and stops a run that keeps writing them.
class BoundedScreen : public RowListener {
 public:
  struct TooManyRows {};
  void row_finished(std::string_view text) override {
    // A trap that kept trapping its own report would write rows without end. The exception breaks
    // that loop at 1000 rows, so the test fails instead of hanging.
    if (rows.size() == 1000) throw TooManyRows{};
    rows.emplace_back(text);
  }
  bool shows(std::string_view text) const {
    return std::any_of(rows.begin(), rows.end(), [text](const std::string& row) { return row.find(text) != row.npos; });
  }
  std::vector<std::string> rows;
};

TEST_F(WholeRunTest, ALogThatCannotBeWrittenEndsTheProgramInsteadOfTrappingForever) {
  // The first failing write to the log is trapped; the trap's own copy of
  // its report then fails too, which no trap takes.
  for (const std::size_t limit : {0, 70, 500, 1300, 1600}) {
    SCOPED_TRACE(limit);
    ScriptedModem full_modem;
    SimRun full;
    BoundedScreen screen;
    full.platform.console().set_row_listener(&screen);
    full.platform.set_peer(&full_modem);
    full.write_config(config_lines());
    full.platform.memory_files().fail_write_after("SR.LOG", limit, error_number::disk_full);
    // No exit status is negative, so a run that throws before assigning one fails the comparison
    // below as well.
    int status = -1;
    EXPECT_NO_THROW(status = full.run_program());
    EXPECT_EQ(status, 5);
    EXPECT_TRUE(screen.shows("DISK FULL has been detected near program line : "));
    // The first message comes from the trap, this one from the stop that follows when the trap's
    // own report can't be logged.
    EXPECT_TRUE(screen.shows("Run-time error 61 (DISK FULL) - program stopped."));
  }
}

TEST_F(WholeRunTest, RunningOutOfMemoryIsTrappedAsARunTimeError) {
  // Thrown from a timed callback, the exception surfaces in the middle of the run, as a failed
  // allocation would, and must be reported like any other trapped error.
  sim.platform.at_time(1, [] { throw std::bad_alloc(); });
  EXPECT_EQ(sim.run_program(), 5);
  EXPECT_NE(log().find("\r\nOUT OF MEMORY has been detected near program line : "), std::string::npos) << log();
  EXPECT_TRUE(sim.platform.memory_files().exists("TEMP.DAT"));
  EXPECT_TRUE(logged("Program ending"));
}

}  // namespace
}  // namespace skyrelay
