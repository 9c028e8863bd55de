#include "core/program_main.h"

// This build never answers the service with an access code.
int main(int argc, char** argv) { return skyrelay::program_main(argc, argv, {"skyrelay-np"}); }
