#include "platform/posix/posix_serial.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/error_of.h"
#include "tests/support/pty_pair.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace skyrelay {
namespace {

// A pseudo-terminal pair: the port opens the slave side by its name, the
// test plays the modem on the master side.
class PtyTest : public ::testing::Test {
 protected:
  void close_master() { pty_.close_master(); }

  std::unique_ptr<PosixSerialPort> open_port(std::size_t capacity = PosixSerialPort::default_queue_capacity) {
    return open_serial_device(pty_.slave_path, 2400, capacity);
  }

  // Sends from the modem's side, taking the port's input in meanwhile as
  // the platform's waiting does, so that neither side can block.
  void send_from_modem(std::string_view bytes, PosixSerialPort* port = nullptr) {
    for (int round = 0; !bytes.empty() && round < 10000; ++round) {
      ssize_t written = write(pty_.master, bytes.data(), bytes.size());
      if (written > 0) bytes.remove_prefix(static_cast<std::size_t>(written));
      if (port != nullptr) port->pump();
      if (!bytes.empty()) poll_briefly(pty_.master, POLLOUT);
    }
    ASSERT_TRUE(bytes.empty()) << "the pty took no more bytes";
  }

  std::string receive_at_modem(std::size_t count) {
    std::string received;
    char buffer[4096];
    for (int round = 0; received.size() < count && round < 1000; ++round) {
      ssize_t got = read(pty_.master, buffer, sizeof buffer);
      if (got > 0) received.append(buffer, static_cast<std::size_t>(got));
      else poll_briefly(pty_.master, POLLIN);
    }
    return received;
  }

  static void poll_briefly(int fd, short events) {
    pollfd ready{fd, events, 0};
    poll(&ready, 1, 10);
  }

  // Waits, within reason, until the port has count bytes waiting.
  // As the platform's wait does: the port takes in what came whenever its
  // device is readable.
  static std::size_t await_waiting(PosixSerialPort& port, std::size_t count) {
    std::size_t waiting = port.waiting();
    for (int round = 0; waiting < count && round < 1000; ++round) {
      poll_briefly(port.fd(), POLLIN);
      port.pump();
      waiting = port.waiting();
    }
    return waiting;
  }

