#include "platform/dos.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/console.h"
#include "platform/host.h"
#include "platform/machine.h"
#include "platform/memory_drive.h"
#include "platform/pc.h"

namespace {

std::optional<uint64_t> free_bytes_setting;

// The components of each name typed on the command line, `\` and `/` both separators.
std::vector<std::vector<std::string>> typed_names;

std::vector<std::string> components_of(const std::string& name) {
  std::vector<std::string> parts(1);
  for (const char c : name) {
    if (c == '/' || c == '\\') {
      parts.emplace_back();
    } else {
      parts.back() += c;
    }
  }
  return parts;
}

bool exists(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0;
}

// The entry of `dir` that equals `name` ignoring case; the first in sorted order, so that
// the choice does not depend on the order of the directory.
std::optional<std::string> match_in_any_case(const std::string& dir, const std::string& name) {
  DIR* handle = opendir(dir.empty() ? "." : dir.c_str());
  if (!handle) return std::nullopt;
  std::vector<std::string> matches;
  while (dirent* entry = readdir(handle)) {
    if (strcasecmp(entry->d_name, name.c_str()) == 0) matches.emplace_back(entry->d_name);
  }
  closedir(handle);
  if (matches.empty()) return std::nullopt;
  return *std::min_element(matches.begin(), matches.end());
}

std::string upper_case(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// The typed spelling of component `index` of `parts`, when a typed name has that many
// components and agrees with `parts` up to it in any case.
std::optional<std::string> typed_spelling(const std::vector<std::string>& parts, size_t index) {
  for (const auto& typed : typed_names) {
    if (typed.size() <= index) continue;
    bool agrees = true;
    for (size_t k = 0; k <= index && agrees; ++k) {
      agrees = strcasecmp(typed[k].c_str(), parts[k].c_str()) == 0;
    }
    if (agrees) return typed[index];
  }
  return std::nullopt;
}

}  // namespace

void dos_note_typed_name(const std::string& name) {
  typed_names.push_back(components_of(name));
}

bool dos_name_exists(const std::string& dos_name) {
  return !dos_name.empty() && exists(resolve_dos_path(dos_name, false));
}

std::string resolve_dos_path(const std::string& dos_name, bool creating) {
  const std::vector<std::string> parts = components_of(dos_name);
  std::string path;
  if (parts.size() > 1 && parts[0].empty()) path.push_back('/');
  for (size_t index = 0; index < parts.size(); ++index) {
    const std::string& component = parts[index];
    const bool last = index + 1 == parts.size();
    if (!component.empty()) {
      if (!path.empty() && path.back() != '/') path += '/';
      std::string chosen = component;
      const auto typed = typed_spelling(parts, index);
      if (typed && *typed != component && exists(path + *typed)) {
        chosen = *typed;
      } else if (component != "." && component != ".." && !exists(path + component)) {
        if (auto match = match_in_any_case(path, component)) {
          chosen = *match;
        } else if (last && creating) {
          chosen = upper_case(component);
        }
      }
      path.append(chosen);
    }
  }
  return path;
}

void dos_set_free_bytes(std::optional<uint64_t> bytes) {
  free_bytes_setting = bytes;
}

namespace {

// A file to read is a regular file: a directory, a FIFO, a device or a socket is refused
// (a FIFO would block the open, a device might never end). The open itself does not block,
// and the check is made on what was opened.
FILE* open_regular(const std::string& path, const std::string& mode) {
  const bool writes = mode.find('+') != std::string::npos;
  const int fd = open(path.c_str(), (writes ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    errno = EISDIR;
    return nullptr;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  FILE* file = fdopen(fd, mode.c_str());
  if (file == nullptr) close(fd);
  return file;
}

}  // namespace

FILE* dos_fopen(const char* name, const char* mode) {
  if (!name || !*name) return nullptr;
  bool creating = std::strchr(mode, 'w') || std::strchr(mode, 'a');
  bool text = std::strchr(mode, 't') != nullptr;
  std::string host_mode;
  for (const char* c = mode; *c; ++c) {
    if (*c != 't') host_mode += *c;
  }
  if (memory_drive_mounted()) {
    FILE* file = memory_drive_open(name, host_mode.c_str());
    return file && text && creating ? text_stream(file) : file;
  }
  const std::string path = resolve_dos_path(name, creating);
  FILE* file =
      creating ? std::fopen(path.c_str(), host_mode.c_str()) : open_regular(path, host_mode);
  if (file && text && creating) return text_stream(file);
  return file;
}

int dos_remove(const char* name) {
  if (!name || !*name) return -1;
  if (memory_drive_mounted()) return memory_drive_remove(name) ? 0 : -1;
  return std::remove(resolve_dos_path(name, false).c_str());
}

bool dos_same_file(const char* first, const char* second) {
  if (memory_drive_mounted()) return memory_drive_same_file(first, second);
  struct stat a {
  }, b{};
  if (stat(resolve_dos_path(first, false).c_str(), &a) != 0) return false;
  if (stat(resolve_dos_path(second, false).c_str(), &b) != 0) return false;
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool dos_same_open_file(FILE* first, FILE* second) {
  if (first == nullptr || second == nullptr) return false;
  if (memory_drive_mounted()) return memory_drive_same_open_file(first, second);
  struct stat a {
  }, b{};
  if (fstat(fileno(first), &a) != 0 || fstat(fileno(second), &b) != 0) return false;
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

uint8_t dos_current_drive() {
  return 2;
}  // C:

DiskFree dos_disk_free(uint8_t drive) {
  // Drive 0 is the current one; only C: exists.
  if (drive != 0 && drive != dos_current_drive() + 1) return {0xFFFF, 0, 0};
  uint64_t free_bytes = 0;
  if (free_bytes_setting) {
    free_bytes = *free_bytes_setting;
  } else if (struct statvfs fs{}; statvfs(".", &fs) == 0) {
    free_bytes = uint64_t{fs.f_bavail} * fs.f_frsize;
  }
  // The smallest cluster that counts the space in at most 65535 clusters, as DOS reports
  // large drives, so that the product of the three answers fits 32 bits.
  constexpr uint16_t sector_bytes = 512;
  uint16_t sectors_per_cluster = 1;
  while (sectors_per_cluster < 64 &&
         free_bytes / (uint64_t{sector_bytes} * sectors_per_cluster) > 0xFFFF) {
    sectors_per_cluster *= 2;
  }
  uint64_t clusters = free_bytes / (uint64_t{sector_bytes} * sectors_per_cluster);
  return {sectors_per_cluster, static_cast<uint16_t>(std::min<uint64_t>(clusters, 0xFFFF)),
          sector_bytes};
}

void dos_exit(int code) {
  machine_end_run();
  throw ProgramExit{code};
}
