#pragma once

#include "model/access_code.h"

namespace skyrelay {

// What sets one build apart from the other.
struct ProgramIdentity {
  const char* name;
  // Null in the build without the access code.
  const AccessCode* access_code = nullptr;
  // Further lines for the environment section of --help.
  const char* extra_environment_help = nullptr;
};

// The command line of both builds: -C DIR (--directory=DIR), --check,
// --edit-only, --new-config, -h (--help), --version; any other argument
// gives one line, a pointer to --help and exit status 5 without touching a
// file, and so does a DIR that cannot be entered.
int program_main(int argc, char** argv, const ProgramIdentity& program);

}  // namespace skyrelay
