#include "platform/posix/posix_platform.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/posix/interrupt_signals.h"
#include "platform/runtime_error.h"
#include "tests/support/pty_pair.h"

namespace skyrelay {
namespace {

// A pseudo-terminal: the platform gets the slave side as its terminal or
// as its serial device; the test acts on the master side.
struct Pty : pty_testing::PtyPair {
  Pty() : PtyPair({.master_nonblocking = true, .open_slave = true, .rows = 25, .columns = 80}) {}

  std::string drain_master() const {
    std::string received;
    char buffer[4096];
    for (;;) {
      pollfd ready{master, POLLIN, 0};
      if (poll(&ready, 1, 50) <= 0) return received;
      ssize_t got = read(master, buffer, sizeof buffer);
      if (got <= 0) return received;
      received.append(buffer, static_cast<std::size_t>(got));
    }
  }
  tcflag_t local_modes() const { return settings().c_lflag; }
  tcflag_t input_modes() const { return settings().c_iflag; }
  termios settings() const {
    termios settings{};
    tcgetattr(slave, &settings);
    return settings;
  }
};

// The keys taken at a step boundary, without the signals they came from.
std::vector<Key> take_keys(Platform& platform) {
  std::vector<Key> keys;
  for (const KeyPress& press : platform.take_key_presses()) keys.push_back(press.key);
  return keys;
}

// Brings the terminal up to date as the program does, by a wait that ends
// at once.
void show_screen(Platform& platform) { platform.wait_until(platform.now()); }

// The read end of a pipe that stands in for a cron job's output.
struct Pipe {
  Pipe() {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
      read_end = ends[0];
      write_end = ends[1];
    }
  }
  ~Pipe() {
    close(read_end);
    close(write_end);
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;

  std::string contents() const {
    std::string text;
    char buffer[4096];
    ssize_t got;
    while ((got = read(read_end, buffer, sizeof buffer)) > 0) {
      text.append(buffer, static_cast<std::size_t>(got));
    }
    return text;
  }

  int read_end = -1;
  int write_end = -1;
};

PosixPlatformOptions quiet_options(const Pipe& output) {
  PosixPlatformOptions options;
  options.input_fd = -1;
  options.output_fd = output.write_end;
  return options;
}

// Sends a signal to the process a little later, while the test blocks.
std::thread signal_later(int signal_number) {
  return std::thread([signal_number] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    kill(getpid(), signal_number);
  });
}

// Waits, for a generous while, until the child reaches the state asked
// for (WUNTRACED: stopped; WCONTINUED: continued; 0: ended); its status.
std::optional<int> wait_for_child(pid_t child, int state) {
  for (int tries = 0; tries < 10'000; ++tries) {
    int status = 0;
    pid_t changed = waitpid(child, &status, state | WNOHANG);
    if (changed == child) return status;
    if (changed < 0) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return std::nullopt;
}

// Waits, for a generous while, until the condition holds.
template <typename Condition>
bool eventually(Condition condition) {
  for (int tries = 0; tries < 10'000; ++tries) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

bool readable(int fd) {
  pollfd ready{fd, POLLIN, 0};
  return poll(&ready, 1, 0) == 1;
}

void send_byte(int fd) {
  ssize_t written = write(fd, "!", 1);
  (void)written;
}

void take_byte(int fd) {
  char byte;
  eventually([fd] { return readable(fd); });
  ssize_t got = read(fd, &byte, 1);
  (void)got;
}

// Runs the body in a child process in a process group of its own, as a
// shell starts a job: a stop signal sent to an orphaned group is dropped.
template <typename Body>
pid_t start_job(Body body) {
  pid_t child = fork();
  if (child == 0) {
    setpgid(0, 0);
    std::_Exit(body());
  }
  return child;
}

// Ends a job that a failed test left behind.
struct JobReaper {
  ~JobReaper() {
    if (job <= 0) return;
    kill(job, SIGKILL);
    waitpid(job, nullptr, 0);
  }
  pid_t job;
};

// Every value that is not a positive number is refused by the main, which
// names the setting, and by the platform itself, which then leaves nothing
// behind.
TEST(TimeScale, AnythingButAPositiveNumberIsRefusedAtStartUp) {
  for (const char* text : {"0", "-1", "fast", "2 x"}) {
    try {
      time_scale_setting(text);
      ADD_FAILURE() << "accepted " << text;
    } catch (const std::invalid_argument& refused) {
      EXPECT_NE(std::string(refused.what()).find("SKYRELAY_TIME_SCALE"), std::string::npos);
      EXPECT_NE(std::string(refused.what()).find(text), std::string::npos);
    }
  }
  Pipe output;
  for (double scale : {0.0, -1.0, std::nan(""), HUGE_VAL}) {
    PosixPlatformOptions options = quiet_options(output);
    options.time_scale = scale;
    EXPECT_THROW(PosixPlatform platform(options), std::invalid_argument) << scale;
  }
  // The refusal left nothing behind: signals flow as before, and the
  // next platform starts.
  sigset_t blocked;
  sigprocmask(SIG_BLOCK, nullptr, &blocked);
  EXPECT_FALSE(sigismember(&blocked, SIGINT));
  EXPECT_NO_THROW(PosixPlatform platform(quiet_options(output)));
}

struct DeviceCase {
  int port;
  const char* value;
  const char* device;
};

TEST(SerialDevice, ComesFromTheSettingOrTheDefault) {
  const DeviceCase cases[] = {
      {1, nullptr, "/dev/ttyS0"}, {2, nullptr, "/dev/ttyS1"},          {1, "", "/dev/ttyS0"},
      {2, "", "/dev/ttyS1"},      {1, "/dev/ttyUSB0", "/dev/ttyUSB0"}, {2, "/dev/pts/7", "/dev/pts/7"},
  };
  for (const DeviceCase& c : cases) {
    EXPECT_EQ(serial_device_setting(c.port, c.value), c.device)
        << "COM" << c.port << " " << (c.value ? c.value : "(unset)");
  }
  EXPECT_EQ(PosixPlatformOptions{}.serial_devices[0], "/dev/ttyS0");
  EXPECT_EQ(PosixPlatformOptions{}.serial_devices[1], "/dev/ttyS1");
}

// The keys that step boundaries without a wait take within a second of
// work: a step looks at the terminal and the signal descriptor only every
// few milliseconds, so the first ones may take nothing.
std::vector<Key> keys_taken_by_steps(PosixPlatform& platform) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  std::vector<Key> keys;
  while (keys.empty() && std::chrono::steady_clock::now() < give_up) keys = take_keys(platform);
  return keys;
}

TEST(PosixPlatform, SignalsAreTakenAsKeys) {
  Pipe output;
  {
    PosixPlatform platform(quiet_options(output));
    raise(SIGUSR1);
    EXPECT_EQ(take_keys(platform), std::vector<Key>{Key::f4});
    raise(SIGUSR1);
    EXPECT_EQ(keys_taken_by_steps(platform), std::vector<Key>{Key::f4});
    // A wait looks before it blocks.
    raise(SIGUSR1);
    platform.wait_until(platform.now() + 600'000);
    EXPECT_EQ(take_keys(platform), std::vector<Key>{Key::f4});
  }
  // One interrupt a run is F1; a second one would end the program.
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    PosixPlatform platform(quiet_options(output));
    raise(signal_number);
    EXPECT_EQ(take_keys(platform), std::vector<Key>{Key::f1}) << sigabbrev_np(signal_number);
    EXPECT_TRUE(take_keys(platform).empty());
  }
}

// Each press says which signal it came from, for the line that names it.
TEST(PosixPlatform, ASignalTakenAsAKeyKeepsItsName) {
  Pipe output;
  {
    PosixPlatform platform(quiet_options(output));
    raise(SIGUSR1);
    EXPECT_EQ(platform.take_key_presses(), (std::vector<KeyPress>{{Key::f4, "SIGUSR1"}}));
  }
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    PosixPlatform platform(quiet_options(output));
    raise(signal_number);
    const std::string name = std::string("SIG") + sigabbrev_np(signal_number);
    EXPECT_EQ(platform.take_key_presses(), (std::vector<KeyPress>{{Key::f1, name}})) << name;
  }
}

using PosixPlatformDeathTest = testing::Test;

// A signal that comes before the platform exists, in the first moments of
// main, waits for it instead of killing the program.
TEST_F(PosixPlatformDeathTest, SignalsBeforeThePlatformAreTakenOnceItExists) {
  EXPECT_EXIT(
      {
        catch_signals_from_start();
        raise(SIGTERM);
        raise(SIGUSR1);
        Pipe output;
        PosixPlatform platform(quiet_options(output));
        std::_Exit(take_keys(platform) == std::vector<Key>{Key::f1, Key::f4} ? 7 : 1);
      },
      testing::ExitedWithCode(7), "");
}

TEST(PosixPlatform, WaitEndsWhenASignalComes) {
  Pipe output;
  PosixPlatform platform(quiet_options(output));
  Millis deadline = platform.now() + 600'000;
  std::thread sender = signal_later(SIGUSR1);
  platform.wait_until(deadline);
  sender.join();
  EXPECT_LT(platform.now(), deadline);
  EXPECT_EQ(take_keys(platform), std::vector<Key>{Key::f4});
}

TEST(PosixPlatform, WaitLastsUntilTheDeadlineOnTheScaledClock) {
  Pipe output;
  PosixPlatformOptions options = quiet_options(output);
  options.time_scale = 0.001;
  PosixPlatform platform(options);
  EXPECT_DOUBLE_EQ(platform.time_scale(), 0.001);
  Millis deadline = platform.now() + 3000;
  platform.wait_until(deadline);
  EXPECT_GE(platform.now(), deadline);
  platform.wait_until(platform.now() - 5);  // a deadline in the past returns
}

TEST(PosixPlatform, WaitEndsWhenTheSerialPortReceives) {
  Pty modem;
  Pipe output;
  PosixPlatformOptions options = quiet_options(output);
  options.serial_devices[1] = modem.slave_path;
  PosixPlatform platform(options);
  auto port = platform.open_serial({2, 9600});
  std::thread sender([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ssize_t written = write(modem.master, "RING\r\n", 6);
    EXPECT_EQ(written, 6);
  });
  Millis deadline = platform.now() + 600'000;
  platform.wait_until(deadline);
  sender.join();
  EXPECT_LT(platform.now(), deadline);
  EXPECT_EQ(port->waiting(), 6u);
}

// Closed by the in-place switch and opened again, the port gives up its
// UUCP lock in between and takes it again.
TEST(PosixPlatform, ThePortHoldsItsLockFileFromOpenToClose) {
  Pty modem;
  char pattern[] = "/tmp/skyrelay-locks-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string locks = pattern;
  const std::string lock_file = locks + "/LCK.." + modem.slave_path.substr(modem.slave_path.rfind('/') + 1);
  Pipe output;
  PosixPlatformOptions options = quiet_options(output);
  options.lock_directory = locks;
  options.serial_devices[0] = modem.slave_path;
  options.serial_devices[1] = locks + "/ttyNONE";
  PosixPlatform platform(options);
  for (int open = 0; open < 2; ++open) {
    auto port = platform.open_serial({1, 2400});
    EXPECT_EQ(access(lock_file.c_str(), F_OK), 0) << "no lock while the port is open";
    EXPECT_TRUE(port->open_warning().empty());
    port->close();
    EXPECT_NE(access(lock_file.c_str(), F_OK), 0) << "the lock outlived the port";
  }
  // Opened on a device that does not exist, the port leaves no lock behind.
  EXPECT_THROW(platform.open_serial({2, 2400}), RuntimeError);
  EXPECT_EQ(rmdir(locks.c_str()), 0) << "something was left in the lock directory";
}

// The open port tells which device it is, where a link to it leads and
// whether the variable chose it or the default did.
TEST(PosixPlatform, AnOpenPortNamesItsDeviceAndWhatChoseIt) {
  Pty modem;
  char scratch[] = "/tmp/skyrelay-device-XXXXXX";
  ASSERT_NE(mkdtemp(scratch), nullptr);
  const std::string link = std::string(scratch) + "/modem";
  ASSERT_EQ(symlink(modem.slave_path.c_str(), link.c_str()), 0);
  struct Case {
    std::string device;
    bool chosen;
    std::string line;
  };
  const Case cases[] = {
      {modem.slave_path, false, "COM2: is " + modem.slave_path + "; SKYRELAY_COM2 is not set"},
      {modem.slave_path, true, "COM2: is " + modem.slave_path + ", from SKYRELAY_COM2"},
      {link, true, "COM2: is " + link + " (" + modem.slave_path + "), from SKYRELAY_COM2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Pipe output;
    PosixPlatformOptions options = quiet_options(output);
    options.serial_devices[1] = c.device;
    options.serial_device_chosen[1] = c.chosen;
    PosixPlatform platform(options);
    auto port = platform.open_serial({2, 2400});
    EXPECT_EQ(port->device(), c.device);
    EXPECT_EQ(port->device_line(), c.line);
    port->close();
  }
  unlink(link.c_str());
  rmdir(scratch);
}

TEST(PosixPlatform, ALostPortEndsInADeviceErrorAndWaitingGoesOn) {
  Pty modem;
  Pipe output;
  PosixPlatformOptions options = quiet_options(output);
  options.serial_devices[0] = modem.slave_path;
  PosixPlatform platform(options);
  auto port = platform.open_serial({1, 2400});
  close(modem.master);
  modem.master = -1;
  platform.wait_until(platform.now() + 20);
  platform.wait_until(platform.now() + 20);
  try {
    port->waiting();
    ADD_FAILURE() << "no error";
  } catch (const RuntimeError& error) {
    EXPECT_EQ(error.number(), 57);
    // The device, the setting that named it and the system's reason.
    EXPECT_EQ(error.detail_line(), "Talking to the modem on " + modem.slave_path +
                                       " (COM1:): Input/output error. Check that the modem is connected and "
                                       "switched on.");
  }
  port->close();
  port.reset();
  platform.wait_until(platform.now() + 20);  // the closed port is forgotten
}

// A device that cannot be opened is named with the setting that chose it
// and the variable that would choose another.
TEST(PosixPlatform, AFailedOpenNamesTheDeviceAndItsSetting) {
  Pipe output;
  PosixPlatformOptions options = quiet_options(output);
  options.serial_devices[1] = "/dev/no-such-serial-port";
  options.serial_device_origins[1] = "SR.CFG line 1 COM2: with SKYRELAY_COM2";
  PosixPlatform platform(options);
  try {
    platform.open_serial({2, 2400});
    ADD_FAILURE() << "no error";
  } catch (const RuntimeError& error) {
    EXPECT_EQ(error.number(), 68);
    EXPECT_EQ(error.detail_line(),
              "Opening /dev/no-such-serial-port (SR.CFG line 1 COM2: with SKYRELAY_COM2): No such file or directory. "
              "Set SKYRELAY_COM2 to the modem's serial device.");
  }
}

TEST(PosixPlatform, MissingSerialDeviceIsUnavailable) {
  Pipe output;
  PosixPlatformOptions options = quiet_options(output);
  options.serial_devices[0] = "/dev/no-such-serial-port";
  PosixPlatform platform(options);
  try {
    platform.open_serial({1, 2400});
    ADD_FAILURE() << "opened";
  } catch (const RuntimeError& error) {
    EXPECT_EQ(error.number(), 68);
  }
}

TEST(PosixPlatform, OnlyOneAtATime) {
  Pipe output;
  PosixPlatform platform(quiet_options(output));
  EXPECT_THROW(PosixPlatform second(quiet_options(output)), std::logic_error);
}

TEST(PosixPlatform, WithoutATerminalTheRowsGoOutAsPlainText) {
  Pipe output;
  {
    PosixPlatform platform(quiet_options(output));
    EXPECT_FALSE(platform.drawing_on_terminal());
    Console& console = platform.console();
    console.text_mode();
    console.print("Skyrelay \x10 starting", Ending::line_end);
    console.print(std::string(5, '\xCD'), Ending::line_end);
    console.print("Program ending", Ending::stay);
    platform.beep();
  }
  std::string text = output.contents();
  EXPECT_NE(text.find("Skyrelay ► starting\n"), std::string::npos) << text;
  EXPECT_NE(text.find("═════\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Program ending\n"), std::string::npos) << text;
  EXPECT_EQ(text.find('\x1b'), std::string::npos);
  EXPECT_EQ(text.find('\a'), std::string::npos);
}

// Rows a busy edit finishes (its progress marks) go out whole by the time
// the program next waits, and the row still open at its end.
TEST(PosixPlatform, WithoutATerminalTheRowsAreOutByTheNextWait) {
  Pipe output;
  const std::string row = "Working...Working...Working...Working...Working...Working...Working...Working...";
  {
    PosixPlatform platform(quiet_options(output));
    Console& console = platform.console();
    console.text_mode();
    for (int mark = 0; mark < 20; ++mark) console.print("Working...", Ending::stay);
    show_screen(platform);
    EXPECT_EQ(output.contents(), row + "\n" + row + "\n");
  }
  EXPECT_EQ(output.contents(), "Working...Working...Working...Working...\n");
}

TEST(PosixPlatform, OnATerminalTheConsoleIsDrawnAndLeftInPlace) {
  Pty terminal;
  PosixPlatformOptions options;
  options.input_fd = -1;
  options.output_fd = terminal.slave;
  {
    PosixPlatform platform(options);
    EXPECT_TRUE(platform.drawing_on_terminal());
    platform.console().text_mode();
    platform.console().print("RESULT BANNER", Ending::line_end);
    show_screen(platform);
    std::string drawn = terminal.drain_master();
    EXPECT_NE(drawn.find("\x1b[?7l"), std::string::npos);
    EXPECT_NE(drawn.find("RESULT BANNER"), std::string::npos);
    show_screen(platform);
    EXPECT_EQ(terminal.drain_master(), "");  // nothing changed, nothing sent
    platform.beep();
    EXPECT_EQ(terminal.drain_master(), "\a");
  }
  std::string finish = terminal.drain_master();
  EXPECT_NE(finish.find("\x1b[0m"), std::string::npos);
  EXPECT_NE(finish.find("\x1b[?7h"), std::string::npos);
  EXPECT_NE(finish.find("\x1b[?25h"), std::string::npos);
  EXPECT_EQ(finish.find("\x1b[2J"), std::string::npos);  // the picture stays
  EXPECT_EQ(finish.find("\x1b[?1049"), std::string::npos);
  // No line feed scrolls the banner away: the cursor goes below its row.
  EXPECT_EQ(finish.find('\n'), std::string::npos) << finish;
  EXPECT_TRUE(finish.ends_with("\x1b[2;1H")) << finish;
}

// A long stretch of work without a wait (a long edit, writing a line at
// every step) still shows its progress, drawn at the step boundaries and
// the writes at most every few tens of milliseconds rather than at every
// change; a beep comes with the screen it belongs to.
TEST(PosixPlatform, BusyWorkIsDrawnAsItGoesAndABeepAfterItsScreen) {
  Pty terminal;
  char directory[] = "/tmp/skyrelay-busy-XXXXXX";
  ASSERT_NE(mkdtemp(directory), nullptr);
  PosixPlatformOptions options;
  options.input_fd = -1;
  options.output_fd = terminal.slave;
  options.root = directory;
  PosixPlatform platform(options);
  auto scratch = platform.files().open_output("TEMP.DAT");
  show_screen(platform);
  terminal.drain_master();
  // Read as it comes, so that drawing too often cannot fill the terminal.
  std::string shown;
  std::atomic<bool> working = true;
  std::thread reader([&] {
    while (working) shown += terminal.drain_master();
  });
  const auto start = std::chrono::steady_clock::now();
  int steps = 0;
  while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(300)) {
    platform.console().print("Working...", Ending::stay);
    take_keys(platform);
    scratch->write("TONIGHT...RAIN\r\n");
    ++steps;
  }
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  working = false;
  reader.join();
  shown += terminal.drain_master();
  scratch.reset();
  unlink((std::string(directory) + "/TEMP.DAT").c_str());
  rmdir(directory);
  int draws = 0;
  for (std::size_t at = shown.find("\x1b[?25l"); at != std::string::npos; at = shown.find("\x1b[?25l", at + 1)) ++draws;
  EXPECT_GE(draws, 1) << "nothing was drawn while the work went on";
  EXPECT_LE(draws, 1 + elapsed.count() / 50) << steps << " steps";
  EXPECT_NE(shown.find("Working..."), std::string::npos);

  platform.console().print("* Weather information was obtained *", Ending::line_end);
  platform.beep();
  const std::string with_beep = terminal.drain_master();
  EXPECT_LT(with_beep.find("obtained"), with_beep.find('\a')) << with_beep;
}

// An operation may take long (a slow or full file system, a serial device
// slow to answer or to drain its output): with no wait or step in between,
// what was printed is on the terminal before each one is tried, whether it
// then succeeds or not.
TEST(PosixPlatform, TheScreenIsDrawnBeforeEachOperationThatMayTakeLong) {
  Pty terminal;
  Pty modem;
  char directory[] = "/tmp/skyrelay-draw-XXXXXX";
  ASSERT_NE(mkdtemp(directory), nullptr);
  PosixPlatformOptions options;
  options.input_fd = -1;
  options.output_fd = terminal.slave;
  options.root = directory;
  options.serial_devices[0] = modem.slave_path;
  options.serial_devices[1] = std::string(directory) + "/NO-SUCH-DEVICE";
  {
    PosixPlatform platform(options);
    std::unique_ptr<SerialPort> port;
    std::unique_ptr<OutputFile> report;
    const std::vector<std::pair<std::string, std::function<void()>>> operations = {
        {"Checking files and initializing - please wait",
         [&] { EXPECT_THROW(platform.files().open_input("SR.CFG"), RuntimeError); }},
        {"Trying COM2",
         [&] {
           EXPECT_THROW(platform.open_serial({2, 2400}), RuntimeError);
         }},
        {"Initializing the modem",
         [&] {
           port = platform.open_serial({1, 2400});
         }},
        {"Opening the report", [&] { report = platform.files().open_replacement("CMH2.DAT"); }},
        {"Putting the report in place", [&] { report->close(); }},
        {"Removing the scratch file", [&] { EXPECT_THROW(platform.files().remove("TEMP.DAT"), RuntimeError); }},
        {"Hanging up the modem", [&] { port->close(); }},
    };
    for (const auto& [shown, operation] : operations) {
      platform.console().print(shown, Ending::line_end);
      operation();
      EXPECT_NE(terminal.drain_master().find(shown), std::string::npos)
          << "\"" << shown << "\" was not drawn before the operation";
    }
  }
  unlink((std::string(directory) + "/CMH2.DAT").c_str());
  rmdir(directory);
}

TEST(PosixPlatform, TerminalKeysAreReadWithoutEchoAndTheModesRestored) {
  Pty terminal;
  tcflag_t before = terminal.local_modes();
  ASSERT_NE(before & ICANON, 0u);
  tcflag_t input_before = terminal.input_modes();
  ASSERT_NE(input_before & IXON, 0u);
  Pipe output;
  PosixPlatformOptions options = quiet_options(output);
  options.input_fd = terminal.slave;
  {
    PosixPlatform platform(options);
    tcflag_t during = terminal.local_modes();
    EXPECT_EQ(during & (ICANON | ECHO), 0u);
    EXPECT_NE(during & ISIG, 0u);
    // Ctrl-S cannot stop the program's output.
    EXPECT_EQ(terminal.input_modes() & IXON, 0u);
    ASSERT_EQ(write(terminal.master, "x\x1bO", 3), 3);
    EXPECT_TRUE(keys_taken_by_steps(platform).empty());
    // The rest of F4 and then F1 come while the platform waits.
    std::thread typist([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      EXPECT_EQ(write(terminal.master, "Sq\x1b[11~", 7), 7);
    });
    Millis deadline = platform.now() + 600'000;
    platform.wait_until(deadline);
    typist.join();
    EXPECT_LT(platform.now(), deadline);
    std::vector<Key> keys = take_keys(platform);
    EXPECT_EQ(keys, (std::vector<Key>{Key::f4, Key::f1}));
  }
  EXPECT_EQ(terminal.local_modes(), before);
  EXPECT_EQ(terminal.input_modes(), input_before);
}

// Work that never waits (an edit) still takes a key pressed during it, at
// one of its step boundaries; an interrupt at the very next one.
TEST(PosixPlatform, StepsWithoutAWaitTakeKeysAndInterrupts) {
  Pty terminal;
  Pipe output;
  PosixPlatformOptions options = quiet_options(output);
  options.input_fd = terminal.slave;
  PosixPlatform platform(options);
  EXPECT_TRUE(take_keys(platform).empty());
  ASSERT_EQ(write(terminal.master, "\x1bOS", 3), 3);
  EXPECT_EQ(keys_taken_by_steps(platform), std::vector<Key>{Key::f4});
  ASSERT_EQ(write(terminal.master, "\x1b[11~", 5), 5);
  EXPECT_EQ(keys_taken_by_steps(platform), std::vector<Key>{Key::f1});
  raise(SIGTERM);
  EXPECT_EQ(platform.take_key_presses(), (std::vector<KeyPress>{{Key::f1, "SIGTERM"}}));
}

TEST_F(PosixPlatformDeathTest, FurtherInterruptAfterAbortEndsAtOnceWithStatus5) {
  Pty terminal;
  tcflag_t before = terminal.local_modes();
  EXPECT_EXIT(
      {
        Pipe output;
        PosixPlatformOptions options = quiet_options(output);
        options.input_fd = terminal.slave;
        PosixPlatform platform(options);
        raise(SIGINT);
        if (take_keys(platform) != std::vector<Key>{Key::f1}) std::_Exit(1);
        platform.abort_taken();
        raise(SIGINT);
        std::_Exit(2);
      },
      testing::ExitedWithCode(5), "");
  EXPECT_EQ(terminal.local_modes(), before);
}

TEST_F(PosixPlatformDeathTest, SecondInterruptNotYetTakenEndsAtOnceAndRestoresTheTerminal) {
  Pty terminal;
  const termios before = terminal.settings();
  EXPECT_EXIT(
      {
        PosixPlatformOptions options;
        options.input_fd = terminal.slave;
        options.output_fd = terminal.slave;
        PosixPlatform platform(options);
        platform.console().print("drawn", Ending::line_end);
        show_screen(platform);
        raise(SIGTERM);
        raise(SIGINT);  // the first is still latched, not taken
        std::_Exit(2);
      },
      testing::ExitedWithCode(5), "");
  EXPECT_EQ(terminal.local_modes(), before.c_lflag);
  std::string shown = terminal.drain_master();
  ASSERT_NE(shown.find("drawn"), std::string::npos);
  EXPECT_NE(shown.find("\x1b[?7h", shown.find("drawn")), std::string::npos);
}

// The line or the SSH session dropped: F1, the terminal put right at once
// (for a supervisor's SIGHUP with the terminal still there), and from then
// on nothing drawn, rung or read on it, nor taken again on SIGCONT.
TEST(PosixPlatform, AHangUpIsF1AndTheTerminalIsLeftAloneFromThen) {
  Pty terminal;
  const termios before = terminal.settings();
  {
    PosixPlatformOptions options;
    options.input_fd = terminal.slave;
    options.output_fd = terminal.slave;
    PosixPlatform platform(options);
    platform.console().print("BEFORE THE HANG-UP", Ending::line_end);
    show_screen(platform);
    ASSERT_NE(terminal.drain_master().find("BEFORE THE HANG-UP"), std::string::npos);
    raise(SIGHUP);
    EXPECT_EQ(terminal.local_modes(), before.c_lflag);
    EXPECT_EQ(terminal.input_modes(), before.c_iflag);
    // F4, typed into the void: the terminal's own echo is all that comes of it.
    ASSERT_EQ(write(terminal.master, "\x1b[14~", 5), 5);
    std::string given_back = terminal.drain_master();
    EXPECT_NE(given_back.find("\x1b[?25h"), std::string::npos) << given_back;
    raise(SIGHUP);  // the shell passing the hang-up on: the same one
    raise(SIGCONT);
    platform.wait_until(platform.now() + 10);
    EXPECT_EQ(take_keys(platform), std::vector<Key>{Key::f1});
    platform.console().print("AFTER THE HANG-UP", Ending::line_end);
    show_screen(platform);
    platform.beep();
    platform.wait_until(platform.now() + 10);
    EXPECT_TRUE(take_keys(platform).empty());
    EXPECT_EQ(terminal.local_modes(), before.c_lflag);
  }
  EXPECT_EQ(terminal.drain_master(), "");
  EXPECT_EQ(terminal.local_modes(), before.c_lflag);
}

TEST_F(PosixPlatformDeathTest, FatalSignalRestoresTheTerminalFirst) {
  Pty terminal;
  tcflag_t before = terminal.local_modes();
  EXPECT_EXIT(
      {
        Pipe output;
        PosixPlatformOptions options = quiet_options(output);
        options.input_fd = terminal.slave;
        PosixPlatform platform(options);
        std::abort();
      },
      testing::KilledBySignal(SIGABRT), "");
  EXPECT_EQ(terminal.local_modes(), before);
}

class EndingSignal : public testing::TestWithParam<int> {};

// Every signal that ends the process by default puts the terminal right
// first: the quit key, a CPU limit and so on.
TEST_P(EndingSignal, RestoresTheTerminalFirst) {
  const int signal_number = GetParam();
  Pty terminal;
  tcflag_t before = terminal.local_modes();
  EXPECT_EXIT(
      {
        PosixPlatformOptions options;
        options.input_fd = terminal.slave;
        options.output_fd = terminal.slave;
        PosixPlatform platform(options);
        platform.console().print("drawn", Ending::line_end);
        show_screen(platform);
        raise(signal_number);
        std::_Exit(2);
      },
      testing::KilledBySignal(signal_number), "");
  EXPECT_EQ(terminal.local_modes(), before);
  std::string shown = terminal.drain_master();
  ASSERT_NE(shown.find("drawn"), std::string::npos);
  EXPECT_NE(shown.find("\x1b[?7h", shown.find("drawn")), std::string::npos);
  // The picture stays: the cursor goes below its text, nothing scrolls.
  EXPECT_TRUE(shown.ends_with("\x1b[?7h\x1b[2;1H")) << shown;
  EXPECT_EQ(shown.find('\n'), std::string::npos) << shown;
}

INSTANTIATE_TEST_SUITE_P(Signals, EndingSignal, testing::Values(SIGQUIT, SIGUSR2, SIGALRM, SIGXCPU, SIGTRAP),
                         [](const testing::TestParamInfo<int>& signal_case) {
                           return std::string(sigabbrev_np(signal_case.param));
                         });

TEST_F(PosixPlatformDeathTest, AHangUpIgnoredFromTheStartStaysIgnored) {
  EXPECT_EXIT(
      {
        signal(SIGHUP, SIG_IGN);  // as nohup starts a program
        Pipe output;
        PosixPlatform platform(quiet_options(output));
        raise(SIGHUP);
        raise(SIGHUP);
        std::_Exit(take_keys(platform).empty() ? 7 : 1);
      },
      testing::ExitedWithCode(7), "");
}

TEST_F(PosixPlatformDeathTest, ExitRestoresTheTerminal) {
  Pty terminal;
  tcflag_t before = terminal.local_modes();
  EXPECT_EXIT(
      {
        PosixPlatformOptions options;
        options.input_fd = terminal.slave;
        options.output_fd = terminal.slave;
        PosixPlatform platform(options);
        platform.console().print("gone", Ending::line_end);
        std::exit(3);
      },
      testing::ExitedWithCode(3), "");
  EXPECT_EQ(terminal.local_modes(), before);
  std::string shown = terminal.drain_master();
  EXPECT_NE(shown.find("gone"), std::string::npos);
  EXPECT_NE(shown.find("\x1b[?7h"), std::string::npos);
}

TEST_F(PosixPlatformDeathTest, AfterTheAbortIsClearedAnInterruptIsF1Again) {
  Pty terminal;
  tcflag_t before = terminal.local_modes();
  EXPECT_EXIT(
      {
        Pipe output;
        PosixPlatformOptions options = quiet_options(output);
        options.input_fd = terminal.slave;
        PosixPlatform platform(options);
        platform.abort_cleared();  // nothing to clear yet
        raise(SIGINT);
        if (take_keys(platform) != std::vector<Key>{Key::f1}) std::_Exit(1);
        platform.abort_taken();
        platform.abort_cleared();
        raise(SIGINT);
        if (take_keys(platform) != std::vector<Key>{Key::f1}) std::_Exit(2);
        std::fputs("F1 latched again\n", stderr);
        platform.abort_taken();
        raise(SIGTERM);
        std::_Exit(3);
      },
      testing::ExitedWithCode(5), "F1 latched again");
  EXPECT_EQ(terminal.local_modes(), before);
}

TEST(PosixPlatform, StopsAreLeftAloneWithoutATerminalToDraw) {
  Pipe output;
  {
    PosixPlatform platform(quiet_options(output));
    for (int signal_number : {SIGTSTP, SIGTTIN, SIGTTOU}) {
      struct sigaction action {};
      sigaction(signal_number, nullptr, &action);
      EXPECT_EQ(action.sa_handler, SIG_DFL) << sigabbrev_np(signal_number);
    }
    sigset_t blocked;
    sigprocmask(SIG_BLOCK, nullptr, &blocked);
    EXPECT_FALSE(sigismember(&blocked, SIGCONT));
  }
}

TEST(PosixPlatform, AStopIgnoredFromTheStartStaysIgnoredAndEverythingIsPutBack) {
  Pty terminal;
  PosixPlatformOptions options;
  options.input_fd = terminal.slave;
  options.output_fd = terminal.slave;
  signal(SIGTSTP, SIG_IGN);
  {
    PosixPlatform platform(options);
    struct sigaction action {};
    sigaction(SIGTSTP, nullptr, &action);
    EXPECT_EQ(action.sa_handler, SIG_IGN);
    sigaction(SIGTTIN, nullptr, &action);
    EXPECT_NE(action.sa_handler, SIG_DFL);
  }
  signal(SIGTSTP, SIG_DFL);
  for (int signal_number : {SIGTTIN, SIGTTOU}) {
    struct sigaction action {};
    sigaction(signal_number, nullptr, &action);
    EXPECT_EQ(action.sa_handler, SIG_DFL) << sigabbrev_np(signal_number);
  }
  sigset_t blocked;
  sigprocmask(SIG_BLOCK, nullptr, &blocked);
  EXPECT_FALSE(sigismember(&blocked, SIGCONT));
}

class StopSignal : public testing::TestWithParam<int> {};

// Ctrl-Z, or using the terminal from the background, stops the program as
// usual but gives the terminal back first; continued, the program takes it
// again and repaints, and nothing latched or typed meanwhile is lost.
TEST_P(StopSignal, GivesTheTerminalBackAndContinuingTakesItAgain) {
  const int signal_number = GetParam();
  Pty terminal;
  const termios before = terminal.settings();
  Pipe ready;
  Pipe go;
  pid_t job = start_job([&] {
    PosixPlatformOptions options;
    options.input_fd = terminal.slave;
    options.output_fd = terminal.slave;
    std::vector<Key> keys;
    {
      PosixPlatform platform(options);
      platform.console().print("BEFORE THE STOP", Ending::line_end);
      show_screen(platform);
      raise(SIGUSR1);  // F4, not taken yet when the stop comes
      send_byte(ready.write_end);
      take_byte(go.read_end);
      // F1 was typed while the program was stopped.
      eventually([&] {
        platform.wait_until(platform.now() + 10);
        for (Key key : take_keys(platform)) keys.push_back(key);
        return keys.size() >= 2;
      });
      show_screen(platform);
    }
    return keys == std::vector<Key>{Key::f4, Key::f1} ? 0 : 1;
  });
  ASSERT_GT(job, 0);
  JobReaper reaper{job};
  take_byte(ready.read_end);
  ASSERT_TRUE(eventually([&] { return (terminal.local_modes() & ICANON) == 0; }));
  EXPECT_NE(terminal.drain_master().find("BEFORE THE STOP"), std::string::npos);

  kill(job, signal_number);
  std::optional<int> stopped = wait_for_child(job, WUNTRACED);
  ASSERT_TRUE(stopped && WIFSTOPPED(*stopped));
  EXPECT_EQ(WSTOPSIG(*stopped), signal_number);
  const termios given_back = terminal.settings();
  EXPECT_EQ(given_back.c_lflag, before.c_lflag);
  EXPECT_EQ(given_back.c_iflag, before.c_iflag);
  EXPECT_NE(given_back.c_lflag & ECHO, 0u);
  EXPECT_NE(given_back.c_lflag & ICANON, 0u);
  std::string shown = terminal.drain_master();
  EXPECT_NE(shown.find("\x1b[0m"), std::string::npos) << shown;
  EXPECT_NE(shown.find("\x1b[?25h"), std::string::npos) << shown;
  EXPECT_NE(shown.find("\x1b[?7h"), std::string::npos) << shown;
  ASSERT_EQ(write(terminal.master, "\x1b[11~", 5), 5);

  kill(job, SIGCONT);
  std::optional<int> continued = wait_for_child(job, WCONTINUED);
  ASSERT_TRUE(continued && WIFCONTINUED(*continued));
  EXPECT_TRUE(eventually([&] { return (terminal.local_modes() & (ICANON | ECHO)) == 0; }));
  send_byte(go.write_end);
  std::optional<int> ended = wait_for_child(job, 0);
  ASSERT_TRUE(ended && WIFEXITED(*ended));
  reaper.job = -1;
  EXPECT_EQ(WEXITSTATUS(*ended), 0) << "keys latched before or during the stop were lost";
  shown = terminal.drain_master();
  const std::size_t repaint = shown.find("\x1b[2J");
  ASSERT_NE(repaint, std::string::npos) << shown;
  EXPECT_NE(shown.find("BEFORE THE STOP", repaint), std::string::npos) << shown;
  EXPECT_EQ(terminal.local_modes(), before.c_lflag);
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignal, testing::Values(SIGTSTP, SIGTTIN, SIGTTOU),
                         [](const testing::TestParamInfo<int>& signal_case) {
                           return std::string(sigabbrev_np(signal_case.param));
                         });

TEST(PosixPlatform, WallTimeIsTheLocalTime) {
  Pipe output;
  PosixPlatform platform(quiet_options(output));
  std::time_t seconds = std::time(nullptr);
  std::tm local{};
  localtime_r(&seconds, &local);
  WallTime wall = platform.wall_time();
  EXPECT_EQ(wall.year, local.tm_year + 1900);
  EXPECT_EQ(wall.month, local.tm_mon + 1);
  EXPECT_GE(wall.hour, 0);
  EXPECT_LE(wall.hour, 23);
}

}  // namespace
}  // namespace skyrelay
