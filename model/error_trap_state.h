#pragma once

namespace skyrelay {

// The error trap's own state. Every stage marks the numbered section it
// runs through RunContext::at (the channels mark the section of the lines
// a buffer holds), and the trap reports it as the place of a run-time
// error; the spine arms the trap once SR.CFG is read. Only the trap and
// the spine read it.
struct ErrorTrapState {
  int section = 0;
  bool armed = false;
};

}  // namespace skyrelay
