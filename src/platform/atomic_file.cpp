#include "platform/atomic_file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "platform/dir_cache.h"
#include "platform/termination.h"

namespace {

struct AtomicFile {
  int fd = -1;
  int termination_slot = -1;
  std::string temp_path;
  std::string target;
  int error = 0;  // of the first write that failed; no later write is tried
  bool discarded = false;
  FILE* stream = nullptr;
  FILE* handle = nullptr;  // what the program holds: the stream, or a wrapper around it
};

std::vector<AtomicFile*> open_files;
uint64_t temp_sequence = 0;

// The file that `path` names once symbolic links are followed, with what lstat says of it
// (st_mode 0: nothing is there). As the kernel does, at most 40 links.
std::optional<std::string> link_target(std::string path, struct stat& info) {
  for (int hops = 0; hops < 40; ++hops) {
    info = {};
    if (lstat(path.c_str(), &info) != 0) {
      if (errno != ENOENT) return std::nullopt;
      info.st_mode = 0;
      return path;
    }
    if (!S_ISLNK(info.st_mode)) return path;
    std::string link(PATH_MAX, '\0');
    const ssize_t length = readlink(path.c_str(), link.data(), link.size());
    if (length <= 0 || size_t(length) >= link.size()) {
      if (length >= 0) errno = ENAMETOOLONG;
      return std::nullopt;
    }
    link.resize(size_t(length));
    const size_t slash = path.rfind('/');
    if (link[0] != '/' && slash != std::string::npos) link.insert(0, path, 0, slash + 1);
    path = link;
  }
  errno = ELOOP;
  return std::nullopt;
}

// An existing target must be a regular file that could be written in place, as opening it
// with "w" would need: a read-only or immutable file stays as it is.
bool target_writable(const std::string& target, const struct stat& info) {
  if (info.st_mode == 0) return true;
  if (!S_ISREG(info.st_mode)) {
    errno = EISDIR;
    return false;
  }
  const int probe = open(target.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (probe < 0) return false;
  close(probe);
  return true;
}

// A new file beside `target`, registered for removal at a termination signal before it
// exists, so that no signal finds it unregistered. Named after the process, so that runs at
// the same time never meet; a name left by a process killed earlier is passed over.
bool create_temp(AtomicFile& file) {
  static const pid_t pid = getpid();
  const size_t slash = file.target.rfind('/');
  const std::string dir = slash == std::string::npos ? "" : file.target.substr(0, slash + 1);
  for (int attempt = 0; attempt < 100; ++attempt) {
    file.temp_path = dir + ".ornu-" + std::to_string(pid) + "-" + std::to_string(temp_sequence++);
    file.termination_slot = termination_add_file(file.temp_path.c_str());
    if (file.termination_slot < 0) {
      errno = EMFILE;
      return false;
    }
    file.fd =
        open(file.temp_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
    if (file.fd >= 0) return true;
    const int error = errno;
    termination_remove_file(file.termination_slot);
    if (error != EEXIST) {
      errno = error;
      return false;
    }
  }
  errno = EEXIST;
  return false;
}

ssize_t write_atomic(void* cookie, const char* bytes, size_t count) {
  auto* file = static_cast<AtomicFile*>(cookie);
  for (size_t done = 0; done < count && file->error == 0;) {
    const ssize_t written = write(file->fd, bytes + done, count - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      file->error = written < 0 ? errno : EIO;
    } else {
      done += size_t(written);
    }
  }
  if (file->error == 0) return ssize_t(count);
  errno = file->error;
  return -1;
}

int seek_atomic(void* cookie, off64_t* offset, int whence) {
  const off64_t at = lseek64(static_cast<AtomicFile*>(cookie)->fd, *offset, whence);
  if (at < 0) return -1;
  *offset = at;
  return 0;
}

// The rename is the moment the output appears; everything before it must have gone well.
int close_atomic(void* cookie) {
  auto* file = static_cast<AtomicFile*>(cookie);
  int error = file->error;
  if (close(file->fd) != 0 && error == 0) error = errno;
  const bool keep = !file->discarded && error == 0;
  if (keep && rename(file->temp_path.c_str(), file->target.c_str()) != 0) error = errno;
  if (!keep || error != 0) unlink(file->temp_path.c_str());
  // Only now: a signal in between finds the temporary name gone, which nobody else takes.
  termination_remove_file(file->termination_slot);
  if (keep && error == 0) dir_cache_note(file->target, true);
  const bool report = !file->discarded && error != 0;
  const auto listed = std::find(open_files.begin(), open_files.end(), file);
  if (listed != open_files.end()) open_files.erase(listed);
  delete file;
  if (!report) return 0;
  errno = error;
  return -1;
}

AtomicFile* open_file_of(FILE* stream) {
  for (AtomicFile* file : open_files) {
    if (file->handle == stream || file->stream == stream) return file;
  }
  return nullptr;
}

}  // namespace

FILE* atomic_file_open(const std::string& path) {
  struct stat info {};
  auto target = link_target(path, info);
  if (!target || !target_writable(*target, info)) return nullptr;
  auto* file = new AtomicFile{};
  file->target = *target;
  if (!create_temp(*file)) {
    delete file;
    return nullptr;
  }
  // The new file takes the place of the old one with its permissions.
  if (info.st_mode != 0) fchmod(file->fd, info.st_mode & 0777);
  cookie_io_functions_t io{};
  io.write = write_atomic;
  io.seek = seek_atomic;
  io.close = close_atomic;
  file->stream = fopencookie(file, "w", io);
  if (file->stream == nullptr) {
    file->discarded = true;
    close_atomic(file);
    errno = ENOMEM;
    return nullptr;
  }
  file->handle = file->stream;
  open_files.push_back(file);
  return file->stream;
}

void atomic_file_wrapped(FILE* stream, FILE* wrapper) {
  if (AtomicFile* file = open_file_of(stream)) file->handle = wrapper;
}

bool atomic_file_discard(FILE* stream) {
  AtomicFile* file = open_file_of(stream);
  if (file == nullptr) return false;
  file->discarded = true;
  std::fclose(file->handle);
  return true;
}

void atomic_file_discard_all() {
  while (!open_files.empty()) atomic_file_discard(open_files.back()->handle);
}

bool atomic_file_write(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* file = atomic_file_open(path);
  if (file == nullptr) return false;
  // The bytes in one write, through no buffer.
  std::setvbuf(file, nullptr, _IONBF, 0);
  if (std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
    const int error = errno;
    atomic_file_discard(file);
    errno = error;
    return false;
  }
  return std::fclose(file) == 0;
}
