/*
 * Answers the program's serial output from canned text, as a modem and a service behind it would.
 * on_bytes gathers characters into lines, and online_ decides whether a line goes to command_line
 * or to service_line. Replies are handed to the line with delays counted from the present, so they
 * arrive as the virtual clock moves on.
 */
#include "tests/support/scripted_modem.h"

namespace skyrelay::testing {

namespace {

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// CONNECT has to lie within one piece; split over two it does not count, and the modem stays in
// command mode.
bool holds_connect(const ScriptedModem::Response& response) {
  for (const auto& piece : response.pieces) {
    if (piece.bytes.find("CONNECT") != std::string::npos) return true;
  }
  return false;
}

Millis total_delay(const ScriptedModem::Response& response) {
  Millis delay = 0;
  for (const auto& piece : response.pieces) delay += piece.delay_ms;
  return delay;
}

}  // namespace

ScriptedModem::Response ScriptedModem::result(std::string_view word, Millis delay_ms) {
  return Response{true, {Piece{"\r\n" + std::string(word) + "\r\n", delay_ms}}};
}

ScriptedModem::Response ScriptedModem::raw(std::string_view bytes, Millis delay_ms) {
  return Response{false, {Piece{std::string(bytes), delay_ms}}};
}

ScriptedModem::Response ScriptedModem::echo_only() { return Response{true, {}}; }

ScriptedModem::Response ScriptedModem::silence() { return Response{false, {}}; }

std::string ScriptedModem::default_local_reply() {
  return "METRO CMH\r\n"
         "CMHZFPCMH\r\n"
         "ZONE FORECAST FOR COLUMBUS\r\n"
         "TONIGHT...CLOUDY. LOW 25.\r\n"
         "SATURDAY...SNOW LIKELY. HIGH 30.\r\n"
         " >";
}

std::string ScriptedModem::default_state_reply() {
  return "FP OH\r\n"
         "STATE FORECAST SUMMARY FOR OHIO\r\n"
         "COLD WITH SNOW SHOWERS NORTH.\r\n"
         " >";
}

void ScriptedModem::on_bytes(SimLine& line, std::string_view bytes) {
  // Matches only when the write consists of just these three bytes; otherwise the plus signs join
  // the pending line.
  if (online_ && bytes == "+++") {
    ++escapes_;
    online_ = false;
    line.send("\r\nOK\r\n", 1000);
    return;
  }
  for (char c : bytes) {
    if (c != '\r') {
      pending_ += c;
      continue;
    }
    std::string text = std::move(pending_);
    pending_.clear();
    // A modem command may end in two carriage returns; the empty line
    // between them is no command and nothing for the service.
    if (text.empty()) continue;
    // Tested for each line, since a dial command earlier in the same write may have changed it.
    if (online_) {
      service_line(line, text);
    } else {
      command_line(line, text);
    }
  }
}

void ScriptedModem::on_close(SimLine&) {
  // Dropping DTR hangs the modem up.
  online_ = false;
  pending_.clear();
}

void ScriptedModem::command_line(SimLine& line, const std::string& command) {
  commands_.push_back(command);
  command_times_.push_back(line.now());
  const bool dial = starts_with(command, "ATD");
  std::deque<Response>& queue = dial ? dial_responses : command_responses;
  Response response = dial ? result("CONNECT 2400") : result("OK", 0);
  if (!queue.empty()) {
    response = queue.front();
    queue.pop_front();
  }
  if (dial) ++dials_;
  send_response(line, command, response);
  if (dial && holds_connect(response)) {
    online_ = true;
    // This delay counts from the command, not from the CONNECT: with the default response it is
    // 1000 + 2500 = 3500 ms.
    send_service_text(line, greeting, greeting_delay_ms + total_delay(response));
  }
}

void ScriptedModem::send_response(SimLine& line, const std::string& command, const Response& response) {
  if (response.echo) line.send(command + "\r");
  Millis delay = 0;
  for (const auto& piece : response.pieces) {
    // Piece delays add up: 100 and then 200 ms send at 100 and 300 ms.
    delay += piece.delay_ms;
    line.send(piece.bytes, delay);
  }
}

void ScriptedModem::service_line(SimLine& line, const std::string& text) {
  service_lines_.push_back(text);
  if (starts_with(text, "METRO ")) {
    send_service_text(line, local_reply, reply_delay_ms);
  } else if (starts_with(text, "FP ")) {
    send_service_text(line, state_reply, reply_delay_ms);
  } else if (text == "BYE") {
    send_service_text(line, bye_reply, reply_delay_ms);
    line.send("\r\nNO CARRIER\r\n", 1000);
    // Takes effect at once, though the NO CARRIER text is still a second away: the next line is
    // already taken as a command.
    online_ = false;
  } else if (!other_reply.empty()) {
    send_service_text(line, other_reply, reply_delay_ms);
  }
}

void ScriptedModem::send_service_text(SimLine& line, std::string_view text, Millis delay_ms) {
  // Zero has to return here, as the loop below would not advance.
  if (piece_bytes == 0) {
    line.send(text, delay_ms);
    return;
  }
  Millis delay = delay_ms;
  // With the default delays, a reply of 40 bytes leaves as 16, 16 and 8 bytes after 200, 220 and
  // 240 ms.
  for (std::size_t at = 0; at < text.size(); at += piece_bytes) {
    line.send(text.substr(at, piece_bytes), delay);
    delay += piece_delay_ms;
  }
}

}  // namespace skyrelay::testing
