#pragma once

// A Hayes modem with the weather service behind it, scripted for tests. In
// command mode each line ending in a carriage return is a command: the
// modem echoes it and answers with the next queued response (by default
// CR LF OK CR LF). A dial command takes the next dial response; one that
// holds CONNECT puts the modem on line, and the service greets a moment
// later. On line, every line the program sends goes to the service: METRO
// and FP get their replies (ending with the prompt " >"), BYE its goodbye
// followed by NO CARRIER, after which the modem is back in command mode.
// On line, "+++" written on its own (the guard times are modem-sim's to
// test) gets OK a second later and leaves the call for command mode.

#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/sim_platform.h"

namespace skyrelay::testing {

class ScriptedModem : public SimPeer {
 public:
  // Bytes sent after a delay from the previous piece (or from the command).
  struct Piece {
    std::string bytes;
    Millis delay_ms = 0;
  };
  struct Response {
    // The command line and its carriage return go back first, at once.
    bool echo = true;
    std::vector<Piece> pieces;
  };

  // A result code on its own line, delay_ms after the command.
  static Response result(std::string_view word, Millis delay_ms = 1000);
  // Exactly these bytes, without an echo.
  static Response raw(std::string_view bytes, Millis delay_ms = 100);
  // The echo and nothing else.
  static Response echo_only();
  // Nothing at all.
  static Response silence();

  // Responses to commands other than dialling, in turn; OK at once when
  // none is left.
  std::deque<Response> command_responses;
  // Responses to dial commands, in turn; CONNECT 2400 when none is left.
  std::deque<Response> dial_responses;

  // What the service sends, each a moment after its cause.
  std::string greeting = "\r\nWEATHERMATION WEATHER INFORMATION SERVICE\r\nENTER COMMAND >";
  std::string local_reply = default_local_reply();
  std::string state_reply = default_state_reply();
  std::string bye_reply = "\r\nTHANK YOU FOR CALLING\r\n";
  // Sent in answer to any other line on line (an access code, say).
  std::string other_reply;
  // From CONNECT to the greeting; long enough for the dial stage's look
  // to take the CONNECT alone.
  Millis greeting_delay_ms = 2500;
  Millis reply_delay_ms = 200;
  // The service's text goes out in pieces of this many bytes (0: whole),
  // each after the delay, so that it arrives over many reads.
  std::size_t piece_bytes = 16;
  Millis piece_delay_ms = 20;

  static std::string default_local_reply();
  static std::string default_state_reply();

  // Every command line received in command mode, without its carriage return.
  const std::vector<std::string>& commands() const { return commands_; }
  // The program time at which each of those commands was complete.
  const std::vector<Millis>& command_times() const { return command_times_; }
  // Every line received on line.
  const std::vector<std::string>& service_lines() const { return service_lines_; }
  int dials() const { return dials_; }
  // How often "+++" took the modem out of a call.
  int escapes() const { return escapes_; }
  bool online() const { return online_; }

  void on_bytes(SimLine& line, std::string_view bytes) override;
  void on_close(SimLine& line) override;

 private:
  void command_line(SimLine& line, const std::string& command);
  void service_line(SimLine& line, const std::string& text);
  void send_response(SimLine& line, const std::string& command, const Response& response);
  void send_service_text(SimLine& line, std::string_view text, Millis delay_ms);

  std::string pending_;
  bool online_ = false;
  std::vector<std::string> commands_;
  std::vector<Millis> command_times_;
  std::vector<std::string> service_lines_;
  int dials_ = 0;
  int escapes_ = 0;
};

}  // namespace skyrelay::testing
