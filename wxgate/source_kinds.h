#pragma once

#include "wxgate/nws_gate.h"
#include "wxgate/source_registry.h"
#include "wxgate/text_files.h"

namespace wxgate {

// Every kind of source the program knows, with its keys. A new kind adds
// its registration here.
void register_source_kinds(SourceRegistry& registry, const TextFiles& files, NwsGate& nws);

}  // namespace wxgate
