#pragma once

#include <string>
#include <string_view>

#include "model/access_code.h"

namespace skyrelay {

// The access code of the skyrelay build, taken from its access-code
// setting. The code is a secret of the operator's account: it is sent to
// the service and never shown or logged.
class SettingAccessCode : public AccessCode {
 public:
  static constexpr std::string_view default_code = "KQVK";

  // The value of the setting; an empty one (the setting not given) selects
  // the default code. The value is kept as given: the caller checks it
  // with valid_access_code before using it.
  explicit SettingAccessCode(std::string_view setting);

  std::string code() const override { return code_; }

  // Exactly four capital letters A to Z.
  static bool valid_access_code(std::string_view code);

 private:
  std::string code_;
};

}  // namespace skyrelay
