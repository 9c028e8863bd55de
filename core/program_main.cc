#include "core/program_main.h"

#include <getopt.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "config/starting_config.h"
#include "core/run.h"
#include "core/version.h"
#include "model/config_lines.h"
#include "model/file_names.h"
#include "platform/posix/directory_lock.h"
#include "platform/posix/new_file.h"
#include "platform/posix/posix_platform.h"
#include "platform/posix/uucp_lock.h"
#include "platform/posix/working_directory.h"

namespace skyrelay {

namespace {

// The exit statuses of a start that ends before its run, as a run's own:
// a later start may succeed once another run has left the directory; any
// other failure (a usage error, a directory that cannot be entered, an
// SR.CFG that is not written, an environment the platform refuses) is 5.
constexpr int later_start_may_succeed_status = 3;
constexpr int failure_status = 5;

void print_usage(std::FILE* out, const ProgramIdentity& program) {
  const char* program_name = program.name;
  std::fprintf(out,
               "Usage: %s [-C DIR] [--check | --edit-only | --new-config]\n"
               "       %s -h | --help | --version\n"
               "\n"
               "Call the weather service named in SR.CFG, capture the local forecast and the\n"
               "state summary, and write the two report files named there. Progress goes to\n"
               "the screen, or as a plain transcript to the output, and to SR.LOG.\n"
               "\n"
               "Options:\n"
               "  -C DIR, --directory=DIR\n"
               "               work in DIR: SR.CFG, SR.LOG, the captures and the reports\n"
               "               are read and written there\n"
               "  --check      judge every line of SR.CFG and try the modem without calling;\n"
               "               waits at most 10 seconds for its answer, and fails where a\n"
               "               run would: a port, a rate or a report directory it cannot use\n"
               "  --edit-only  edit the captures already on disk again, without calling\n"
               "  --new-config write SR.CFG with every default; never over an existing one\n"
               "  -h, --help   show this text\n"
               "  --version    show the version\n"
               "\n"
               "Environment:\n"
               "  SKYRELAY_COM1         device for COM1: (default /dev/ttyS0)\n"
               "  SKYRELAY_COM2         device for COM2: (default /dev/ttyS1)\n"
               "  SKYRELAY_LOCK_DIR     directory of the UUCP lock files (default /var/lock;\n"
               "                        none takes no lock file)\n"
               "  SKYRELAY_TIME_SCALE   factor for the length of every pause (default 1)\n",
               program_name, program_name);
  if (program.extra_environment_help != nullptr) std::fputs(program.extra_environment_help, out);
  std::fprintf(out,
               "  NO_COLOR              set and not empty: the screen without colour codes\n"
               "  TERM                  unset or dumb: the plain transcript, no keys read\n"
               "\n"
               "Keys and signals: F1 or SIGINT aborts the run; SIGTERM or SIGHUP stops it\n"
               "(status 3); F4 or SIGUSR1 restarts it on the secondary number (once). A\n"
               "second SIGINT, SIGTERM or SIGHUP ends the program at once.\n"
               "\n"
               "SR.CFG: 18 lines, one value each, ended by CR LF, CR or LF; every line is\n"
               "upper-cased and an empty one takes its default.\n"
               "\n"
               "Exit status:\n"
               "  0  weather information obtained (the local report is left as it was when\n"
               "     the service calls the local forecast unavailable; SR.LOG says so)\n"
               "  3  not obtained, a later run may succeed: no dial tone, a ring, a modem\n"
               "     that does not answer, the directory or the port in use, SIGTERM or\n"
               "     SIGHUP\n"
               "  5  not obtained otherwise: configuration, port or modem error, F1,\n"
               "     SIGINT, a second signal, usage error\n"
               "  With --check: 0 the modem is ready, 3 the directory or the port in use,\n"
               "  5 otherwise.\n"
               "\n"
               "Every wait has a bound, so a run ends by itself. See skyrelay(1) for SR.CFG,\n"
               "the files, sharing the modem and examples.\n");
}

int refuse_usage(const ProgramIdentity& program, const std::string& complaint) {
  std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", program.name, complaint.c_str(), program.name);
  return failure_status;
}

// Writes the starting SR.CFG in the working directory (its path, empty
// when unknown); never over one.
int write_starting_config(const ProgramIdentity& program, const std::string& directory) {
  const std::string failure = create_new_file(config_file_name, starting_config());
  if (!failure.empty()) {
    std::fprintf(stderr, "%s: SR.CFG is not written: %s; the file there is left as it is\n", program.name,
                 failure.c_str());
    return failure_status;
  }
  std::printf("Wrote SR.CFG with every default in %s.\nEdit it, then try it with '%s --check'.\n",
              directory.empty() ? "the working directory" : directory.c_str(), program.name);
  return 0;
}

// Enters each directory in turn, as make -C does; false, after saying why,
// when one cannot be entered.
bool enter_directories(const std::vector<std::string>& directories, const ProgramIdentity& program) {
  for (const std::string& directory : directories) {
    const std::string failure = change_working_directory(directory);
    if (failure.empty()) continue;
    std::fprintf(stderr, "%s: cannot work in %s\n", program.name, failure.c_str());
    return false;
  }
  return true;
}

// One run per directory, before any file of it is touched: a second start
// is refused at once, on standard error only, so the running one's screen,
// transcript and SR.LOG stay as they are. True when this run may go on.
bool lock_directory(const ProgramIdentity& program, const std::string& directory) {
  const DirectoryLock lock = lock_working_directory();
  const char* here = directory.empty() ? "." : directory.c_str();
  switch (lock.outcome) {
    case DirectoryLock::Outcome::taken:
      return true;
    case DirectoryLock::Outcome::held_by_another: {
      const std::string holder =
          lock.holder_pid > 0 ? "process " + std::to_string(lock.holder_pid) : std::string("another process");
      std::fprintf(stderr, "%s: %s is in use by %s, another run in this directory; try again when it has ended\n",
                   program.name, here, holder.c_str());
      return false;
    }
    case DirectoryLock::Outcome::unavailable:
      // A file system without flock (NFS) must not cost the nightly run.
      std::fprintf(stderr,
                   "%s: warning: %s cannot be locked against a second run (%s); start no other run in it until "
                   "this one has ended\n",
                   program.name, here, lock.failure.c_str());
      return true;
  }
  return true;
}

// Which settings chose the device of a port, for the line that reports a
// failure to open it.
std::string serial_device_origin(int port, const std::string& variable, bool chosen) {
  const std::string setting =
      config_line_name(ConfigLine::comm_port) + " COM" + std::to_string(port) + ": with " + variable;
  return chosen ? setting : setting + " unset, the default";
}

// The platform's settings, read from the environment once, here: the
// platform itself reads no variable. Raises std::invalid_argument for a
// time scale that is not a positive number.
PosixPlatformOptions platform_options_from_environment() {
  PosixPlatformOptions options;
  options.lock_directory = lock_directory_setting(std::getenv("SKYRELAY_LOCK_DIR"));
  // Each port's variable read once: its device, whether it chose it, and
  // what a failure to open it names.
  for (std::size_t i = 0; i < options.serial_devices.size(); ++i) {
    const int port = static_cast<int>(i) + 1;
    const std::string& variable = options.serial_device_variables[i];
    const char* value = std::getenv(variable.c_str());
    options.serial_devices[i] = serial_device_setting(port, value);
    options.serial_device_chosen[i] = value != nullptr && *value != '\0';
    options.serial_device_origins[i] = serial_device_origin(port, variable, options.serial_device_chosen[i]);
  }
  options.time_scale = time_scale_setting(std::getenv("SKYRELAY_TIME_SCALE"));
  options.full_screen = full_screen_setting(std::getenv("TERM"));
  options.color = color_setting(std::getenv("NO_COLOR"));
  return options;
}

// What the arguments ask for; the program ends with the status when it
// is set (help, version, a usage error).
struct ParsedArguments {
  std::optional<int> status;
  std::vector<std::string> directories;
  bool check = false;
  bool edit_only = false;
  bool new_config = false;
};

ParsedArguments ending_with(int status) {
  ParsedArguments parsed;
  parsed.status = status;
  return parsed;
}

// The long options without a short one take values past any character.
enum : int { check_option = 256, edit_only_option, new_config_option, version_option };

constexpr option long_options[] = {
    {"directory", required_argument, nullptr, 'C'},
    {"check", no_argument, nullptr, check_option},
    {"edit-only", no_argument, nullptr, edit_only_option},
    {"new-config", no_argument, nullptr, new_config_option},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, version_option},
    {nullptr, 0, nullptr, 0},
};

// What getopt_long refused: an option it does not know (or that is
// ambiguous), or a value given to an option that takes none.
std::string refused_option(char** argv) {
  const std::string_view argument = argv[optind - 1];
  if (optopt > 0 && optopt < 256 && !argument.starts_with("--"))
    return std::string("unknown option '-") + static_cast<char>(optopt) + "'";
  if (optopt != 0 && argument.starts_with("--") && argument.find('=') != std::string_view::npos)
    return "option '" + std::string(argument.substr(0, argument.find('='))) + "' takes no value";
  return "unknown option '" + std::string(argument) + "'";
}

// The options by GNU's conventions (getopt_long): "-C DIR", "-CDIR",
// "--directory=DIR" or "--directory DIR", any unique abbreviation of a
// long option, options after other arguments, "--" ending the options.
ParsedArguments parse_arguments(int argc, char** argv, const ProgramIdentity& program) {
  ParsedArguments parsed;
  // Our own messages, not getopt's; from the first argument on every call.
  opterr = 0;
  optind = 0;
  int choice = 0;
  while ((choice = getopt_long(argc, argv, ":C:h", long_options, nullptr)) != -1) {
    switch (choice) {
      case 'C':
        if (*optarg == '\0') return ending_with(refuse_usage(program, "-C and --directory need a directory"));
        parsed.directories.emplace_back(optarg);
        break;
      case ':':
        return ending_with(refuse_usage(program, "-C and --directory need a directory"));
      case 'h':
        print_usage(stdout, program);
        return ending_with(0);
      case version_option:
        std::printf("%s %s\n", program.name, program_version.data());
        return ending_with(0);
      case check_option:
        parsed.check = true;
        break;
      case edit_only_option:
        parsed.edit_only = true;
        break;
      case new_config_option:
        parsed.new_config = true;
        break;
      default:
        return ending_with(refuse_usage(program, refused_option(argv)));
    }
  }
  if (optind < argc) return ending_with(refuse_usage(program, "unknown argument '" + std::string(argv[optind]) + "'"));
  if (static_cast<int>(parsed.check) + static_cast<int>(parsed.edit_only) + static_cast<int>(parsed.new_config) > 1)
    return ending_with(refuse_usage(program, "--check, --edit-only and --new-config exclude each other"));
  return parsed;
}

}  // namespace

int program_main(int argc, char** argv, const ProgramIdentity& program) {
  const char* program_name = program.name;
  const ParsedArguments arguments = parse_arguments(argc, argv, program);
  if (arguments.status) return *arguments.status;
  if (!enter_directories(arguments.directories, program)) return failure_status;
  const std::string directory = current_working_directory();
  if (!lock_directory(program, directory)) return later_start_may_succeed_status;
  if (arguments.new_config) return write_starting_config(program, directory);
  RunOptions options;
  options.access_code = program.access_code;
  options.check_only = arguments.check;
  options.edit_only = arguments.edit_only;
  options.program_name = program_name;
  options.working_directory = directory;
  std::optional<PosixPlatform> platform;
  try {
    platform.emplace(platform_options_from_environment());
  } catch (const std::invalid_argument& refused) {
    std::fprintf(stderr, "%s: %s\n", program_name, refused.what());
    return failure_status;
  }
  return run(*platform, options);
}

}  // namespace skyrelay
