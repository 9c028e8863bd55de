#include "core/program_main.h"

#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "core/run.h"
#include "core/version.h"
#include "platform/posix_platform.h"

namespace skyrelay {

namespace {

constexpr int usage_status = 5;

void print_usage(std::FILE* out, const ProgramIdentity& program) {
  const char* program_name = program.name;
  std::fprintf(out,
               "Usage: %s [--edit-only | --help | --version]\n"
               "\n"
               "Calls the weather service named in SR.CFG (in the current directory),\n"
               "captures the local forecast and the state summary, and writes the two\n"
               "report files named there. Progress goes to the screen and to SR.LOG.\n"
               "A peer faster than a modem line (a virtual modem on a pty) is held back,\n"
               "never overrun, and a host that greets in the same read as CONNECT is heard.\n"
               "\n"
               "  --edit-only  edit the capture files already on disk again, without calling\n"
               "  --help       show this text\n"
               "  --version    show the version\n"
               "\n"
               "Environment:\n"
               "  SKYRELAY_COM1, SKYRELAY_COM2  devices for COM1: and COM2: (default /dev/ttyS0, /dev/ttyS1)\n"
               "  SKYRELAY_TIME_SCALE           factor for the length of every pause (default 1; 0.01 makes 30 s 0.3 s)\n",
               program_name);
  if (program.extra_environment_help != nullptr) std::fputs(program.extra_environment_help, out);
  std::fprintf(out,
               "\n"
               "Exit status: 0 weather obtained, 3 not obtained but a later run may succeed,\n"
               "5 not obtained (also configuration failures and usage errors).\n");
}

}  // namespace

int program_main(int argc, char** argv, const ProgramIdentity& program) {
  const char* program_name = program.name;
  RunOptions options;
  options.access_code_reply = program.access_code_reply;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--help") {
      print_usage(stdout, program);
      return 0;
    }
    if (argument == "--version") {
      std::printf("%s %s\n", program_name, program_version.data());
      return 0;
    }
    if (argument == "--edit-only") {
      options.edit_only = true;
      continue;
    }
    std::fprintf(stderr, "%s: unknown argument '%s'\n\n", program_name, argv[i]);
    print_usage(stderr, program);
    return usage_status;
  }
  std::optional<PosixPlatform> platform;
  try {
    platform.emplace();
  } catch (const std::invalid_argument& refused) {
    std::fprintf(stderr, "%s: %s\n", program_name, refused.what());
    return usage_status;
  }
  return run(*platform, options);
}

}  // namespace skyrelay
