// Where the client keeps what it fetched and the replies it made: one
// entry per key (a URL, or a request such as "METRO CMH"). On the machine a
// file per entry in the [service] cache directory (disk_cache_store.h), in
// tests a map.

#ifndef NWS_CACHE_STORE_H
#define NWS_CACHE_STORE_H

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "nws/times.h"

namespace skyrelay::nws {

struct CacheEntry {
  std::string key;
  Seconds fetched_at = 0;
  Seconds fresh_until = 0;    // by Cache-Control or Expires
  std::string last_modified;  // as the server sent it, for If-Modified-Since
  Seconds data_time = 0;      // the data's own time (issuance, update); 0: unknown
  std::string body;
};

// The entry as bytes, and back; nothing for bytes that are no entry.
std::string entry_bytes(const CacheEntry& entry);
std::optional<CacheEntry> entry_from_bytes(std::string_view bytes);

class CacheStore {
 public:
  virtual ~CacheStore() = default;
  // Safe to call from several threads at once.
  virtual std::optional<CacheEntry> load(const std::string& key) = 0;
  // False when it could not be kept (the reason is the store's to log).
  virtual bool store(const CacheEntry& entry) = 0;
  // Drops the entries last stored before `when`: every product the API
  // issues has a URL of its own, so without this the store would grow
  // for as long as the gateway runs.
  virtual void forget_stored_before(Seconds when) = 0;
};

class MemoryCacheStore : public CacheStore {
 public:
  std::optional<CacheEntry> load(const std::string& key) override;
  bool store(const CacheEntry& entry) override;
  void forget_stored_before(Seconds when) override;
  std::size_t size();

 private:
  std::mutex mutex_;
  std::map<std::string, std::string> entries_;  // as bytes, as on disk
};

}  // namespace skyrelay::nws

#endif
