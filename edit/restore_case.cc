// Placeholder until the edit lands.
#include "edit/restore_case.h"

namespace skyrelay {

void restore_case(RunContext&) {}

}  // namespace skyrelay