  // The slave side is kept open by the test so that the pair lives while
  // ports come and go.
  pty_testing::PtyPair pty_{{.master_nonblocking = true, .open_slave = true, .slave_nonblocking = true}};
};

std::string every_byte() {
  std::string bytes;
  for (int byte = 0; byte < 256; ++byte) bytes += static_cast<char>(byte);
  return bytes;
}

using testing::error_of;

TEST_F(PtyTest, CarriesEveryByteUnchangedBothWays) {
  auto port = open_port();
  send_from_modem(every_byte());
  ASSERT_EQ(await_waiting(*port, 256), 256u);
  EXPECT_EQ(port->read(256), every_byte());
  EXPECT_EQ(port->waiting(), 0u);

  port->write(every_byte());
  EXPECT_EQ(receive_at_modem(256), every_byte());
}

TEST_F(PtyTest, ReadTakesOnlyWhatIsAsked) {
  auto port = open_port();
  send_from_modem("OK\r\nCONNECT");
  ASSERT_EQ(await_waiting(*port, 11), 11u);
  EXPECT_EQ(port->read(4), "OK\r\n");
  EXPECT_EQ(port->waiting(), 7u);
  EXPECT_EQ(port->read(7), "CONNECT");
}

TEST_F(PtyTest, SetsRawEightBitsWithoutFlowControl) {
  auto port = open_port();
  termios settings{};
  ASSERT_EQ(tcgetattr(pty_.slave, &settings), 0);
  EXPECT_EQ(settings.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_NE(settings.c_cflag & CLOCAL, 0u);
  EXPECT_NE(settings.c_cflag & CREAD, 0u);
  EXPECT_NE(settings.c_cflag & HUPCL, 0u);
  EXPECT_EQ(settings.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
  EXPECT_EQ(settings.c_iflag & (IXON | IXOFF | ICRNL | ISTRIP), 0u);
  EXPECT_EQ(settings.c_lflag & (ICANON | ECHO | ISIG), 0u);
  EXPECT_EQ(settings.c_oflag & OPOST, 0u);
  EXPECT_EQ(cfgetospeed(&settings), static_cast<speed_t>(B2400));
}

TEST_F(PtyTest, OpensAtEveryOfferedRate) {
  const std::vector<std::pair<long, speed_t>> rates = {{75, B75},     {110, B110},   {150, B150},    {300, B300},
                                                       {600, B600},   {1200, B1200}, {1800, B1800},  {2400, B2400},
                                                       {4800, B4800}, {9600, B9600}, {19200, B19200}};
  for (const auto& [baud, speed] : rates) {
    auto port = open_serial_device(pty_.slave_path, baud);
    termios settings{};
    ASSERT_EQ(tcgetattr(pty_.slave, &settings), 0);
    EXPECT_EQ(cfgetospeed(&settings), speed) << baud;
    EXPECT_EQ(cfgetispeed(&settings), speed) << baud;
  }
}

TEST(TermiosSpeed, RefusesRatesThePortDoesNotOffer) {
  for (long baud : {0L, 50L, 14400L, 38400L, 115200L, -2400L}) {
    EXPECT_FALSE(termios_speed(baud).has_value()) << baud;
  }
}

TEST_F(PtyTest, UnofferedRateIsAnIllegalFunctionCall) {
  EXPECT_EQ(error_of([&] { open_serial_device(pty_.slave_path, 14400); }), 5);
}

// Whether opening the device is refused as a port in use: error 68, marked
// so that the run ends with a later try in view.
bool refused_as_in_use(const std::function<void()>& open) {
  try {
    open();
  } catch (const RuntimeError& refused) {
    return refused.number() == 68 && refused.port_in_use() && !refused.notice().empty();
  }
  return false;
}

TEST_F(PtyTest, IsLockedAgainstASecondUser) {
  auto port = open_port();
  // The device's flock (root passes exclusive use), or exclusive use itself.
  try {
    open_port();
    ADD_FAILURE() << "a second open of the device was let through";
  } catch (const RuntimeError& refused) {
    EXPECT_EQ(refused.number(), 68);
    EXPECT_TRUE(refused.port_in_use());
    EXPECT_TRUE(refused.detail_line().starts_with(pty_.slave_path + " is in use by another program ("))
        << refused.detail_line();
  }
  port->close();
  EXPECT_NO_THROW(open_port());
}

// Exclusive use refuses the open itself (EBUSY) to every user but root,
// before any flock is tried.
TEST_F(PtyTest, ExclusiveUseRefusesAnotherUserAsAPortInUse) {
  if (geteuid() != 0) GTEST_SKIP() << "the other user is made by dropping root";
  auto port = open_port();
  ASSERT_EQ(chmod(pty_.slave_path.c_str(), 0666), 0);
  const pid_t child = fork();
  if (child == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    _exit(refused_as_in_use([&] { open_serial_device(pty_.slave_path, 2400); }) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "2: the user could not be changed, 1: not refused as in use";
}

TEST(SerialAccess, AMissingDeviceIsNoPortInUse) {
  EXPECT_FALSE(refused_as_in_use([] { open_serial_device("/dev/no-such-serial-port", 2400); }));
}

// Exclusive use refuses every other open but a privileged one; the mode
// must not outlive the port, or the next open, ours too, is refused.
TEST_F(PtyTest, HoldsTheDeviceForExclusiveUseUntilClosed) {
  auto port = open_port();
  int exclusive = 0;
  ASSERT_EQ(ioctl(port->fd(), TIOCGEXCL, &exclusive), 0);
  EXPECT_EQ(exclusive, 1);
  port->close();
  ASSERT_EQ(ioctl(pty_.slave, TIOCGEXCL, &exclusive), 0);
  EXPECT_EQ(exclusive, 0);
}

TEST_F(PtyTest, DropsWhatArrivedBeforeTheOpen) {
  termios raw{};
  ASSERT_EQ(tcgetattr(pty_.slave, &raw), 0);
  cfmakeraw(&raw);
  ASSERT_EQ(tcsetattr(pty_.slave, TCSANOW, &raw), 0);
  send_from_modem("RING\r\nstale");
  pollfd arrived{pty_.slave, POLLIN, 0};
  ASSERT_EQ(poll(&arrived, 1, 5000), 1);  // the stale bytes are in the input queue

  auto port = open_port();
  EXPECT_EQ(port->waiting(), 0u);
  send_from_modem("OK");
  ASSERT_EQ(await_waiting(*port, 2), 2u);
  EXPECT_EQ(port->read(2), "OK");
}

TEST_F(PtyTest, KeepsABurstTakenInWhileTheProgramIsBusy) {
  std::string burst;
  for (int i = 0; burst.size() < 64 * 1024; ++i) burst += "line " + std::to_string(i) + "\r\n";
  // Room for all of it, so the kernel's buffer has to be emptied meanwhile.
  auto port = open_port(2 * burst.size());
  // Only pump(), as the platform's waiting does, until all has been sent.
  send_from_modem(burst, port.get());
  ASSERT_EQ(await_waiting(*port, burst.size()), burst.size());
  EXPECT_EQ(port->read(burst.size()), burst);
}

// Writes what the pty takes now, without blocking; returns how much.
std::size_t offer(int master, std::string_view bytes) {
  ssize_t written = write(master, bytes.data(), bytes.size());
  return written > 0 ? static_cast<std::size_t>(written) : 0;
}

// A queue far smaller than what the peer sends: the port stops reading
// when its queue is full, the kernel keeps the rest (the peer is held
// back), and every byte arrives in order once the program reads on.
TEST_F(PtyTest, AFullQueueLeavesTheRestInTheDeviceAndDeliversItAllInOrder) {
  constexpr std::size_t capacity = 4096;
  auto port = open_port(capacity);
  std::string burst;
  for (int i = 0; burst.size() < 200 * 1024; ++i) burst += "line " + std::to_string(i) + "\r\n";
  std::size_t sent = offer(pty_.master, burst);
  for (int round = 0; round < 20; ++round) {
    port->pump();
    sent += offer(pty_.master, std::string_view(burst).substr(sent));
    poll_briefly(pty_.master, POLLOUT);
  }
  ASSERT_LT(sent, burst.size()) << "the kernel took the whole burst; nothing was held back";
  EXPECT_EQ(port->waiting(), capacity);
  pollfd held{port->fd(), POLLIN, 0};
  EXPECT_EQ(poll(&held, 1, 0), 1) << "the rest should still wait in the device";

  std::string received;
  for (int round = 0; received.size() < burst.size() && round < 100000; ++round) {
    sent += offer(pty_.master, std::string_view(burst).substr(sent));
    const std::size_t waiting = port->waiting();
    ASSERT_LE(waiting, capacity);
    if (waiting == 0) poll_briefly(port->fd(), POLLIN);
    received += port->read(std::min<std::size_t>(waiting, 1000));
  }
  EXPECT_TRUE(received == burst) << "received " << received.size() << " of " << burst.size() << " bytes";
}

// Asking for every byte costs no read of the device until the queue is
// down to half: the capture loop runs at memory speed.
TEST_F(PtyTest, TakesInFromTheDeviceOnlyWhenTheQueueRunsLow) {
  auto port = open_port(4096);
  send_from_modem(std::string(4096, 'a') + std::string(1000, 'b'));
  ASSERT_EQ(await_waiting(*port, 4096), 4096u);
  EXPECT_EQ(port->read(1000), std::string(1000, 'a'));
  EXPECT_EQ(port->waiting(), 3096u);
  EXPECT_EQ(port->peek(), std::string(3096, 'a'));
  EXPECT_EQ(port->read(1500), std::string(1500, 'a'));
  EXPECT_EQ(port->waiting(), 2596u);
  EXPECT_EQ(port->peek(), std::string(1596, 'a') + std::string(1000, 'b'));
}

TEST_F(PtyTest, LostPeerIsADeviceErrorAfterTheLastBytes) {
  auto port = open_port();
  send_from_modem("NO CARRIER\r");
  ASSERT_EQ(await_waiting(*port, 11), 11u);
  close_master();
  EXPECT_EQ(port->waiting(), 11u);
  EXPECT_EQ(port->read(11), "NO CARRIER\r");
  EXPECT_EQ(error_of([&] { port->waiting(); }), 57);
  EXPECT_TRUE(port->lost());
  EXPECT_EQ(error_of([&] { port->write("ATH0\r"); }), 57);
  EXPECT_NO_THROW(port->close());
}

TEST_F(PtyTest, ToleratesADeviceWithoutModemLines) {
  int lines = TIOCM_DTR;
  ASSERT_NE(ioctl(pty_.slave, TIOCMBIS, &lines), 0) << "this pty has modem lines after all";
  std::unique_ptr<PosixSerialPort> port;
  ASSERT_NO_THROW(port = open_port());
  EXPECT_NO_THROW(port->close());
}

TEST_F(PtyTest, CloseRestoresTheSettingsAndIsFinal) {
  termios before{};
  ASSERT_EQ(tcgetattr(pty_.slave, &before), 0);
  ASSERT_NE(before.c_lflag & ICANON, 0u);
  auto port = open_port();
  int closes = 0;
  port->set_on_close([&] { ++closes; });
  port->write("ATH0\r");
  EXPECT_EQ(receive_at_modem(5), "ATH0\r");
  port->close();
  port->close();
  EXPECT_EQ(closes, 1);
  termios after{};
  ASSERT_EQ(tcgetattr(pty_.slave, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_cflag, before.c_cflag);
  EXPECT_FALSE(port->is_open());
  EXPECT_EQ(error_of([&] { port->waiting(); }), 52);
  EXPECT_EQ(error_of([&] { port->write("x"); }), 52);
}

// Closing waits for the queued output to drain: whoever owns the port is
// told while it is still open, once for the close.
TEST_F(PtyTest, TellsItsAboutToBlockBeforeTheCloseThatDrainsTheOutput) {
  auto port = open_port();
  std::vector<bool> open_when_told;
  port->set_about_to_block(AboutToBlock([&](Blocking what) {
    EXPECT_EQ(what, Blocking::may_take_long);
    open_when_told.push_back(port->is_open());
  }));
  port->write("ATH0\r\r");
  EXPECT_TRUE(open_when_told.empty()) << "told before a write";
  port->close();
  EXPECT_EQ(open_when_told, std::vector<bool>{true});
  EXPECT_EQ(receive_at_modem(6), "ATH0\r\r");
}

TEST_F(PtyTest, DestructionClosesToo) {
  int closes = 0;
  {
    auto port = open_port();
    port->set_on_close([&] { ++closes; });
  }
  EXPECT_EQ(closes, 1);
  EXPECT_NO_THROW(open_port());
}

struct UnavailableCase {
  const char* what;
  std::string path;
  // The reason the detail gives.
  std::string reason;
};

class UnavailableDevice : public ::testing::TestWithParam<UnavailableCase> {};

TEST_P(UnavailableDevice, IsError68AndSaysWhy) {
  try {
    open_serial_device(GetParam().path, 2400);
    ADD_FAILURE() << "opened";
  } catch (const RuntimeError& error) {
    EXPECT_EQ(error.number(), 68);
    EXPECT_EQ(error.detail().doing, "Opening");
    EXPECT_EQ(error.detail().object, GetParam().path);
    EXPECT_EQ(error.detail().reason, GetParam().reason);
  }
}

std::string plain_file() {
  static const std::string path = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "skyrelay-serial-XXXXXX").string();
    int fd = mkstemp(pattern.data());
    close(fd);
    return pattern;
  }();
  return path;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnavailableDevice,
    ::testing::Values(UnavailableCase{"missing", "/dev/no-such-serial-port", "No such file or directory"},
                      UnavailableCase{"not a tty", "/dev/null", "not a serial device (Inappropriate ioctl for device)"},
                      UnavailableCase{"plain file", plain_file(), "a regular file, not a serial device"},
                      UnavailableCase{"directory", "/dev", "Is a directory"}),
    [](const auto& test) {
      std::string name = test.param.what;
      for (char& c : name) c = c == ' ' ? '_' : c;
      return name;
    });

TEST(SerialAccess, DeniedDeviceIsError70AndNamesTheGroup) {
  if (geteuid() == 0) GTEST_SKIP() << "root is never denied";
  // A file of its own: the plain file of the table must stay readable.
  std::string path = (std::filesystem::temp_directory_path() / "skyrelay-denied-XXXXXX").string();
  close(mkstemp(path.data()));
  chmod(path.c_str(), 0);
  try {
    open_serial_device(path, 2400);
    ADD_FAILURE() << "opened";
  } catch (const RuntimeError& error) {
    EXPECT_EQ(error.number(), 70);
    // The device's own group, to be given read and write and joined.
    const std::string advice = error.detail().advice;
    EXPECT_EQ(error.detail().reason, "Permission denied");
    EXPECT_NE(advice.find("The device belongs to the group " + std::string(getgrgid(getegid())->gr_name)),
              std::string::npos)
        << advice;
    EXPECT_NE(advice.find("chmod g+rw " + path), std::string::npos) << advice;
    EXPECT_TRUE(advice.ends_with("and log in again.")) << advice;
  }
  unlink(path.c_str());
}

}  // namespace
}  // namespace skyrelay
