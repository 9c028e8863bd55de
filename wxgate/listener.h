// The gateway on the machine's sockets. Concurrency: one thread per call.
// The main thread waits on the listening sockets, admits each call (or
// refuses it politely) and hands it to a thread of its own, which runs the
// session with blocking reads and writes, each bounded by its deadline; a
// source that takes its time (a fetch over the network) holds up only its
// own call. Memory per call is its stack's touched pages and the buffers
// that the session bounds.
#pragma once

#include <signal.h>

#include <atomic>
#include <string>
#include <vector>

#include "wxgate/admission.h"
#include "wxgate/gate_clock.h"
#include "wxgate/gate_log.h"
#include "wxgate/gateway_config.h"
#include "wxgate/listen_address.h"

namespace wxgate {

// A listening TCP socket on the address; throws std::runtime_error saying
// what failed on which address and what to do.
int open_listener(const ListenAddress& address);

// "127.0.0.1:6402", "[::1]:6402": where a socket listens, or its peer.
std::string socket_name(int fd, bool peer);

class Gateway {
 public:
  Gateway(const GatewayConfig& config, GateLog& log);

  // Serves calls on the listening sockets until SIGINT or SIGTERM
  // (install_stop_signals first; `wait_mask` is what it returned).
  void serve(const std::vector<int>& listeners, const sigset_t& wait_mask);
  // One call on descriptors already connected (systemd's Accept=yes, --stdio).
  void serve_one(int in, int out, const std::string& peer);
  // The calls that serve() has taken on and that have not ended yet.
  int calls_in_progress() const { return admission_.calls(); }

 private:
  void accept_from(int listener);
  void start_call(int fd, const std::string& peer, const std::string& address);

  const GatewayConfig& config_;
  GateLog& log_;
  SteadyClock clock_;
  Admission admission_;
  std::atomic<unsigned long> next_call_{1};
};

}  // namespace wxgate
