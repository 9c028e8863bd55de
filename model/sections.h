#pragma once

// The numbered sections of the program's steps. The error trap reports the
// section of the step that failed ("... has been detected near program
// line : 2350 "), so the numbers are part of what a run writes: they rise
// with the order of the steps and never change. A step marks its section
// with RunContext::at before it does anything that can fail.
//
// Where one number serves several steps, each step has a name of its own
// with the shared number.
namespace skyrelay::section {

// Configuration and log header.
inline constexpr int configuration = 500;
inline constexpr int log_opening = 600;

// Screen set-up.
inline constexpr int screen_set_up = 800;

// Port and modem initialisation.
inline constexpr int port_opening = 900;
inline constexpr int init_string_send = 950;
inline constexpr int init_reply_wait = 1000;
inline constexpr int init_ok_test = 1100;
inline constexpr int init_error_test = 1110;
// The announcement of a call and the count of its attempts share the
// number of the "ERRO" test before them.
inline constexpr int call_announcement = 1110;

// Dialling and the dial result.
inline constexpr int dial_line_send = 1300;
inline constexpr int dial_reply_wait = 1400;
inline constexpr int result_word_search = 1500;
inline constexpr int busy_retry = 1510;
inline constexpr int no_dialtone = 1520;
inline constexpr int no_carrier = 1530;
inline constexpr int no_answer = 1535;
inline constexpr int voice_answer = 1540;
inline constexpr int incoming_ring = 1550;
inline constexpr int result_word_polls = 2100;

// The service dialogue and the captures.
inline constexpr int connected = 2200;
inline constexpr int signature_wait = 2300;
inline constexpr int service_character = 2310;
inline constexpr int capture = 2320;
// The end of the call: the last capture closed, the wait for the service to
// hang up, the off-hook command, and the edit's cancelling of that wait.
inline constexpr int call_end = 2350;

// The edit driver.
inline constexpr int edit_announcement = 2375;
inline constexpr int local_capture_opening = 2390;
inline constexpr int state_capture_opening = 2400;
inline constexpr int scratch_file_opening = 2405;
inline constexpr int capture_line_read = 2410;
inline constexpr int filtered_line_write = 2420;
inline constexpr int capture_length_test = 2425;

// The case edit of a report. Opening its files shares the number of
// reading a heading line.
inline constexpr int case_edit_opening = 2500;
inline constexpr int heading_line_read = 2500;
inline constexpr int heading_line_write = 2510;
inline constexpr int body_line_read = 2600;
inline constexpr int body_line_write = 2660;
inline constexpr int body_line_count = 2665;
inline constexpr int jet_copy = 2668;

// The report's trailer, the F4 handler.
inline constexpr int report_trailer = 2670;
inline constexpr int switch_key = 2700;

// The in-place switch to the secondary number, and the first test of the
// ending, which shares its number.
inline constexpr int secondary_switch = 2800;
inline constexpr int ending_start = 2800;

// The ending.
inline constexpr int ending_clean_up = 2900;
inline constexpr int ending_message = 2905;
inline constexpr int ending_pause = 2910;

// The result banners.
inline constexpr int obtained_banner = 3000;
inline constexpr int error5_banner = 3100;
inline constexpr int error3_banner = 3200;

// The event handlers and the steps called from several stages share one
// number.
inline constexpr int shared_steps = 3300;
inline constexpr int start_time = shared_steps;
inline constexpr int busy_retry_message = shared_steps;
inline constexpr int abort_key = shared_steps;
inline constexpr int state_request = shared_steps;
inline constexpr int signature_timeout = shared_steps;
inline constexpr int unavailable_report = shared_steps;

// The error trap itself.
inline constexpr int error_trap = 3400;

}  // namespace skyrelay::section
