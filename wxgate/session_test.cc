/*
 * Runs whole sessions without sockets or real waiting, on a clock that moves only when a test
 * double moves it. ScriptedCaller takes the connection's place: reading jumps the clock to the
 * next scripted line or to the deadline, so a call of 600 s takes next to no time and its length
 * can be compared exactly. The fixture holds the clock, the files in memory, the log and the
 * configuration, and run() puts them through run_session as call 7. Clock and log carry over
 * between runs within one test, so a second caller starts at the time where the first one ended.
 */
#include "wxgate/session.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "wxgate/file_source.h"

namespace wxgate {
namespace {

using namespace std::chrono_literals;
using ::testing::ContainsRegex;
using ::testing::HasSubstr;
using ::testing::Not;

class VirtualClock final : public GateClock {
 public:
  Deadline now() const override { return now_; }
  // Never goes back: a moment already past leaves the time as it is.
  void advance_to(Deadline when) { now_ = std::max(now_, when); }
  Deadline start() const { return Deadline{} + 1000s; }

 private:
  Deadline now_ = Deadline{} + 1000s;
};

// Finds only the paths put into `files`, and notes each path asked for, missing ones too, so a
// test can show that nothing was read. read_paths is mutable because read() is const.
class MemoryFiles final : public TextFiles {
 public:
  FileText read(const std::string& path, std::size_t limit) const override {
    read_paths.push_back(path);
    auto found = files.find(path);
    if (found == files.end()) return {std::nullopt, "No such file or directory"};
    if (found->second.size() > limit) return {std::nullopt, "too large"};
    return {found->second, ""};
  }
  std::map<std::string, std::string> files;
  mutable std::vector<std::string> read_paths;
};

class MemoryLog final : public GateLog {
 public:
  void line(std::string_view text) override { text_ += std::string(text) + "\n"; }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

// A caller that sends its lines at chosen moments of the call, then stays
// silent or hangs up, on the virtual clock.
class ScriptedCaller final : public Connection {
 public:
  explicit ScriptedCaller(VirtualClock& clock) : clock_(clock) {}
  // `at` counts from the clock's start, not from now. If an earlier run has moved the clock past
  // it, the bytes are due at once.
  void say(std::chrono::seconds at, std::string bytes) { steps_.push_back({clock_.start() + at, std::move(bytes)}); }
  void hang_up_after_script() { hangs_up_ = true; }
  void take_at_most(std::size_t bytes) { room_ = bytes; }

  ReadResult read(std::size_t most, Deadline until) override {
    // With the script used up, the caller either hangs up without time passing or stays silent
    // until the deadline, which the clock then jumps to.
    if (steps_.empty()) {
      if (hangs_up_) return {ReadStatus::closed, ""};
      clock_.advance_to(until);
      return {ReadStatus::timed_out, ""};
    }
    Step& next = steps_.front();
    // A step due exactly at the deadline is still delivered; only a later one times out.
    if (next.at > until) {
      clock_.advance_to(until);
      return {ReadStatus::timed_out, ""};
    }
    clock_.advance_to(next.at);
    // Hands over at most what was asked for and keeps the rest for the next read at the same
    // moment, so a 1 MB step arrives in pieces of read_size.
    std::string bytes = next.bytes.substr(0, most);
    next.bytes.erase(0, bytes.size());
    if (next.bytes.empty()) steps_.pop_front();
    return {ReadStatus::data, bytes};
  }
  bool write(std::string_view bytes, Deadline until) override {
    // room_ is what the caller will still take over the whole call, not per write. A write that
    // does not fit is heard up to that point, then stalls until its deadline and fails, like a
    // peer that has stopped reading.
    if (bytes.size() > room_) {
      heard += bytes.substr(0, room_);
      room_ = 0;
      clock_.advance_to(until);
      return false;
    }
    room_ -= bytes.size();
    heard += bytes;
    return true;
  }

  std::string heard;

