#pragma once

#include "service/access_code.h"

namespace skyrelay {

// The command line of both builds: --edit-only, --help, --version; any
// other argument gives the usage and exit status 5 without touching a file.
int program_main(int argc, char** argv, const char* program_name, const AccessCodeReply* access_code_reply);

}  // namespace skyrelay
