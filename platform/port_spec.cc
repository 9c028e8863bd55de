/*
 * Turns a port specification into a port number and a baud rate, refusing whatever the program
 * does not support. The text after the five-character port name is split at commas: the first
 * field is the rate, the next three are the framing, and the rest are options. Framing and options
 * are only checked; they leave no trace in the result.
 */
#include "platform/port_spec.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "platform/runtime_error.h"

namespace skyrelay {

namespace {

constexpr std::array<long, 11> accepted_rates{75, 110, 150, 300, 600, 1200, 1800, 2400, 4800, 9600, 19200};

// Gives at least one field, even for empty text, so the caller may use fields[0] unchecked. The
// fields are views into the caller's text and must not outlive it.
std::vector<std::string_view> split_fields(std::string_view text) {
  std::vector<std::string_view> fields;
  while (true) {
    const auto comma = text.find(',');
    fields.push_back(text.substr(0, comma));
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return fields;
}

bool all_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Options after the rate: parity, data bits, stop bits, then line checks
// (CDn, CSn, DSn with a time-out, 0 turning the check off) and OP.
bool known_option(std::string_view option) {
  for (std::string_view check : {"CD", "CS", "DS", "OP"}) {
    if (option.substr(0, 2) == check) {
      const auto value = option.substr(2);
      // "CD" and "CD0" pass, while "CDX" is refused here without trying the other names.
      return value.empty() || all_digits(value);
    }
  }
  return option == "RS" || option == "LF" || option == "BIN" || option == "ASC";
}

}  // namespace

std::span<const long> accepted_baud_rates() { return accepted_rates; }

SerialSettings parse_port_spec(std::string_view spec) {
  SerialSettings settings;
  if (spec.substr(0, 5) == "COM1:") {
    settings.port = 1;
  } else if (spec.substr(0, 5) == "COM2:") {
    settings.port = 2;
  } else {
    throw RuntimeError(error_number::bad_file_name, "not a serial port name");
  }
  const auto fields = split_fields(spec.substr(5));
  const auto rate = fields[0];
  // Checked before the conversion: stol would throw its own exceptions on text without digits or
  // out of range, and six digits always fit a long.
  if (!all_digits(rate) || rate.size() > 6) throw RuntimeError(error_number::illegal_function_call);
  settings.baud = std::stol(std::string(rate));
  if (std::find(accepted_rates.begin(), accepted_rates.end(), settings.baud) == accepted_rates.end())
    throw RuntimeError(error_number::illegal_function_call);
  const std::array<std::string_view, 3> framing{"N", "8", "1"};
  for (std::size_t i = 1; i < fields.size(); ++i) {
    if (i <= framing.size()) {
      // An empty framing field stands for the default, so "COM1:2400,,,,CD0" passes. An empty
      // field after these is refused as an unknown option.
      if (!fields[i].empty() && fields[i] != framing[i - 1]) throw RuntimeError(error_number::illegal_function_call);
    } else if (!known_option(fields[i])) {
      throw RuntimeError(error_number::illegal_function_call);
    }
  }
  return settings;
}

}  // namespace skyrelay
