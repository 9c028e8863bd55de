#!/bin/sh
# Runs the layer check ($1) on a small tree that keeps to the layers, then
# on copies of it with one include planted that breaks them; each must be
# caught and named.
set -eu
check=$1
. "$(dirname "$0")/planted-cases.sh"

# file: #include lines...
put() {
  file=$1
  shift
  mkdir -p "$tree/base/$(dirname "$file")"
  for header in "$@"; do printf '#include "%s"\n' "$header"; done >>"$tree/base/$file"
}
put platform/text.cc "platform/text.h"
put platform/posix/posix_platform.cc "platform/posix/posix_serial.h" "platform/channels.h"
put platform/posix/uucp_lock_test.cc "platform/posix/uucp_lock.h" "tests/support/error_of.h"
put model/run_context.h "platform/channels.h"
put console/status_output.cc "model/run_context.h" "platform/text.h"
put config/configuration.cc "console/status_output.h"
put modem/dialling.cc "config/configuration.h" "console/status_output.h"
put service/service_dialogue.cc "modem/modem_exchange.h" "config/capture_names.h"
put edit/edit_driver.cc "config/capture_names.h"
put core/run.cc "edit/edit_driver.h" "service/service_dialogue.h" "modem/dialling.h"
put core/program_main.cc "core/run.h" "platform/posix/posix_platform.h"
put core/skyrelay_main.cc "core/program_main.h" "platform/posix/interrupt_signals.h"
put tools/modem-sim/main.cc "tools/modem-sim/modem_sim.h" "platform/text.h" "farend/dialogue.h"
put farend/dialogue.cc "farend/request.h"
put wxgate/session.cc "wxgate/source.h" "farend/dialogue.h"
put wxgate/session_test.cc "tests/support/sim_platform.h"
put nws/zfp_source.cc "wxgate/source.h" "farend/request.h"
put wxgate/source_kinds.cc "nws/zfp_source.h" "wxgate/file_source.h"
put wxgate/wxgate_main.cc "nws/zfp_source.h" "wxgate/listener.h"
put nws/sources.cc "nws/nws_client.h"
put nws/sources_test.cc "nws/nws_test_fixture.h" "tests/support/error_of.h"
put tests/support/sim_run.h "core/run.h" "tools/modem-sim/modem_sim.h"
put fuzz/configuration_fuzz.cc "tests/support/sim_run.h"
put platform/events_test.cc "tests/support/sim_platform.h" "core/run.h"
put console/screen_layout_test.cc "platform/posix/terminal_renderer.h"
put edit/edit_test_fixture.h "core/run.h"
put edit/case_engine_benchmark.cc "tests/support/sim_run.h"
mkdir -p "$tree/base/build/core"
echo >"$tree/base/build/CMakeCache.txt"
printf '#include "tests/x.h"\n' >"$tree/base/build/core/generated.cc"

check_base "that keeps to the layers"

# Each case: the file, then the line planted in it.
check_planted <<'CASES'
config/configuration.cc|#include "modem/dialling.h"
console/status_output.cc|#include "config/configuration.h"
edit/edit_driver.cc|#include "core/ending.h"
model/run_context.h|#include "config/configuration.h"
platform/text.cc|  #  include "model/settings.h"
modem/dialling.cc|#include "service/service_dialogue.h"
edit/edit_driver.cc|#include "modem/dialling.h"
service/service_dialogue.cc|#include "edit/edit_driver.h"
platform/text.cc|#include "tests/support/error_of.h"
core/run.cc|#include "fuzz/fuzz_run.h"
core/run.cc|#include "tools/modem-sim/modem_sim.h"
tools/modem-sim/main.cc|#include "core/run.h"
nws/sources.cc|#include "config/configuration.h"
nws/sources.cc|#include "tools/modem-sim/modem_sim.h"
nws/sources.cc|#include "tests/support/error_of.h"
core/run.cc|#include "nws/sources.h"
farend/dialogue.cc|#include "nws/sources.h"
nws/sources.cc|#include "platform/text.h"
tools/modem-sim/main.cc|#include "nws/sources.h"
console/status_output.cc|#include "status_output.h"
extras/helper.cc|#include "platform/text.h"
core/run.cc|#include "extras/helper.h"
platform/channels.cc|#include "platform/posix/posix_serial.h"
core/run.cc|#include "platform/posix/posix_platform.h"
core/program_main.h|#include "platform/posix/posix_platform.h"
modem/dialling.cc|#include "platform/posix/uucp_lock.h"
model/run_context.h|#include "platform/posix/disk_file_system.h"
tools/modem-sim/main.cc|#include "platform/posix/uucp_lock.h"
platform/posix/posix_serial.cc|#include "model/settings.h"
platform/posix/posix_serial.cc|#include "tests/support/pty_pair.h"
platform/posix/posix_serial.cc|#include "posix_serial.h"
farend/dialogue.cc|#include "wxgate/source.h"
farend/dialogue.cc|#include "platform/text.h"
wxgate/session.cc|#include "platform/text.h"
wxgate/session.cc|#include "tools/modem-sim/modem_sim.h"
core/run.cc|#include "farend/dialogue.h"
service/service_dialogue.cc|#include "wxgate/source.h"
tools/modem-sim/main.cc|#include "wxgate/source.h"
wxgate/session.cc|#include "nws/zfp_source.h"
nws/zfp_source.cc|#include "core/run.h"
wxgate/source_kinds.cc|#include "core/run.h"
CASES

exit $failed
