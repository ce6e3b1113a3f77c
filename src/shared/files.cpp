/*
 * Keeps one run's input and output streams and decides how an output ends. close_checked accepts a
 * file only when its writes, flush and close all succeeded; after a failure end_with_write_failure
 * prints the reason, lets go of the other open files and exits with code 1. output_refusal
 * compares a name with input_name, so that must be filled first.
 */
#include "shared/files.h"

#include <cerrno>
#include <cstring>

#include "platform/pc.h"

uint16_t file_kind = 0;
FILE* input_file = nullptr;
char input_name[input_name_bytes] = {};
int32_t file_length = 0;
int32_t bytes_left = 0;

FILE* output_file = nullptr;

void close_input_file() {
  if (input_file != nullptr) std::fclose(input_file);
  input_file = nullptr;
}

long file_length_of(FILE* file) {
  if (std::fseek(file, 0, SEEK_END) != 0) return -1;
  return std::ftell(file);
}

void discard_output_file() {
  if (output_file != nullptr && output_file != dos_stdout) dos_fdiscard(output_file);
  output_file = nullptr;
}

void close_checked(FILE*& file, const char* name) {
  if (file == nullptr) return;
  // Zeroed so that a failure which sets no errno gives "a write failed", not some older error.
  errno = 0;
  bool written = std::fflush(file) == 0 && !std::ferror(file);
  int error = errno;
  if (file != dos_stdout) {
    const bool closed = std::fclose(file) == 0;
    if (written && !closed) error = errno;
    written = written && closed;
    file = nullptr;
  }
  // After fclose `file` is null, so the closed stream is not discarded too; the console's stays
  // set and selects its message.
  if (!written) end_with_write_failure(file, name, error);
  file = nullptr;
}

void end_with_write_failure(FILE*& file, const char* name, int error) {
  const bool to_console = file == dos_stdout;
  // What was written never appears, and the name keeps what it held before.
  if (file != nullptr && !to_console) dos_fdiscard(file);
  // `file` may be output_file itself: nulling it keeps discard_output_file below from discarding
  // the stream twice.
  file = nullptr;
  const char* reason = error != 0 ? std::strerror(error) : "a write failed";
  if (to_console) {
    std::fprintf(dos_host_stderr, "Cannot write %s to the console: %s.\n", name, reason);
  } else {
    std::fprintf(dos_host_stderr, "Cannot write %s: %s; the incomplete file is removed.\n",
                 dos_disk_name(name), reason);
  }
  close_input_file();
  discard_output_file();
  dos_exit(1);
}

const char* output_refusal(const char* name) {
  struct Refusal {
    bool (*applies)(const char* name);
    const char* reason;
  };
  static constexpr Refusal refusals[] = {
      {[](const char* name) { return dos_same_file(name, input_name); },
       "is the input file itself"},
      {dos_is_command_input, "is an input file of this command"},
      {dos_is_special_file, "is not a regular file"},
  };
  // The first match wins, so the order decides which reason is given.
  for (const Refusal& refusal : refusals) {
    if (refusal.applies(name)) return refusal.reason;
  }
  return nullptr;
}

void reset_files() {
  file_kind = 0;
  input_file = nullptr;
  input_name[0] = '\0';
  file_length = 0;
  bytes_left = 0;
  output_file = nullptr;
}