 private:
  struct Step {
    Deadline at;
    std::string bytes;
  };
  VirtualClock& clock_;
  std::deque<Step> steps_;
  bool hangs_up_ = false;
  // npos stands for a caller that takes everything.
  std::size_t room_ = std::string::npos;
};

// A literal's bytes, NULs included.
template <std::size_t size>
std::string bytes(const char (&literal)[size]) {
  // The array's size counts the closing NUL, hence the minus one. Building the string from the
  // pointer alone would stop at the first NUL inside.
  return std::string(literal, size - 1);
}

// The logged byte counts follow from this: lines(10, "Columbus") is nine lines of 16 bytes and one
// of 17, so 161, and lines(3, "Short") is 3 times 13, so 39.
std::string lines(int count, const std::string& word) {
  std::string text;
  for (int i = 1; i <= count; ++i) text += word + " line " + std::to_string(i) + "\n";
  return text;
}

class SessionTest : public ::testing::Test {
 protected:
  SessionTest() {
    // Registered before the files are filled in, which works because the source reads files_
    // itself when a request comes.
    register_file_source(registry_, files_);
    files_.files["/srv/cmh.txt"] = lines(10, "Columbus");
    files_.files["/srv/short.txt"] = lines(3, "Short");
    files_.files["/srv/oh.txt"] = lines(12, "Ohio");
  }
  // service_keys land directly under [service], so each must end in a line end. FP OH lists a
  // missing file, one that is too short and a good one, in that order, to make a request fall
  // through to its third source.
  void configure(const std::string& service_keys = "") {
    ConfigReading reading = read_config("[service]\n" + service_keys +
                                            "[metro CMH]\nsource = file /srv/cmh.txt\n"
                                            "[fp OH]\nsource = file /srv/missing.txt\nsource = file /srv/short.txt\n"
                                            "source = file /srv/oh.txt\n",
                                        registry_, "/etc/wxgate");
    ASSERT_THAT(reading.findings, ::testing::IsEmpty());
    config_ = std::move(reading.config);
  }
  std::string run(ScriptedCaller& caller) { return run_session(caller, {7, "192.0.2.1:4000"}, config_, clock_, log_); }
  std::chrono::seconds call_length() const {
    return std::chrono::duration_cast<std::chrono::seconds>(clock_.now() - clock_.start());
  }

