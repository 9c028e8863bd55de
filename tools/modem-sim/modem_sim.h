// The modem and the weather service at the far end of the line, as one
// state machine: bytes from the client go in with the time they arrived,
// bytes for the client come out once their time has come. Nothing here
// touches a clock or a file, so tests can drive it with a virtual time.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "farend/dialogue.h"
#include "farend/request.h"

namespace modem_sim {

using Nanos = std::chrono::nanoseconds;

enum class DialResult { connect, busy, no_carrier, no_dialtone, no_answer, voice, ring, silent, tcp };

// Where a tcp: outcome connects the call.
struct TcpTarget {
  std::string host;  // a name, a numeric IPv4 address, or an IPv6 one without its brackets
  int port = 0;
  bool operator==(const TcpTarget&) const = default;
};

struct DialOutcome {
  DialResult result = DialResult::connect;
  int speed = 0;        // connect: the speed in the CONNECT line; 0 means the line speed
  int busy_times = -1;  // busy: busy this many times, then connect; -1 means always busy
  TcpTarget tcp = {};   // tcp: the far end, reached over TCP instead of the built-in service
  bool operator==(const DialOutcome&) const = default;
};

// "connect", "connect:9600", "busy", "busy:3", "nocarrier", "nodialtone",
// "noanswer", "voice", "ring", "silent" (case-insensitive), and
// "tcp:HOST:PORT" ("tcp:127.0.0.1:6402", "tcp:[::1]:6402").
std::optional<DialOutcome> parse_outcome(std::string_view text);

struct SimConfig {
  int bps = 2400;           // pace of the service's bytes; 0 sends them unpaced
  double time_scale = 1.0;  // every delay and the pacing are multiplied by this
  bool challenge = false;   // ask for the access code before the greeting
  std::string access_code = "KQVK";
  std::map<std::string, DialOutcome> numbers;  // keyed by the number's digits
  DialOutcome default_outcome;
  std::optional<std::size_t> drop_after;   // hang up after this many bytes of a report
  std::optional<std::size_t> stall_after;  // send this many bytes of a report, then nothing, the call kept up
  std::optional<int> truncate_lines;       // send only this many lines of a report
  bool no_prompt = false;                  // the service never sends its prompt
  bool mute = false;                       // the modem never answers at all
  int dial_delay_ms = 1000;                // from the dial command to its result
  int greeting_delay_ms = 3000;            // from CONNECT to the service's first byte
  int reply_delay_ms = 200;                // from a request to the first byte of its reply
  int hangup_delay_ms = 1000;              // from the service's last byte to NO CARRIER
};

// Finds a report by file name ("METRO-CVG.txt"); nothing when there is none.
using ReportLookup = std::function<std::optional<std::string>(const std::string& file_name)>;

// bridged: online, the call's bytes carried to and from a TCP far end.
enum class LineState { command, dialing, awaiting_code, online, hanging_up, stalled, bridged };

using farend::RequestKind;

// "METRO-CVG.txt", "METRO-NEW_YOR.txt", "FP-OH.txt"; nothing for a key that
// holds characters other than letters, digits and blanks.
std::optional<std::string> report_file_name(RequestKind kind, std::string_view key);

// A report file as the service sends it: every line ended by CR LF.
std::string as_wire_text(std::string_view file_text);

// The reports of a ReportLookup, as the service's dialogue asks for them.
class LookupReports final : public farend::ReportSource {
 public:
  explicit LookupReports(ReportLookup lookup) : lookup_(std::move(lookup)) {}
  std::optional<std::string> report(const farend::Request& request, Nanos now) override;
  bool knows(const farend::Request& request) override;

 private:
  ReportLookup lookup_;
};

class ModemSim {
 public:
  ModemSim(SimConfig config, ReportLookup reports);
  ModemSim(const ModemSim&) = delete;
  ModemSim& operator=(const ModemSim&) = delete;

  void receive(std::string_view bytes, Nanos now);
  void advance(Nanos now);
  std::string take_output();
  // When the next byte is due; nothing when no output is waiting.
  std::optional<Nanos> next_due() const;

  // The client opened the port afresh. A real modem hangs up when the
  // closing program drops DTR, which a pseudo-terminal cannot show; the
  // flush of stale input that every open makes stands in for it: any call
  // ends and the modem is back in command state with nothing queued.
  void port_reopened();

  LineState line_state() const { return state_; }
  bool echo_on() const { return echo_; }

  // A dial to a tcp: outcome. The program takes the far end to connect
  // to, and tells how the connection went; the CONNECT or NO CARRIER
  // follows as for any dial.
  std::optional<TcpTarget> take_tcp_dial();
  void tcp_answered(bool connected, Nanos now);
  // While the TCP call is up: the far end's bytes go to the client paced
  // as the service's are, the client's to the far end.
  bool tcp_call_up() const { return state_ == LineState::bridged; }
  void tcp_receive(std::string_view bytes, Nanos now);
  std::string take_tcp_output();
  // The far end closed: NO CARRIER once its last bytes are out.
  void tcp_closed(Nanos now);
  // The bytes queued for the client and not out yet, so that the program
  // reads the far end no faster than the line takes it.
  std::size_t queued_bytes() const;

 private:
  enum class After { nothing, go_online, go_bridged, back_to_command, hang_up };
  struct Segment {
    Nanos delay{0};
    std::string bytes;
    bool paced = false;
    After after = After::nothing;
  };

  void receive_char(char c, Nanos now);
  void command_char(char c, Nanos now);
  void service_char(char c, Nanos now);
  void run_command_line(const std::string& line, Nanos now);
  bool run_commands(std::string_view body, Nanos now);
  void dial(std::string_view dial_string, Nanos now);
  DialOutcome outcome_for(const std::string& digits);
  void send_service_reply(farend::Reply reply, Nanos now);
  void send_reply(std::string text, Nanos now);
  void end_call_after(std::string text, Nanos now);

  void enqueue(Segment segment, Nanos at);
  void finish_segment(After after, Nanos at);
  void send_result(std::string_view word, Nanos at);
  Nanos scaled(int milliseconds) const;
  // The time of the call as the service counts it, the time scale undone.
  Nanos service_time(Nanos now) const;

  SimConfig config_;
  LookupReports reports_;
  farend::Dialogue service_;
  Nanos char_time_{0};
  LineState state_ = LineState::command;
  bool echo_ = true;
  std::string line_;
  std::map<std::string, int> busy_answers_;
  std::deque<Segment> queue_;
  Nanos head_base_{0};
  std::size_t head_sent_ = 0;
  std::string output_;
  std::optional<TcpTarget> tcp_dial_;
  std::string tcp_output_;
};

}  // namespace modem_sim
