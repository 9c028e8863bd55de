// wxgate: the weather service's end of the line, over TCP.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "farend/dialogue.h"
#include "wxgate/gate_options.h"
#include "wxgate/gateway_config.h"
#include "wxgate/gateway_reports.h"
#include "wxgate/listener.h"
#include "nws/nws_gate.h"
#include "wxgate/posix_text_files.h"
#include "wxgate/privilege_drop.h"
#include "wxgate/session.h"
#include "wxgate/socket_activation.h"
#include "wxgate/source_kinds.h"
#include "wxgate/starting_config.h"
#include "wxgate/stop_signals.h"

namespace {

// Exit statuses, kept apart so that a script can tell a bad command line from a bad configuration
// or a missing report.
constexpr int exit_failure = 1;
constexpr int exit_bad_options = 2;
constexpr int exit_unavailable = 3;
constexpr int exit_bad_config = 5;
constexpr std::size_t largest_config = 1 << 20;

// Thrown to end the program from deep inside, after the message has been printed; main turns it
// into the exit status. Unlike a call of exit(), it lets the objects on the stack be destroyed.
struct ProgramExit {
  int status;
};

// The configuration read and judged; a bad one ends the program, saying
// where each problem is, except for --check, which only reports.
wxgate::ConfigReading read_configuration(const wxgate::GateOptions& options, const wxgate::TextFiles& files,
                                         const wxgate::SourceRegistry& registry) {
  wxgate::FileText text = files.read(options.config_path, largest_config);
  if (!text.text) {
    std::cerr << "wxgate: cannot read the configuration " << options.config_path << ": " << text.error
              << "\n(name another with --config FILE, or write a starting one with --new-config)\n";
    throw ProgramExit{exit_bad_config};
  }
  // Made absolute before the last part is taken off: a bare "wx.conf" has no parent path, while
  // /srv/wx/wx.conf gives /srv/wx, against which the sources' relative paths are taken.
  std::string directory = std::filesystem::absolute(options.config_path).parent_path().string();
  wxgate::ConfigReading reading = wxgate::read_config(*text.text, registry, directory);
  for (const wxgate::Finding& finding : reading.findings) {
    std::cerr << options.config_path << ": " << wxgate::finding_text(finding) << '\n';
  }
  if (options.listen) {
    std::string problem;
    // Judged before the findings stop the program, so a bad --listen ends with the status for bad
    // options even when the configuration has problems too. A good one replaces the file's
    // address, and later code reads only the configuration.
    if (!wxgate::parse_listen_address(*options.listen, problem)) {
      std::cerr << "wxgate: --listen " << *options.listen << ": " << problem << '\n';
      throw ProgramExit{exit_bad_options};
    }
    reading.config.service.listen = *options.listen;
  }
  if (options.action != wxgate::GateAction::check && !reading.findings.empty()) {
    std::cerr << "wxgate: " << reading.findings.size() << " problem(s) in " << options.config_path
              << "; nothing served until they are mended ('wxgate --check' judges every line)\n";
    throw ProgramExit{exit_bad_config};
  }
  return reading;
}

// Each source asked once, as a caller's request would ask it; what it
// gave (an NWS product's issuance time) or why not.
int ask_every_source(const wxgate::GatewayConfig& config) {
  int silent = 0;
  for (const wxgate::RequestSection& section : config.sections) {
    for (const wxgate::SourceLine& line : section.sources) {
      // A line may hold no source; it is passed over and not counted as silent.
      if (!line.source) continue;
      // Each source has its own full answer_seconds, so with several slow ones the whole run may
      // take many times that.
      wxgate::SourceAnswer answer = line.source->answer(
          section.request, std::chrono::steady_clock::now() + std::chrono::seconds(config.service.answer_seconds));
      std::cout << "line " << line.line << ": [" << farend::request_text(section.request) << "] "
                << (answer.text ? "" : "no report: ") << answer.note << '\n';
      if (!answer.text) ++silent;
    }
  }
  return silent;
}

// A configuration is bad when a line is, or when the API says that a
// source names what it does not know; a source that cannot answer now (the
// network, a file not there yet) is told, and leaves it good.
int check(const wxgate::GateOptions& options, const wxgate::ConfigReading& reading, const wxgate::NwsGate& nws) {
  if (reading.findings.empty()) {
    std::cout << options.config_path << ": every line is good, " << reading.config.sections.size()
              << " request section(s)\n";
    // Asking comes before the error count is read, as the API can only refuse a name once it has
    // been asked.
    const int silent = ask_every_source(reading.config);
    if (nws.configuration_errors() > 0) {
      std::cout << nws.configuration_errors()
                << " source(s) name an office, zone or point the API does not know; see the lines above\n";
      return exit_bad_config;
    }
    if (silent > 0) std::cout << silent << " source(s) gave no report now; the lines above say why\n";
    return 0;
  }
  std::cout << options.config_path << ": " << reading.findings.size() << " problem(s)\n";
  return exit_bad_config;
}

int new_config(const wxgate::GateOptions& options) {
  // O_EXCL makes the check for an existing file and its creation one step, so no file is
  // overwritten even if it appears at this moment.
  int fd = open(options.config_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) {
    // Saved at once, since the output below may change errno.
    int error = errno;
    std::cerr << "wxgate: cannot create " << options.config_path << ": " << std::strerror(error)
              << (error == EEXIST ? " (it is never written over; move it away or name another with --config)" : "")
              << '\n';
    return exit_failure;
  }
  std::string text = wxgate::starting_config_text();
  ssize_t written = write(fd, text.data(), text.size());
  // Closed before the outcome is judged, because some write errors only show at close; a write cut
  // short counts as a failure too.
  bool closed = close(fd) == 0;
  if (written != static_cast<ssize_t>(text.size()) || !closed) {
    std::cerr << "wxgate: cannot write " << options.config_path << ": " << std::strerror(errno) << '\n';
    return exit_failure;
  }
  std::cout << "wrote " << options.config_path << '\n';
  return 0;
}

// The reply a caller gets to one request; the notes of the log go to
// standard error.
int show(const wxgate::GateOptions& options, const wxgate::GatewayConfig& config) {
  farend::RequestLine line = farend::parse_request_line(options.show_request);
  if (line.kind != farend::RequestLine::Kind::report) {
    std::cerr << "wxgate: --show " << options.show_request << ": not METRO AREA nor FP STATE\n";
    return exit_bad_options;
  }
  wxgate::StderrLog log;
  wxgate::SteadyClock clock;
  wxgate::GatewayReports reports(config, log, "",
                                 [&] { return clock.now() + std::chrono::seconds(config.service.answer_seconds); });
  farend::DialogueConfig dialogue_config = wxgate::dialogue_config(config.service);
  // With a challenge the dialogue would ask for the access code before it took a request.
  dialogue_config.challenge = false;
  farend::Dialogue dialogue(dialogue_config, reports);
  dialogue.open(farend::Nanos(0));
  std::optional<farend::Reply> reply;
  // The request is fed in one character at a time, as a caller would type it, with the carriage
  // return that ends the line. The dialogue's time stands at 0 throughout; the last reply given is
  // kept.
  for (char c : options.show_request + "\r") {
    if (auto answered = dialogue.receive_char(c, farend::Nanos(0))) reply = std::move(answered);
  }
  if (!reply) return exit_failure;
  std::cout << reply->text() << std::flush;
  // A reply without a report is printed too, but the status is 3.
  return reply->report.empty() ? exit_unavailable : 0;
}

void log_dropped_root(const wxgate::ServiceSettings& service, wxgate::GateLog& log) {
  std::string dropped = wxgate::drop_root(service.user);
  if (!dropped.empty()) log.line(dropped);
}

int serve(const wxgate::GateOptions& options, const wxgate::GatewayConfig& config, wxgate::NwsGate& nws) {
  wxgate::StderrLog log;
  // Comes before anything here that may start a thread, so that each thread inherits the blocked
  // signals and only the wait with wait_mask lets them in.
  sigset_t wait_mask = wxgate::install_stop_signals();
  wxgate::Gateway gateway(config, log);
  wxgate::ActivatedSockets activated = wxgate::take_activated_sockets();
  // A call handed over already connected goes before everything else: it is served alone, on one
  // descriptor for both directions, and the program ends with it.
  if (!activated.connected.empty()) {
    log_dropped_root(config.service, log);
    int fd = activated.connected.front();
    gateway.serve_one(fd, fd, wxgate::socket_name(fd, true));
    return 0;
  }
  if (options.action == wxgate::GateAction::serve_stdio) {
    log_dropped_root(config.service, log);
    gateway.serve_one(STDIN_FILENO, STDOUT_FILENO, "standard input");
    return 0;
  }
  std::vector<int> listeners = activated.listening;
  // Opened while the process may still be root, since a port below 1024 can need it; root is
  // dropped further down, before the background refreshing starts.
  if (listeners.empty()) {
    std::string problem;
    auto address = wxgate::parse_listen_address(config.service.listen, problem);
    listeners.push_back(wxgate::open_listener(*address));
  }
  for (int fd : listeners) log.line("listening on " + wxgate::socket_name(fd, false));
  log_dropped_root(config.service, log);
  // The NWS sources kept fresh in the background, so that a call is
  // normally answered with no request to the API.
  nws.start_refreshing(config);
  gateway.serve(listeners, wait_mask);
  // Calls still in progress run on threads of their own, which end with the process.
  std::cout.flush();
  // _exit runs no destructors, which could pull shared objects from under threads still running;
  // that is why standard output is flushed by hand first.
  _exit(0);
}

int run(const wxgate::GateOptions& options) {
  using wxgate::GateAction;
  if (options.action == GateAction::help) {
    std::cout << wxgate::gate_usage_text();
    return 0;
  }
  if (options.action == GateAction::version) {
    std::cout << "wxgate " << WXGATE_VERSION << '\n';
    return 0;
  }
  // Like help and version, this needs no configuration, so it works when there is none yet or a
  // bad one.
  if (options.action == GateAction::new_config) return new_config(options);
  wxgate::PosixTextFiles files;
  wxgate::SourceRegistry registry;
  wxgate::StderrLog nws_log;
  wxgate::NwsGate nws(nws_log);
  // Kinds must be registered before the configuration is read, as the reader looks them up for the
  // source lines.
  wxgate::register_source_kinds(registry, files, nws);
  wxgate::ConfigReading reading = read_configuration(options, files, registry);
  if (options.action == GateAction::check || options.action == GateAction::refresh) nws.ask_always(true);
  if (options.action == GateAction::check) return check(options, reading, nws);
  if (options.action == GateAction::show) return show(options, reading.config);
  if (options.action == GateAction::refresh) return nws.refresh_all(reading.config) == 0 ? 0 : exit_unavailable;
  if (options.action == GateAction::suggest) {
    return wxgate::suggest_sections(nws, reading.config.service, options.suggest_kind, options.suggest_code, std::cout);
  }
  return serve(options, reading.config, nws);
}

}  // namespace

int main(int argc, char** argv) {
  wxgate::GateOptions options;
  // The program's own name, argv[0], is left out.
  std::string problem = wxgate::parse_gate_arguments(std::vector<std::string>(argv + 1, argv + argc), options);
  if (!problem.empty()) {
    std::cerr << "wxgate: " << problem << "\nTry 'wxgate --help'.\n";
    return exit_bad_options;
  }
  try {
    return run(options);
  } catch (const ProgramExit& exit) {
    // The message is already printed; only the status is left.
    return exit.status;
  } catch (const std::exception& failure) {
    std::cerr << "wxgate: " << failure.what() << '\n';
    return exit_failure;
  }
}
