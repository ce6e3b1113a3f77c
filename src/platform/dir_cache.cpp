#include "platform/dir_cache.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <set>
#include <utility>

namespace {

int folded_char(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte >= 'A' && byte <= 'Z' ? byte - 'A' + 'a' : byte;
}

std::string upper_case(std::string name) {
  for (char& c : name) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return name;
}

// Names compared in lower case first and as they are after that: the names of one folding
// stand together, in sorted order.
int compare_folded(const std::string& a, const std::string& b) {
  const size_t common = std::min(a.size(), b.size());
  for (size_t k = 0; k < common; ++k) {
    const int difference = folded_char(a[k]) - folded_char(b[k]);
    if (difference != 0) return difference;
  }
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

struct FoldedOrder {
  bool operator()(const std::string& a, const std::string& b) const {
    const int folded = compare_folded(a, b);
    return folded != 0 ? folded < 0 : a < b;
  }
};

struct Listing {
  timespec stamp{};  // the directory's modification time that the names agree with
  bool read = false;
  std::set<std::string, FoldedOrder> names;  // one string a name: a directory may hold many
};

// By device and inode, so that two spellings of one directory share its listing.
using DirectoryId = std::pair<dev_t, ino_t>;
std::map<DirectoryId, Listing> listings;

bool same_time(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

const char* host_dir(const std::string& dir) {
  return dir.empty() ? "." : dir.c_str();
}

// The directory read afresh; false when it cannot be read.
bool read_listing(const std::string& dir, Listing& listing) {
  DIR* handle = opendir(host_dir(dir));
  if (handle == nullptr) return false;
  listing.names.clear();
  while (const dirent* entry = readdir(handle)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    listing.names.insert(name);
  }
  closedir(handle);
  listing.read = true;
  return true;
}

// `path` split at its last separator into the directory and the name in it.
std::pair<std::string, std::string> split_path(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {"", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

}  // namespace

std::optional<std::string> dir_cache_match(const std::string& dir, const std::string& name) {
  struct stat info {};
  if (stat(host_dir(dir), &info) != 0 || !S_ISDIR(info.st_mode)) return std::nullopt;
  Listing& listing = listings[{info.st_dev, info.st_ino}];
  // Taken before the read: a change made while it reads shows at the next look.
  if (!listing.read || !same_time(listing.stamp, info.st_mtim)) {
    if (!read_listing(dir, listing)) return std::nullopt;
    listing.stamp = info.st_mtim;
  }
  // In byte order A..Z come before a..z: the name in capitals is the first of its folding.
  const auto found = listing.names.lower_bound(upper_case(name));
  if (found == listing.names.end() || compare_folded(*found, name) != 0) return std::nullopt;
  return *found;
}

void dir_cache_note(const std::string& path, bool present) {
  if (listings.empty()) return;
  const auto [dir, name] = split_path(path);
  struct stat info {};
  if (stat(host_dir(dir), &info) != 0) return;
  const auto cached = listings.find({info.st_dev, info.st_ino});
  if (cached == listings.end()) return;
  Listing& listing = cached->second;
  if (present) {
    listing.names.insert(name);
  } else {
    listing.names.erase(name);
  }
  listing.stamp = info.st_mtim;
}
