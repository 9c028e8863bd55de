#pragma once

// The files the program names itself, in its working directory. The two
// reports are named in SR.CFG, the captures after its area and state codes
// (model/report.h).
namespace skyrelay {

inline constexpr const char* config_file_name = "SR.CFG";
inline constexpr const char* log_file_name = "SR.LOG";
// The filtered copy of a capture that the case edit reads.
inline constexpr const char* scratch_file_name = "TEMP.DAT";

}  // namespace skyrelay
