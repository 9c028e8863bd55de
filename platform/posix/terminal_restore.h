#pragma once

// The terminal as the program found it, kept where a signal handler can
// put it back without locks or allocation: the text that ends the picture
// (colours, wrapping and cursor back as they were) and the input modes
// from before the program's raw ones. The terminal is "released" while it
// is given back (at exit, while the program is stopped or continued in the
// background); nothing is drawn on it then.

#include <termios.h>

#include <string>

namespace skyrelay {

// Whether the process may use the terminal: any terminal but the
// controlling one of a background job. Safe in a signal handler.
bool in_foreground(int fd);

// The terminal drawn on, and the text that leaves it as it was found (cut
// to what fits); called again as the picture changes.
void arm_output_restore(int output_fd);
void set_output_restore_text(const std::string& text);
// The terminal keys come from: the modes it had, and the program's own.
void arm_input_restore(int input_fd, const termios& found, const termios& raw);
// Nothing more to restore: the program has put the terminal back itself.
void disarm_terminal_restore();

// Leaves the terminal as the program found it, as at exit; safe in a signal
// handler, and done once until the terminal is taken again.
void restore_terminal_from_signal();
// Puts the program's modes back on a terminal it gave back, unless the
// process runs in the background now; safe in a signal handler.
void retake_terminal();

// Whether the terminal is given back at the moment.
bool terminal_released();
// The terminal was given back in between, or was drawn on by someone
// else: the next picture is drawn whole.
void note_repaint_due();
bool repaint_due();
// Whether a repaint was due, forgetting it.
bool take_repaint_due();
// The terminal is the program's, with nothing due, as at the start.
void clear_terminal_release();

}  // namespace skyrelay
