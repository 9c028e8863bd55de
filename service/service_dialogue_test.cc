#include "tests/support/call_test.h"
