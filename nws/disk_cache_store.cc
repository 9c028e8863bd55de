/*
 * Keeps each cache entry in a file of its own, named by a hash of the key. store writes a
 * temporary file and renames it into place, so load, which takes no lock, finds the old entry or
 * the whole new one. What load cannot read or match counts as not cached, and forget_stored_before
 * clears old files by their modification time.
 */
#include "nws/disk_cache_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace skyrelay::nws {

namespace {

// Larger than any entry the client writes (a body is at most 2 MiB).
constexpr off_t max_entry_size = 4 * 1024 * 1024;

// Keys such as URLs hold slashes and may be long, so the name is 16 hex digits, with leading
// zeros, and ".entry": 22 characters in all.
std::string hash_name(const std::string& key) {
  std::uint64_t hash = 14695981039346656037ULL;  // FNV-1a
  for (const unsigned char c : key) {
    hash ^= c;
    hash *= 1099511628211ULL;
  }
  char name[32];
  std::snprintf(name, sizeof name, "%016llx.entry", static_cast<unsigned long long>(hash));
  return name;
}

// write may take only part of the bytes or be interrupted by a signal, so it goes on from where it
// stopped.
bool write_all(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    done += static_cast<std::size_t>(written);
  }
  return true;
}

}  // namespace

DiskCacheStore::DiskCacheStore(std::string directory, std::function<void(const std::string&)> complaint)
    : directory_(std::move(directory)), complaint_(std::move(complaint)) {}

std::string DiskCacheStore::path_of(const std::string& key) const { return directory_ + "/" + hash_name(key); }

std::optional<CacheEntry> DiskCacheStore::load(const std::string& key) {
  const std::string path = path_of(key);
  // A symbolic link in the entry's place is not followed.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat status {};
  std::string bytes;
  // The size is checked before memory is set aside for it. A file that is refused leaves `bytes`
  // empty, which is no entry.
  if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size <= max_entry_size) {
    bytes.resize(static_cast<std::size_t>(status.st_size));
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      done += static_cast<std::size_t>(got);
    }
    bytes.resize(done);
  }
  ::close(fd);
  auto entry = entry_from_bytes(bytes);
  // Two keys can share a hash and so a file, so the key inside decides. The later store wins, and
  // the other key is simply fetched again.
  if (!entry || entry->key != key) return std::nullopt;
  return entry;
}

// The name's length is tested before its seventh-character-pair onward is compared, as compare
// throws for a start past the end. Temporary files left by a broken-off store match as well and go
// once they are old enough.
void DiskCacheStore::forget_stored_before(Seconds when) {
  DIR* directory = ::opendir(directory_.c_str());
  if (directory == nullptr) return;
  const int fd = ::dirfd(directory);
  while (const dirent* found = ::readdir(directory)) {
    const std::string name = found->d_name;
    // Only what this store writes: "<16 hex digits>.entry" and its ".new-" files.
    if (name.size() < 22 || name.compare(16, 6, ".entry") != 0) continue;
    struct stat status {};
    if (::fstatat(fd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode)) continue;
    if (status.st_mtime < when) ::unlinkat(fd, name.c_str(), 0);
  }
  ::closedir(directory);
}

bool DiskCacheStore::store(const CacheEntry& entry) {
  static std::atomic<unsigned> counter{0};
  const std::string path = path_of(entry.key);
  // Process id and counter keep writers apart, in threads or processes. The file lies beside its
  // target because rename works only within one file system.
  const std::string temporary =
      path + ".new-" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1));
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    complaint_("cannot write the cache entry " + temporary + ": " + std::strerror(errno) +
               "; make the [service] cache directory writable for wxgate");
    return false;
  }
  // The bytes must reach the disk before the rename, or a crash could leave the final name on an
  // incomplete file.
  const bool written = write_all(fd, entry_bytes(entry)) && ::fsync(fd) == 0;
  // close may change errno, so the reason for a failed write is kept first.
  const int saved = errno;
  ::close(fd);
  if (!written || ::rename(temporary.c_str(), path.c_str()) != 0) {
    // After a good write it was rename that failed, and errno is read before unlink can change it.
    const int reason = written ? errno : saved;
    ::unlink(temporary.c_str());
    complaint_("cannot write the cache entry " + path + ": " + std::strerror(reason) +
               "; check the space and rights of the [service] cache directory");
    return false;
  }
  return true;
}

}  // namespace skyrelay::nws
