#include "platform/memory_drive.h"

#include <strings.h>
#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <set>

namespace {

struct OpenFile {
  std::vector<uint8_t>* bytes = nullptr;  // map nodes stay put while the file exists
  int64_t position = 0;
  bool append = false;
  FILE* stream = nullptr;
  FILE* handle = nullptr;  // what the program holds: the stream, or a wrapper around it
  // A file opened with "w" is written here and takes the place of `target` only at a close
  // that found every write good, as files on the disk do.
  bool staged = false;
  std::string target;
  std::vector<uint8_t> staging;
  int error = 0;  // of the first write that was not taken whole
  bool discarded = false;
};

struct Drive {
  bool mounted = false;
  MemoryFiles files;
  size_t capacity_bytes = 0;
  size_t writes_allowed = SIZE_MAX;
  std::set<OpenFile*> open;
};

Drive drive;

size_t used_bytes() {
  size_t used = 0;
  for (const auto& [name, bytes] : drive.files) used += bytes.size();
  for (const OpenFile* file : drive.open) used += file->staging.size();
  return used;
}

std::string with_slashes(const char* name) {
  std::string path = name;
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

// The file a DOS name leads to: the exact name first, then one that differs in case only
// (the first in sorted order, as on a disk).
MemoryFiles::iterator find_file(const char* name) {
  const std::string path = with_slashes(name);
  const auto exact = drive.files.find(path);
  if (exact != drive.files.end()) return exact;
  return std::find_if(drive.files.begin(), drive.files.end(), [&path](const auto& entry) {
    return strcasecmp(entry.first.c_str(), path.c_str()) == 0;
  });
}

// A new file's name, its last component upper-cased as a DOS file system stores it.
std::string new_file_name(const char* name) {
  std::string path = with_slashes(name);
  const size_t last = path.rfind('/');
  for (size_t i = last == std::string::npos ? 0 : last + 1; i < path.size(); ++i) {
    if (path[i] >= 'a' && path[i] <= 'z') path[i] = static_cast<char>(path[i] - 'a' + 'A');
  }
  return path;
}

// Bytes of removed files still open, kept until the streams close.
std::vector<std::unique_ptr<std::vector<uint8_t>>> orphans;

std::vector<uint8_t>* orphan_bytes(std::vector<uint8_t> bytes) {
  orphans.push_back(std::make_unique<std::vector<uint8_t>>(std::move(bytes)));
  return orphans.back().get();
}

ssize_t read_file(void* cookie, char* buffer, size_t count) {
  auto* file = static_cast<OpenFile*>(cookie);
  const auto size = static_cast<int64_t>(file->bytes->size());
  if (file->position >= size) return 0;
  const size_t taken = std::min(count, static_cast<size_t>(size - file->position));
  std::memcpy(buffer, file->bytes->data() + file->position, taken);
  file->position += static_cast<int64_t>(taken);
  return static_cast<ssize_t>(taken);
}

// Writes what the drive's capacity allows; 0 tells the stream that the disk is full.
ssize_t write_file(void* cookie, const char* buffer, size_t count) {
  auto* file = static_cast<OpenFile*>(cookie);
  std::vector<uint8_t>& bytes = *file->bytes;
  const size_t asked = count;
  // A disk that fails part way takes what it can of a write, as a file size limit does.
  if (drive.writes_allowed == 0) {
    errno = file->error = EIO;
    return 0;
  }
  count = std::min(count, drive.writes_allowed);
  drive.writes_allowed -= drive.writes_allowed == SIZE_MAX ? 0 : count;
  if (file->append) file->position = static_cast<int64_t>(bytes.size());
  const auto start = static_cast<size_t>(file->position);
  const size_t room = drive.capacity_bytes - std::min(drive.capacity_bytes, used_bytes());
  const size_t end_limit = bytes.size() + room;
  if (start >= end_limit) {
    errno = file->error = ENOSPC;
    return 0;
  }
  const size_t written = std::min(count, end_limit - start);
  if (written < asked && file->error == 0) file->error = written < count ? ENOSPC : EIO;
  if (start + written > bytes.size()) bytes.resize(start + written, 0);
  std::memcpy(bytes.data() + start, buffer, written);
  file->position += static_cast<int64_t>(written);
  return static_cast<ssize_t>(written);
}

int seek_file(void* cookie, off64_t* offset, int whence) {
  auto* file = static_cast<OpenFile*>(cookie);
  int64_t base = 0;
  if (whence == SEEK_CUR) base = file->position;
  if (whence == SEEK_END) base = static_cast<int64_t>(file->bytes->size());
  // Positions beyond what any stream can reach fail, as they do on a disk.
  if (*offset > INT64_MAX / 2 || *offset < -INT64_MAX / 2) return -1;
  const int64_t position = base + *offset;
  if (position < 0) return -1;
  file->position = position;
  *offset = position;
  return 0;
}

// A file taken off the drive; a stream still open on it keeps writing into its own bytes,
// as an unlinked file goes on for its holder, and they are dropped when it closes.
void take_off(MemoryFiles::iterator found) {
  for (OpenFile* file : drive.open) {
    if (file->bytes == &found->second) file->bytes = orphan_bytes(std::move(found->second));
  }
  drive.files.erase(found);
}

// A staged file replaces what its name held, as a rename does: streams still reading the old
// bytes keep them.
void put_in_place(OpenFile& file) {
  const auto old = drive.files.find(file.target);
  if (old != drive.files.end()) take_off(old);
  drive.files.emplace(file.target, std::move(file.staging));
}

int close_file(void* cookie) {
  auto* file = static_cast<OpenFile*>(cookie);
  drive.open.erase(file);
  const int error = file->error;
  const bool report = file->staged && !file->discarded && error != 0;
  if (file->staged && !file->discarded && error == 0) put_in_place(*file);
  delete file;
  if (!report) return 0;
  errno = error;
  return -1;
}

OpenFile* open_file_of(FILE* stream) {
  for (OpenFile* file : drive.open) {
    if (file->handle == stream || file->stream == stream) return file;
  }
  return nullptr;
}

}  // namespace

void memory_drive_mount(MemoryFiles files, size_t capacity_bytes) {
  memory_drive_unmount();
  drive.mounted = true;
  drive.files = std::move(files);
  drive.capacity_bytes = capacity_bytes;
}

MemoryFiles memory_drive_unmount() {
  // Closing a stream takes it out of the set, so the set is walked on a copy. What the run
  // left open for writing never appears.
  for (OpenFile* file : std::set<OpenFile*>(drive.open)) {
    file->discarded = true;
    std::fclose(file->handle);
  }
  MemoryFiles files = std::move(drive.files);
  drive = {};
  orphans.clear();
  return files;
}

bool memory_drive_mounted() {
  return drive.mounted;
}

void memory_drive_limit_writes(size_t bytes) {
  drive.writes_allowed = bytes;
}

void memory_drive_truncate(const char* name, size_t length) {
  const auto found = find_file(name);
  if (found != drive.files.end() && found->second.size() > length) found->second.resize(length);
}

FILE* memory_drive_open(const char* name, const char* mode) {
  const char kind = mode[0];
  auto found = find_file(name);
  if (kind == 'r') {
    if (found == drive.files.end()) return nullptr;
  } else if (kind == 'a') {
    if (found == drive.files.end()) found = drive.files.emplace(new_file_name(name), 0).first;
  } else if (kind != 'w') {
    return nullptr;
  }

  auto* file = new OpenFile{};
  file->append = kind == 'a';
  if (kind == 'w') {
    file->staged = true;
    file->target = found != drive.files.end() ? found->first : new_file_name(name);
    file->bytes = &file->staging;
  } else {
    file->bytes = &found->second;
  }
  cookie_io_functions_t io{};
  io.read = read_file;
  io.write = write_file;
  io.seek = seek_file;
  io.close = close_file;
  file->stream = fopencookie(file, mode, io);
  if (file->stream == nullptr) {
    delete file;
    return nullptr;
  }
  file->handle = file->stream;
  drive.open.insert(file);
  return file->stream;
}

void memory_drive_wrapped(FILE* stream, FILE* wrapper) {
  if (OpenFile* file = open_file_of(stream)) file->handle = wrapper;
}

bool memory_drive_discard(FILE* stream) {
  OpenFile* file = open_file_of(stream);
  if (file == nullptr) return false;
  file->discarded = true;
  std::fclose(file->handle);
  return true;
}

bool memory_drive_remove(const char* name) {
  const auto found = find_file(name);
  if (found == drive.files.end()) return false;
  take_off(found);
  return true;
}

std::string memory_drive_disk_name(const char* name) {
  const auto found = find_file(name);
  return found != drive.files.end() ? found->first : new_file_name(name);
}

bool memory_drive_same_file(const char* first, const char* second) {
  const auto a = find_file(first);
  return a != drive.files.end() && a == find_file(second);
}

void memory_drive_replace(const char* name, std::vector<uint8_t> bytes) {
  const auto found = find_file(name);
  const std::string kept = found != drive.files.end() ? found->first : new_file_name(name);
  memory_drive_remove(name);
  drive.files.emplace(kept, std::move(bytes));
}

bool memory_drive_same_open_file(FILE* first, FILE* second) {
  const std::vector<uint8_t>* a = nullptr;
  const std::vector<uint8_t>* b = nullptr;
  for (const OpenFile* file : drive.open) {
    if (file->stream == first) a = file->bytes;
    if (file->stream == second) b = file->bytes;
  }
  return a != nullptr && a == b;
}
