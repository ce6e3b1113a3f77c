#include "platform/dos.h"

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

#include "platform/atomic_file.h"
#include "platform/console.h"
#include "platform/dir_cache.h"
#include "platform/host.h"
#include "platform/machine.h"
#include "platform/memory_drive.h"
#include "platform/pc.h"

namespace {

std::optional<uint64_t> free_bytes_setting;

// The components of each name typed on the command line, `\` and `/` both separators, and
// each name whole.
std::vector<std::vector<std::string>> typed_names;
std::vector<std::string> typed_whole_names;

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
  typed_whole_names.push_back(name);
}

namespace {

// A DOS name's host path, and whether some component of it matched nothing, so that nothing
// is there and no stat need ask.
struct Resolved {
  std::string path;
  bool absent = false;
};

// A name that exists exactly as it was typed is that file, even when it holds a `\`: the
// separator rule is for names that name no file as they stand.
std::optional<std::string> typed_as_it_exists(const std::string& dos_name) {
  for (const std::string& typed : typed_whole_names) {
    if (strcasecmp(typed.c_str(), dos_name.c_str()) == 0 && exists(typed)) return typed;
  }
  return std::nullopt;
}

Resolved resolve(const std::string& dos_name) {
  if (dos_name.find('\\') != std::string::npos) {
    if (const auto typed = typed_as_it_exists(dos_name)) return {*typed, false};
  }
  const std::vector<std::string> parts = components_of(dos_name);
  Resolved resolved;
  std::string& path = resolved.path;
  if (parts.size() > 1 && parts[0].empty()) path.push_back('/');
  for (size_t index = 0; index < parts.size(); ++index) {
    const std::string& component = parts[index];
    if (!component.empty()) {
      if (!path.empty() && path.back() != '/') path += '/';
      std::string chosen = component;
      const auto typed = typed_spelling(parts, index);
      if (typed && *typed != component && exists(path + *typed)) {
        chosen = *typed;
      } else if (component != "." && component != ".." && !exists(path + component)) {
        if (auto match = dir_cache_match(path, component)) {
          chosen = *match;
        } else {
          // A new file keeps the spelling it is given.
          resolved.absent = true;
        }
      }
      path.append(chosen);
    }
  }
  return resolved;
}

// What a DOS name leads to, links followed; false when nothing is there.
bool stat_dos_name(const char* name, struct stat& info) {
  if (name == nullptr || *name == '\0') return false;
  const Resolved resolved = resolve(name);
  return !resolved.absent && stat(resolved.path.c_str(), &info) == 0;
}

}  // namespace

bool dos_name_is_regular_file(const std::string& dos_name) {
  struct stat info {};
  return stat_dos_name(dos_name.c_str(), info) && S_ISREG(info.st_mode);
}

std::string resolve_dos_path(const std::string& dos_name) {
  return resolve(dos_name).path;
}

void dos_set_free_bytes(std::optional<uint64_t> bytes) {
  free_bytes_setting = bytes;
}

