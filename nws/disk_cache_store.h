// The cache on disk: a file per entry in one directory, named by a hash of
// its key (the key is inside, so a collision reads as a miss). Each entry
// is written beside its name and renamed into place, so a reader sees the
// old entry or the new one whole, never a part.

#ifndef NWS_DISK_CACHE_STORE_H
#define NWS_DISK_CACHE_STORE_H

#include <functional>
#include <string>

#include "nws/cache_store.h"

namespace skyrelay::nws {

class DiskCacheStore : public CacheStore {
 public:
  // `complaint` hears what failed, on which file, and what to do.
  DiskCacheStore(std::string directory, std::function<void(const std::string&)> complaint);
  std::optional<CacheEntry> load(const std::string& key) override;
  bool store(const CacheEntry& entry) override;
  // By the files' times of change, which are when they were stored; a
  // file left half-written by a killed gateway goes too.
  void forget_stored_before(Seconds when) override;

  std::string path_of(const std::string& key) const;

 private:
  std::string directory_;
  std::function<void(const std::string&)> complaint_;
};

}  // namespace skyrelay::nws

#endif
