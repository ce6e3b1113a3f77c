// Files that appear whole or not at all. A stream is written into a new temporary file
// beside its target (created exclusively, in the target's own directory) and renamed onto
// the target's name when it closes with every write and the close itself good. A failed
// write or close, a stream discarded and a termination signal remove the temporary file and
// leave whatever the name held before. Two processes writing one name never mix: each rename
// replaces the name whole.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/internal.h"

// A stream of bytes that becomes `path` at its close. A symbolic link is followed: its target
// is replaced and the link stays. nullptr with errno set when the target exists and is not a
// regular file (EISDIR), exists and cannot be opened for writing, or when no temporary file
// can be made beside it.
FILE* atomic_file_open(const std::string& path);
// The stream the program holds in place of `stream` (a text stream wrapped around it), which
// atomic_file_discard then finds.
void atomic_file_wrapped(FILE* stream, FILE* wrapper);
// Closes a stream of atomic_file_open, or its wrapper, without making it appear; false when
// `stream` is no such stream.
bool atomic_file_discard(FILE* stream);
// Discards every such stream still open: the run that wrote them is over.
void atomic_file_discard_all();
// `bytes` as the file `path`, whole or not at all; false with errno set when it cannot be.
bool atomic_file_write(const std::string& path, const std::vector<uint8_t>& bytes);