namespace {

// Why the last open of an input failed, as a user is told it.
std::string open_failure;

// A file to read is a regular file: a directory, a FIFO, a device or a socket is refused
// (a FIFO would block the open, a device might never end). The open itself does not block,
// and the check is made on what was opened.
FILE* open_regular(const std::string& path, const std::string& mode) {
  const bool writes = mode.find('+') != std::string::npos;
  const int fd = open(path.c_str(), (writes ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    open_failure = std::strerror(errno);
    return nullptr;
  }
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    open_failure = S_ISDIR(info.st_mode) ? std::strerror(EISDIR) : "not a regular file";
    errno = EISDIR;
    return nullptr;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  FILE* file = fdopen(fd, mode.c_str());
  if (file == nullptr) close(fd);
  return file;
}

// A new file: "w" writes one that appears whole at its close, "a" adds to the file in place.
FILE* create_file(const std::string& path, const std::string& mode) {
  if (mode[0] == 'w') return atomic_file_open(path);
  return std::fopen(path.c_str(), mode.c_str());
}

// A text stream around `file`, which the program then holds in its place.
FILE* text_stream_of(FILE* file) {
  FILE* wrapper = text_stream(file);
  if (wrapper != file && wrapper != nullptr) {
    if (memory_drive_mounted()) {
      memory_drive_wrapped(file, wrapper);
    } else {
      atomic_file_wrapped(file, wrapper);
    }
  }
  return wrapper;
}

struct CommandInput {
  std::string dos_name;
  dev_t device;
  ino_t inode;
};
std::vector<CommandInput> command_inputs;

}  // namespace

FILE* dos_fopen(const char* name, const char* mode) {
  if (!name || !*name) return nullptr;
  bool creating = std::strchr(mode, 'w') || std::strchr(mode, 'a');
  bool text = std::strchr(mode, 't') != nullptr;
  std::string host_mode;
  for (const char* c = mode; *c; ++c) {
    if (*c != 't') host_mode += *c;
  }
  FILE* file = nullptr;
  if (memory_drive_mounted()) {
    file = memory_drive_open(name, host_mode.c_str());
    if (file == nullptr) open_failure = std::strerror(ENOENT);
  } else {
    const std::string path = resolve_dos_path(name);
    file = creating ? create_file(path, host_mode) : open_regular(path, host_mode);
  }
  return file && text && creating ? text_stream_of(file) : file;
}

void dos_fdiscard(FILE* file) {
  if (file == nullptr) return;
  const bool discarded =
      memory_drive_mounted() ? memory_drive_discard(file) : atomic_file_discard(file);
  if (!discarded) std::fclose(file);
}

void dos_discard_open_outputs() {
  if (!memory_drive_mounted()) atomic_file_discard_all();
}

int dos_remove(const char* name) {
  if (!name || !*name) return -1;
  if (memory_drive_mounted()) return memory_drive_remove(name) ? 0 : -1;
  const std::string path = resolve_dos_path(name);
  const int result = std::remove(path.c_str());
  if (result == 0) dir_cache_note(path, false);
  return result;
}

void dos_note_input_file(const std::string& name) {
  struct stat info {};
  if (memory_drive_mounted() || !stat_dos_name(name.c_str(), info)) {
    command_inputs.push_back({name, 0, 0});
  } else {
    command_inputs.push_back({name, info.st_dev, info.st_ino});
  }
}

bool dos_is_command_input(const char* name) {
  if (memory_drive_mounted()) {
    return std::any_of(command_inputs.begin(), command_inputs.end(), [name](const auto& input) {
      return memory_drive_same_file(name, input.dos_name.c_str());
    });
  }
  struct stat info {};
  if (!stat_dos_name(name, info)) return false;
  return std::any_of(command_inputs.begin(), command_inputs.end(), [&info](const auto& input) {
    return input.device == info.st_dev && input.inode == info.st_ino;
  });
}

bool dos_is_special_file(const char* name) {
  struct stat info {};
  return !memory_drive_mounted() && stat_dos_name(name, info) && !S_ISREG(info.st_mode);
}

const char* dos_disk_name(const char* name) {
  // A few at once, for a message that names more than one file.
  static std::string names[4];
  static size_t next = 0;
  std::string& spelled = names[next++ % std::size(names)];
  if (memory_drive_mounted()) {
    spelled = memory_drive_disk_name(name);
  } else {
    const Resolved resolved = resolve(name);
    spelled = resolved.path;
    // A name that leads nowhere is spelled as it was typed.
    if (resolved.absent) {
      for (const std::string& typed : typed_whole_names) {
        if (strcasecmp(typed.c_str(), name) == 0) spelled = typed;
      }
    }
  }
  return spelled.c_str();
}

const char* dos_open_failure() {
  return open_failure.c_str();
}

bool dos_same_file(const char* first, const char* second) {
  if (memory_drive_mounted()) return memory_drive_same_file(first, second);
  struct stat a {
  }, b{};
  if (!stat_dos_name(first, a) || !stat_dos_name(second, b)) return false;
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
