// The National Weather Service's source kinds in the gateway: zfp, zone,
// point and regions (nws/sources.h), with their [service] keys (api,
// user_agent, refresh, max_stale; cache is the gateway's) and section keys
// (title, region, periods). Every NWS source of a configuration shares one
// client, one cache and one memory of the replies it gave, so that a
// request answered a moment ago, by a caller or by the background
// refresh, is answered again with no request to the API.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

#include "nws/clock.h"
#include "nws/http.h"
#include "wxgate/gate_log.h"
#include "wxgate/gateway_config.h"
#include "wxgate/source_registry.h"

namespace wxgate {

namespace nws = skyrelay::nws;

struct NwsRuntime;

// The machine the NWS sources reach; tests hand in a scripted transport and
// a virtual clock, the program leaves both to libcurl and the system.
struct NwsMachine {
  nws::HttpTransport* transport = nullptr;
  nws::Clock* clock = nullptr;
};

class NwsGate {
 public:
  using Machine = NwsMachine;

  explicit NwsGate(GateLog& log) : NwsGate(log, NwsMachine{}) {}
  NwsGate(GateLog& log, NwsMachine machine);
  ~NwsGate();
  NwsGate(const NwsGate&) = delete;
  NwsGate& operator=(const NwsGate&) = delete;

  void register_kinds(SourceRegistry& registry);

  // For --check and --refresh: every source asks the API (through the HTTP
  // cache), whatever the age of the reply it gave last.
  void ask_always(bool always) { ask_always_ = always; }
  bool asks_always() const { return ask_always_; }

  // Asks every NWS source of the configuration once for each request it
  // serves, after dropping the cache's entries too old to serve; the
  // number that gave no reply.
  int refresh_all(const GatewayConfig& config);

  // refresh_all every `refresh` of [service] (default 30 min) on a thread
  // of its own, until stop_refreshing or the end of this object.
  void start_refreshing(const GatewayConfig& config);
  void stop_refreshing();

  GateLog& log() { return log_; }
  // How many answers said that a section names what the API does not know.
  int configuration_errors() const { return configuration_errors_; }
  void count_configuration_error() { ++configuration_errors_; }
  // Made by the first NWS source for the settings of its [service].
  std::shared_ptr<NwsRuntime> runtime_for(const ServiceSettings& service, std::string& problem);

 private:
  void forget_old_entries();

  GateLog& log_;
  Machine machine_;
  std::atomic<bool> ask_always_{false};
  std::atomic<int> configuration_errors_{0};
  std::mutex mutex_;
  std::shared_ptr<NwsRuntime> runtime_;
  std::string runtime_settings_;
  std::thread refresher_;
  std::condition_variable stop_;
  bool stopping_ = false;
};

// What a user_agent setting lacks; empty when it names a contact (an
// e-mail address or a web address).
std::string user_agent_problem(std::string_view user_agent);

// A duration setting ("30m", "36h", "90s"); nothing when it is not one.
std::optional<long> duration_seconds(std::string_view value);

// wxgate --suggest metro CMH, --suggest fp OH: sections to paste, written to
// `out`; the exit status.
int suggest_sections(NwsGate& gate, const ServiceSettings& service, const std::string& kind, const std::string& code,
                     std::ostream& out);

}  // namespace wxgate
