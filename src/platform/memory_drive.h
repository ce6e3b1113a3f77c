// A drive held in memory in place of the host's file system, for runs of the program on
// bytes in memory. Its streams behave as files do: a seek past the end succeeds and reads
// nothing there, a write past the end fills the gap with zeros.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "platform/internal.h"

using MemoryFiles = std::map<std::string, std::vector<uint8_t>>;

// From now on every DOS file is one of `files`, looked up by name as the DOS rules say.
// Writes beyond `capacity_bytes` in all fail as on a full disk.
void memory_drive_mount(MemoryFiles files, size_t capacity_bytes);
// Closes every stream the run left open (what it was writing does not appear) and gives the
// files back; the host's file system serves DOS again.
MemoryFiles memory_drive_unmount();
bool memory_drive_mounted();

// Faults for tests: after `bytes` more bytes, every write that does not fit fails whole, as
// a failing disk would make it; and a file cut to `length` bytes, as by another program.
void memory_drive_limit_writes(size_t bytes);
void memory_drive_truncate(const char* name, size_t length);
// Another program moves a new file of `bytes` onto `name`: streams open on the old file keep
// it, as an unlinked file goes on for its holders.
void memory_drive_replace(const char* name, std::vector<uint8_t> bytes);

// dos_fopen, dos_same_file and dos_same_open_file on the drive. A file opened with "w"
// appears, or replaces what its name held, only when it closes with every write taken whole.
FILE* memory_drive_open(const char* name, const char* mode);
bool memory_drive_same_file(const char* first, const char* second);
bool memory_drive_same_open_file(FILE* first, FILE* second);
// The stream the program holds in place of `stream` (a text stream wrapped around it).
void memory_drive_wrapped(FILE* stream, FILE* wrapper);
// Closes a stream of the drive, or its wrapper, without making what it wrote appear; false
// when `stream` is none of the drive's.
bool memory_drive_discard(FILE* stream);
// Takes a file off the drive; false when there is none of that name.
bool memory_drive_remove(const char* name);
// The name a DOS name has on the drive: the file's that it leads to, else the new file's.
std::string memory_drive_disk_name(const char* name);
