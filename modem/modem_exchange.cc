/*
 * Carries bytes between the serial channel and the run context, and words the reports about them.
 * Every exchange after the opening looks the port up through one function that raises an error
 * when none is attached, so open_modem_port must have succeeded first. Reads ask for what has
 * already arrived; waiting is done through the run's events. A read into modem_reply replaces the
 * earlier text, so a caller must judge each reply before it takes the next.
 */
#include "modem/modem_exchange.h"

#include <limits>

#include "console/status_output.h"
#include "model/config_lines.h"
#include "platform/port_spec.h"
#include "platform/runtime_error.h"

namespace skyrelay {

namespace {


// Raises bad_file_number rather than returning null, so the callers need no check of their own.
SerialPort& modem_port(RunContext& run) {
  SerialPort* port = run.channels.serial();
  if (port == nullptr) throw RuntimeError(error_number::bad_file_number);
  return *port;
}

// Rates of 300, 1200 and 2400 would give "300, 1200 or 2400"; a single rate stands alone.
std::string rate_list() {
  const auto rates = accepted_baud_rates();
  std::string list;
  for (std::size_t i = 0; i < rates.size(); ++i) {
    if (i > 0) list += i + 1 == rates.size() ? " or " : ", ";
    list += std::to_string(rates[i]);
  }
  return list;
}

// The setting of SR.CFG that made the port specification one the port
// does not take.
std::string port_setting_detail(const Settings& settings) {
  // The name is tested before the rate, so when both are wrong the port is the one reported.
  if (!port_takes_name(settings))
    return config_line_name(ConfigLine::comm_port) + " is " + settings.comm_port + "; the port must be COM1: or COM2:";
  const auto rates = accepted_baud_rates();
  if (!port_takes_rate(settings)) {
    // The range is read from the two ends of the list, which must therefore be in ascending order
    // and not empty.
    return config_line_name(ConfigLine::baud_rate) + " is " + settings.baud_rate + "; the port takes " +
           std::to_string(rates.front()) + " to " + std::to_string(rates.back()) + " (" + rate_list() + ")";
  }
  return "SR.CFG lines " + std::to_string(line_number(ConfigLine::comm_port)) + " and " +
         std::to_string(line_number(ConfigLine::baud_rate)) + " give the port specification " +
         build_port_spec(settings) + ", which the port does not take";
}

}  // namespace

void open_modem_port(RunContext& run) {
  SerialSettings settings;
  try {
    settings = parse_port_spec(run.call.port_spec);
  } catch (RuntimeError& refused) {
    // Adds the notice to the exception in flight and passes the same one on. Only parsing is
    // covered: an error from open_serial keeps its own text.
    refused.set_notice(port_setting_detail(run.settings));
    throw;
  }
  run.channels.attach_serial(run.platform.open_serial(settings));
  const SerialPort& port = *run.channels.serial();
  run.call.device = port.device();
  // Which device COM1: is, so that a modem that is silent or wrong can be
  // looked for where the program looked.
  const std::string device_line = port.device_line();
  if (!device_line.empty()) status_line(run, device_line);
  const std::string warning = port.open_warning();
  if (!warning.empty()) status_line(run, warning);
}

void send_modem_line(RunContext& run, std::string_view text) {
  std::string line(text);
  // A text that already ends in a carriage return goes out with two: "ATH0\r" becomes "ATH0\r\r".
  line += '\r';
  modem_port(run).write(line);
}

void send_modem_bytes(RunContext& run, std::string_view bytes) { modem_port(run).write(bytes); }

bool modem_has_input(RunContext& run) { return modem_port(run).waiting() > 0; }

std::string take_modem_input(RunContext& run) {
  SerialPort& port = modem_port(run);
  return port.read(port.waiting());
}

void read_modem_reply(RunContext& run) { run.call.modem_reply = take_modem_input(run); }

std::string read_modem_char(RunContext& run) { return modem_port(run).read(1); }

std::string_view modem_input_waiting(RunContext& run) { return modem_port(run).peek(); }

void drop_modem_input(RunContext& run, std::size_t count) { modem_port(run).read(count); }

bool reply_contains(std::string_view reply, std::string_view word, int last_start) {
  for (int position = 1; position <= last_start; ++position) {
    const auto offset = static_cast<std::size_t>(position - 1);
    // Once the word no longer fits, no later position can hold it; this also keeps substr within
    // the reply.
    if (offset + word.size() > reply.size()) return false;
    if (reply.substr(offset, word.size()) == word) return true;
  }
  return false;
}

std::string readable_reply(std::string_view reply) {
  std::string shown;
  bool line_ended = false;
  for (char c : reply) {
    if (c == '\r' || c == '\n') {
      line_ended = !shown.empty();
      continue;
    }
    // The separator waits for a further character, so line ends at the start, at the end or in a
    // row add nothing: "AT\r\r\nOK\r\n" gives "AT / OK".
    if (line_ended) shown += " / ";
    line_ended = false;
    shown += c;
  }
  return shown;
}

bool await_modem_input(RunContext& run, Millis deadline) {
  // The test only looks, so the character that ends the wait is still there for the caller to
  // read.
  return run.events.wait_until(deadline, [&run] { return modem_has_input(run); });
}

void count_up(std::int16_t& counter) {
  // Tested before adding: at 32767 the error is raised and the counter keeps its value.
  if (counter == std::numeric_limits<std::int16_t>::max()) throw RuntimeError(error_number::overflow);
  counter = static_cast<std::int16_t>(counter + 1);
}

void report_unexpected_reply(RunContext& run) {
  status_line(run, "The modem did not respond as expected");
  screen_line(run, PrintList("The modem response was ").text(run.call.modem_reply));
  // "moem" is the log's own spelling, kept on purpose.
  log_line(run, PrintList("The moem response was ").text(run.call.modem_reply));
}

}  // namespace skyrelay