  VirtualClock clock_;
  MemoryFiles files_;
  MemoryLog log_;
  SourceRegistry registry_;
  GatewayConfig config_;
};

// The echo keeps the caller's own letters ("fp oh") while the log and the report are in capitals.
// The call's 70 s come from the moment of BYE alone, as answering from memory takes no time on the
// virtual clock.
TEST_F(SessionTest, AnswersAWholeDialogueAndLogsEachStep) {
  configure();
  ScriptedCaller caller(clock_);
  caller.say(5s, "METRO CMH\r");
  caller.say(20s, "fp oh\r");
  caller.say(70s, "BYE\r");
  EXPECT_EQ(run(caller), "BYE");
  EXPECT_EQ(caller.heard, farend::greeting() + " >" + "METRO CMH\r\n" +
                              "COLUMBUS LINE 1\r\nCOLUMBUS LINE 2\r\nCOLUMBUS LINE 3\r\nCOLUMBUS LINE 4\r\n"
                              "COLUMBUS LINE 5\r\nCOLUMBUS LINE 6\r\nCOLUMBUS LINE 7\r\nCOLUMBUS LINE 8\r\n"
                              "COLUMBUS LINE 9\r\nCOLUMBUS LINE 10\r\n\r\n >" +
                              "fp oh\r\n" +
                              "OHIO LINE 1\r\nOHIO LINE 2\r\nOHIO LINE 3\r\nOHIO LINE 4\r\n"
                              "OHIO LINE 5\r\nOHIO LINE 6\r\nOHIO LINE 7\r\nOHIO LINE 8\r\nOHIO LINE 9\r\n"
                              "OHIO LINE 10\r\nOHIO LINE 11\r\nOHIO LINE 12\r\n\r\nSession time used: 1 minute\r\n >" +
                              "BYE\r\nThank you for calling Weathermation - goodbye.\r\n");
  EXPECT_EQ(log_.text(),
            "call 7: from 192.0.2.1:4000\n"
            "call 7: METRO CMH: answered by file /srv/cmh.txt, 161 bytes\n"
            "call 7: FP OH: no report from file /srv/missing.txt: No such file or directory\n"
            "call 7: FP OH: no report from file /srv/short.txt, 39 bytes: only 3 lines, fewer than 9\n"
            "call 7: FP OH: answered by file /srv/oh.txt, 147 bytes\n"
            "call 7: BYE\n"
            "call 7: ended after 70 s: BYE\n");
}

// A caller's text never becomes a path: a request with no section is
// answered "unavailable" and reads no file at all.
TEST_F(SessionTest, ARequestWithoutASectionReachesNothing) {
  configure();
  for (std::string request : {"METRO ../../etc/passwd", "FP /srv/cmh.txt", "METRO CMH;ls", "METRO cmh2"}) {
    // Emptied for each request, so that a failure names the one that read a file.
    files_.read_paths.clear();
    ScriptedCaller caller(clock_);
    caller.say(1s, request + "\r");
    caller.hang_up_after_script();
    run(caller);
    // The name is whatever follows the first space, in capitals: "METRO cmh2" must be answered for
    // CMH2 and not fall back to the section CMH.
    EXPECT_THAT(caller.heard, HasSubstr("forecast for " + farend::upper_ascii(request.substr(request.find(' ') + 1)) +
                                        " is unavailable.\r\n"));
    EXPECT_THAT(files_.read_paths, ::testing::IsEmpty()) << request;
  }
  EXPECT_THAT(log_.text(), HasSubstr("METRO ../../ETC/PASSWD: unavailable, no section for it"));
}

// Each case scripts one caller and states why the call ends, how long it lasted to the second, and
// what was heard last. The two cases that end at 1 s show that the count of requests not
// understood stops a call without any waiting.
TEST_F(SessionTest, EachBoundEndsTheCallAndIsLogged) {
  struct Case {
    const char* bound;
    std::function<void(ScriptedCaller&)> script;
    std::string why;
    std::chrono::seconds length;
    std::string last_words;
  };
  const std::vector<Case> cases = {
      {"a caller that never speaks", [](ScriptedCaller&) {}, "bound: 120 s without a request", 120s,
       "\r\nNo request for 120 seconds - goodbye.\r\n"},
      {"a caller that falls silent", [](ScriptedCaller& c) { c.say(100s, "METRO CMH\r"); },
       "bound: 120 s without a request", 220s, "No request for 120 seconds - goodbye.\r\n"},
      {"a caller that talks for ever",
       [](ScriptedCaller& c) {
         // Requests 100 s apart never let the idle bound of 120 s pass, so only the whole call's
         // bound can end this one. The sixth comes at exactly 600 s and is the last to be read.
         for (int i = 1; i <= 20; ++i) c.say(std::chrono::seconds(i * 100), "METRO CMH\r");
       },
       "bound: the whole call's 600 s", 600s, "\r\nThis call has reached its time limit - goodbye.\r\n"},
      {"a line of 1 MB without a line end", [](ScriptedCaller& c) { c.say(1s, std::string(1 << 20, 'x')); },
       "the service ended it", 1s, "Too many unrecognized requests - goodbye.\r\n"},
      {"requests not understood", [](ScriptedCaller& c) { c.say(1s, "HELP\rHELP\rHELP\rMETRO CMH\r"); },
       "the service ended it", 1s, "Too many unrecognized requests - goodbye.\r\n"},
      {"a caller that vanishes mid-reply",
       [](ScriptedCaller& c) {
         // Enough for the greeting and the start of the report, not for all of it. The write that
         // stalls at 1 s is given the idle time of 120 s, hence a length of 121 s.
         c.take_at_most(200);
         c.say(1s, "METRO CMH\r");
       },
       "the caller stopped taking the reply", 121s, "COLUMBUS LINE"},
      {"a caller that hangs up", [](ScriptedCaller& c) { c.hang_up_after_script(); }, "the caller hung up", 0s, " >"},
  };
  for (const Case& c : cases) {
    configure();
    VirtualClock fresh;
    // Assigned in place, since the callers hold a reference to clock_; each case then counts its
    // length from zero.
    clock_ = fresh;
    ScriptedCaller caller(clock_);
    c.script(caller);
    EXPECT_EQ(run(caller), c.why) << c.bound;
    EXPECT_EQ(call_length(), c.length) << c.bound;
    // Looks only at the end of what was heard: the expected words and up to 20 characters more,
    // which leaves room for text after them. std::min keeps the start of the range from going
    // below zero when little was heard.
    EXPECT_THAT(caller.heard.substr(caller.heard.size() - std::min(caller.heard.size(), c.last_words.size() + 20)),
                HasSubstr(c.last_words))
        << c.bound;
  }
  // log_ is not emptied between the cases, so these lines may come from any of them.
  EXPECT_THAT(log_.text(), HasSubstr("(bound: a line longer than 80 characters)"));
  EXPECT_THAT(log_.text(), HasSubstr("(bound: 3 requests not understood, the call ends)"));
  EXPECT_THAT(log_.text(), HasSubstr("ended after 600 s: bound: the whole call's 600 s"));
}

TEST_F(SessionTest, TheBoundsAreSettings) {
  configure("idle_seconds = 30\ncall_seconds = 50\nmax_request = 20\nmax_unrecognized = 1\n");
  ScriptedCaller silent(clock_);
  EXPECT_EQ(run(silent), "bound: 30 s without a request");
  ScriptedCaller long_line(clock_);
  // One character past the bound of 20 and no line end: the line is refused as soon as it is too
  // long, and with max_unrecognized at 1 that ends the call. The clock already stands at 30 s from
  // the silent caller, so the step is due at once.
  long_line.say(0s, std::string(21, 'x'));
  EXPECT_EQ(run(long_line), "the service ended it");
  EXPECT_THAT(log_.text(), HasSubstr("(bound: a line longer than 20 characters)"));
}

// A telnet client's negotiation, split anywhere, and its CR NUL are taken out.
TEST_F(SessionTest, ATelnetCallerIsServed) {
  configure();
  ScriptedCaller caller(clock_);
  // Ends in the middle of a command whose last byte opens the next step, so the filter has to
  // remember where it was between two reads.
  caller.say(0s, "\xFF\xFD\x01\xFF\xFB");
  caller.say(0s, bytes("\x03\xFF\xFA\x18\x00xterm\xFF\xF0METRO C"));
  // The request itself is split across steps as well, "METRO C" and "MH". The NUL after the CR
  // must vanish, or it would become the first character of BYE.
  caller.say(1s, bytes("MH\r\0BYE\r\n"));
  EXPECT_EQ(run(caller), "BYE");
  EXPECT_THAT(caller.heard, HasSubstr("METRO CMH\r\nCOLUMBUS LINE 1\r\n"));
  EXPECT_THAT(log_.text(), Not(HasSubstr("not understood")));
}

TEST_F(SessionTest, AsksForTheConfiguredAccessCode) {
  configure("access_code = kqvk\n");
  ScriptedCaller right(clock_);
  // Typed in capitals though configured in small letters: the case of the code does not matter.
  right.say(1s, "KQVK\rMETRO CMH\rBYE\r");
  EXPECT_EQ(run(right), "BYE");
  EXPECT_THAT(right.heard, ContainsRegex("^\r\nWEATHERMATION\r\nACCESS CODE>"));
  EXPECT_THAT(right.heard, HasSubstr("COLUMBUS LINE 10"));

  ScriptedCaller wrong(clock_);
  wrong.say(1s, "ABCD\rMETRO CMH\r");
  EXPECT_EQ(run(wrong), "the service ended it");
  // The request sent after the wrong code must bring no report.
  EXPECT_THAT(wrong.heard, Not(HasSubstr("COLUMBUS")));
  EXPECT_THAT(log_.text(), HasSubstr("a wrong access code \"ABCD\""));
}

// A source that takes all the time it is given, as a fetch from a network
// that never answers does, and says which deadline that was.
class StalledSource final : public Source {
 public:
  explicit StalledSource(VirtualClock& clock) : clock_(clock) {}
  SourceAnswer answer(const farend::Request&, Deadline deadline) override {
    given.push_back(deadline);
    // Uses up the whole allowance by moving the virtual clock, so whatever is asked next finds the
    // deadline already reached.
    clock_.advance_to(deadline);
    return {std::nullopt, "a stalled source: gave up"};
  }
  std::vector<Deadline> given;

