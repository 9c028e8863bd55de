#pragma once

#include "nws/nws_gate.h"
#include "wxgate/source_registry.h"
#include "wxgate/text_files.h"

namespace wxgate {

// Every kind of source the program knows, with its keys. A new kind adds
// its registration here. This file and the main put the program together:
// they are linked into the program only, and may include any folder of the
// gateway, such as one of sources that builds on wxgate/.
void register_source_kinds(SourceRegistry& registry, const TextFiles& files, NwsGate& nws);

}  // namespace wxgate
