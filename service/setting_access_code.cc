/*
 * Settles the code once, at construction; the format check is separate.
 */
#include "service/setting_access_code.h"

#include <algorithm>

namespace skyrelay {

SettingAccessCode::SettingAccessCode(std::string_view setting)
    : code_(setting.empty() ? std::string(default_code) : std::string(setting)) {}

bool SettingAccessCode::valid_access_code(std::string_view code) {
  // The size test rejects an empty code, for which all_of alone is true.
  return code.size() == 4 && std::all_of(code.begin(), code.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

}  // namespace skyrelay
