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

// A failed platform operation. It abandons the step that called the
// operation; whoever has armed a trap (the configuration stage, then the
// general error trap) catches it between steps.
class RuntimeError : public std::runtime_error {
 public:
  explicit RuntimeError(int number, const std::string& detail = {})
      : std::runtime_error(detail.empty() ? "run-time error " + std::to_string(number) : detail),
        number_(number) {}

  int number() const { return number_; }
  // A line the error trap adds to its report, for the few errors the
  // operator can act on only by knowing more (which process holds the
  // port); empty for the others.
  const std::string& notice() const { return notice_; }
  void set_notice(std::string notice) { notice_ = std::move(notice); }
  // The port was refused because a living process holds it (its UUCP lock,
  // its flock or its exclusive use): a later run may well find it free.
  bool port_in_use() const { return port_in_use_; }
  void mark_port_in_use() { port_in_use_ = true; }

 private:
  int number_;
  std::string notice_;
  bool port_in_use_ = false;
};

}  // namespace skyrelay
