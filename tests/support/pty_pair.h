#pragma once

// A pseudo-terminal pair for tests: the program or the platform under test
// opens the slave side by its name, the test acts on the master side.

#include <string>

namespace skyrelay::pty_testing {

struct PtyPair {
  struct Options {
    bool master_nonblocking = false;
    // The test holds the slave side open too, so that the pair lives while
    // the program's own copies come and go.
    bool open_slave = false;
    bool slave_nonblocking = false;
    // Raw mode, so that the bytes the program writes arrive as written.
    bool raw = false;
    // The window size; 0 leaves the kernel's.
    int rows = 0;
    int columns = 0;
  };

  // Throws std::runtime_error when the system gives no pseudo-terminal.
  explicit PtyPair(const Options& options);
  ~PtyPair();
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  void close_master();
  void close_slave();

  // Closed sides hold -1.
  int master = -1;
  int slave = -1;
  std::string slave_path;
};

}  // namespace skyrelay::pty_testing
