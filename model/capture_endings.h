#pragma once

#include <string>

namespace skyrelay {

// How the two raw captures of the call ended. Written by the service
// dialogue, afresh for every call; read by the edit. A capture that the
// service's next prompt did not end is cut short: its line says how ("stopped
// after 912 bytes with no closing prompt") and its report is not replaced,
// however many lines it holds. Without a call (--edit-only) both stay empty
// and the edit judges the captures on disk by their lines alone.
struct CaptureEndings {
  std::string local_cut;
  std::string state_cut;
};

}  // namespace skyrelay
