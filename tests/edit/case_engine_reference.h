// Brute-force case restoration, written for plainness rather than speed: at
// every position every rule of every table is tested in order. Tests and the
// benchmark compare the indexed engine of edit/case_engine.h against it.
#pragma once

#include <cstdint>
#include <string>

#include "edit/case_engine.h"

namespace skyrelay::edit::reference {

std::string title_case_line(std::string line);
BodyLineResult restore_body_line(std::string line, std::int16_t& sentence_carry);

}  // namespace skyrelay::edit::reference
