#pragma once

// The files the program names itself, in its working directory. The two
// reports are named in SR.CFG, the captures after its area and state codes.
namespace skyrelay {

inline constexpr const char* config_file_name = "SR.CFG";
inline constexpr const char* log_file_name = "SR.LOG";
// The filtered copy of a capture that the case edit reads.
inline constexpr const char* scratch_file_name = "TEMP.DAT";
// A capture's name is its code followed by one of these.
inline constexpr const char* local_capture_suffix = "L.DAT";
inline constexpr const char* state_capture_suffix = "S.DAT";

}  // namespace skyrelay
