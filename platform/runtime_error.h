#pragma once

#include <stdexcept>
#include <string>

namespace skyrelay {

// Numbers of the run-time errors that platform operations raise. The error
// trap turns them into messages; the numbers are what the operator sees in
// "Unknown Error #" reports and what the program's tests compare.
namespace error_number {
inline constexpr int illegal_function_call = 5;
inline constexpr int overflow = 6;
inline constexpr int out_of_memory = 7;
inline constexpr int device_timeout = 24;
inline constexpr int device_fault = 25;
inline constexpr int internal_error = 51;
inline constexpr int bad_file_number = 52;
inline constexpr int file_not_found = 53;
inline constexpr int file_already_open = 55;
inline constexpr int device_io_error = 57;
inline constexpr int disk_full = 61;
inline constexpr int input_past_end = 62;
inline constexpr int bad_file_name = 64;
inline constexpr int too_many_files = 67;
inline constexpr int device_unavailable = 68;
inline constexpr int comm_buffer_overflow = 69;
inline constexpr int permission_denied = 70;
inline constexpr int path_access_error = 75;
inline constexpr int path_not_found = 76;
}  // namespace error_number

// What the operator is told of a failure besides its message: what was
// being done, on what, the setting that named it, the system's reason and
// what to do about it. The platform fills what it knows; a caller that
// knows where a name came from adds the origin before the error is
// reported.
struct ErrorDetail {
  std::string doing;   // "Opening", "Writing"
  std::string object;  // the full path of the file or device
  std::string name;    // the file as the program named it
  std::string origin;  // the setting that named the object: "SR.CFG line 4"
  std::string reason;  // the system's reason: "Permission denied"
  std::string advice;  // what to do about it, a sentence

  bool empty() const { return object.empty(); }
  // "DOING OBJECT (ORIGIN): REASON. ADVICE", each part only when known.
  std::string line() const {
    std::string text = doing.empty() ? object : doing + " " + object;
    if (!origin.empty()) text += " (" + origin + ")";
    if (!reason.empty()) text += ": " + reason;
    text += ".";
    if (!advice.empty()) text += " " + advice;
    return text;
  }
};

// A failed platform operation. It abandons the step that called the
// operation; whoever has armed a trap (the configuration stage, then the
// general error trap) catches it between steps.
class RuntimeError : public std::runtime_error {
 public:
  explicit RuntimeError(int number, const std::string& description = {})
      : std::runtime_error(description.empty() ? "run-time error " + std::to_string(number) : description),
        number_(number) {}

  int number() const { return number_; }
  // A line the error trap adds to its report as it stands (which process
  // holds the port); empty for the others.
  const std::string& notice() const { return notice_; }
  void set_notice(std::string notice) { notice_ = std::move(notice); }
  // The port was refused because a living process holds it (its UUCP lock,
  // its flock or its exclusive use): a later run may well find it free.
  bool port_in_use() const { return port_in_use_; }
  void mark_port_in_use() { port_in_use_ = true; }
  // The parts of the line the error trap adds when there is no notice.
  ErrorDetail& detail() { return detail_; }
  const ErrorDetail& detail() const { return detail_; }
  // The line that tells the operator what failed, on what and why; empty
  // when nothing is known beyond the message.
  std::string detail_line() const {
    if (!notice_.empty()) return notice_;
    return detail_.empty() ? std::string() : detail_.line();
  }

 private:
  int number_;
  std::string notice_;
  bool port_in_use_ = false;
  ErrorDetail detail_;
};

}  // namespace skyrelay
