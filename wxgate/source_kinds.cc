/*
 * Registers the file source first, then has the NWS gate register its own kinds.
 */
#include "wxgate/source_kinds.h"

#include "wxgate/file_source.h"

namespace wxgate {

void register_source_kinds(SourceRegistry& registry, const TextFiles& files, NwsGate& nws) {
  register_file_source(registry, files);
  nws.register_kinds(registry);
}

}  // namespace wxgate