 private:
  VirtualClock& clock_;
};

// The sources of one request share one answer bound, and that bound never
// reaches past the end of the whole call.
TEST_F(SessionTest, StalledSourcesAreHeldToTheAnswerBound) {
  // The test keeps its own pointer to read `given` afterwards. Both source lines get this same
  // object, so the deadlines of all the requests gather in one list.
  auto stalled = std::make_shared<StalledSource>(clock_);
  registry_.add_kind("stalled", [stalled](std::string_view, const SourceSettings&) { return MadeSource{stalled, ""}; });
  // The idle time is raised to 600 s because the caller is silent from 5 s to 590 s, which the
  // usual 120 s would not allow.
  ConfigReading reading = read_config(
      "[service]\nidle_seconds = 600\n[metro CMH]\nsource = stalled\nsource = stalled\nsource = file /srv/cmh.txt\n",
      registry_, "/etc");
  ASSERT_THAT(reading.findings, ::testing::IsEmpty());
  config_ = std::move(reading.config);

  ScriptedCaller caller(clock_);
  caller.say(5s, "METRO CMH\r");
  caller.say(590s, "METRO CMH\r");
  EXPECT_EQ(run(caller), "bound: the whole call's 600 s");
  // Two entries for each request. The first, at 5 s, gives both sources until 25 s, although the
  // first one has used all of it up; the second, at 590 s, would have until 610 s but is cut to
  // the call's end at 600 s.
  EXPECT_EQ(stalled->given, (std::vector<Deadline>{clock_.start() + 25s, clock_.start() + 25s, clock_.start() + 600s,
                                                   clock_.start() + 600s}));
  EXPECT_EQ(call_length(), 600s);
  // The file after them still answers, late as it is.
  EXPECT_THAT(caller.heard, HasSubstr("METRO CMH\r\nCOLUMBUS LINE 1\r\n"));
  EXPECT_THAT(log_.text(), HasSubstr("METRO CMH: no report from a stalled source: gave up"));
}

}  // namespace
}  // namespace wxgate
