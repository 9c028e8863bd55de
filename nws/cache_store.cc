/*
 * Turns cache entries into bytes and back, and keeps them in a map. The format is seven lines, the
 * last being the body's length, followed by the body as it is, so a body may hold line ends of its
 * own. The memory store also goes through these bytes, and its methods take the one mutex around
 * the map.
 */
#include "nws/cache_store.h"

#include <charconv>
#include <vector>

namespace skyrelay::nws {

namespace {

constexpr std::string_view magic = "skyrelay-nws-cache 1";

bool one_line(std::string_view text) { return text.find('\n') == std::string_view::npos; }

// The whole text must be a number: "12x", " 12" and empty text give nothing, while "-5" is read as
// a negative.
std::optional<Seconds> number(std::string_view text) {
  Seconds value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::string entry_bytes(const CacheEntry& entry) {
  std::string bytes(magic);
  // A key or header with a line end in it cannot be stored as a line.
  const std::string key = one_line(entry.key) ? entry.key : std::string();
  // An empty line stands in for a value that would shift the lines after it and spoil the reading.
  const std::string modified = one_line(entry.last_modified) ? entry.last_modified : std::string();
  bytes += '\n' + key + '\n' + std::to_string(entry.fetched_at) + '\n' + std::to_string(entry.fresh_until) + '\n' +
           modified + '\n' + std::to_string(entry.data_time) + '\n' + std::to_string(entry.body.size()) + '\n';
  bytes += entry.body;
  return bytes;
}

// Order and count of the lines must match entry_bytes. The views point into `bytes` and are copied
// into the entry only at the end.
std::optional<CacheEntry> entry_from_bytes(std::string_view bytes) {
  std::vector<std::string_view> lines;
  std::size_t at = 0;
  while (lines.size() < 7) {
    const std::size_t end = bytes.find('\n', at);
    if (end == std::string_view::npos) return std::nullopt;
    lines.push_back(bytes.substr(at, end - at));
    at = end + 1;
  }
  if (lines[0] != magic) return std::nullopt;
  const auto fetched = number(lines[2]);
  const auto fresh = number(lines[3]);
  const auto data_time = number(lines[5]);
  const auto size = number(lines[6]);
  // A negative length must be refused before the cast below, which would make it a huge unsigned
  // number.
  if (!fetched || !fresh || !data_time || !size || *size < 0) return std::nullopt;
  // The body's length is written before it, so a file cut short is no entry.
  if (bytes.size() - at != static_cast<std::size_t>(*size)) return std::nullopt;
  return CacheEntry{std::string(lines[1]), *fetched,   *fresh,
                    std::string(lines[4]), *data_time, std::string(bytes.substr(at))};
}

std::optional<CacheEntry> MemoryCacheStore::load(const std::string& key) {
  const std::lock_guard lock(mutex_);
  const auto found = entries_.find(key);
  if (found == entries_.end()) return std::nullopt;
  return entry_from_bytes(found->second);
}

bool MemoryCacheStore::store(const CacheEntry& entry) {
  const std::lock_guard lock(mutex_);
  entries_[entry.key] = entry_bytes(entry);
  return true;
}

void MemoryCacheStore::forget_stored_before(Seconds when) {
  const std::lock_guard lock(mutex_);
  for (auto entry = entries_.begin(); entry != entries_.end();) {
    const auto read = entry_from_bytes(entry->second);
    // Bytes that cannot be read go as well as old entries; one fetched exactly at `when` stays.
    // erase returns the next entry, so the loop steps forward itself only when nothing was erased.
    if (!read || read->fetched_at < when) {
      entry = entries_.erase(entry);
    } else {
      ++entry;
    }
  }
}

std::size_t MemoryCacheStore::size() {
  const std::lock_guard lock(mutex_);
  return entries_.size();
}

}  // namespace skyrelay::nws
