// The run's open files: the input with its kind, name and length, and the one general output
// stream of the tools and the GIF writer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>

// The file kinds, one bit each; `file_kind` holds exactly one of them.
constexpr uint16_t kind_pcx = 1;
constexpr uint16_t kind_scn = 2;
constexpr uint16_t kind_tga = 4;
constexpr uint16_t kind_rle = 8;
constexpr uint16_t kind_bmp = 16;
constexpr uint16_t kind_gif = 32;

// As long as a Linux path may be (PATH_MAX), so that the names derived from it fit too.
constexpr size_t input_name_bytes = 4096;

extern uint16_t file_kind;
extern FILE* input_file;                   // positioned behind the header once identified
extern char input_name[input_name_bytes];  // upper-cased, for reopening
extern int32_t file_length;                // never changed after identification
extern int32_t bytes_left;                 // the BMP reader's count of unread bytes

// Closes `input_file` when it is open.
void close_input_file();

// The length of `file`, which is left positioned at its end; -1 when it cannot be measured.
long file_length_of(FILE* file);

// The GIF split and cut-off files, the /F copy and the /L listing. nullptr until a tool opens
// it; may be the console's standard output when a tool's file cannot be created.
extern FILE* output_file;

// Closes `output_file` of a run that fails, unless it is not open or is the standard output,
// which the run keeps: a file being written does not appear.
void discard_output_file();

// Flushes and closes an output file named `name` (the console is flushed, not closed) and
// makes sure every write reached it: only then does the file appear under its name. After a
// failed write or close the incomplete file is removed, the name keeps what it held, and
// the run ends: one line on the error stream naming the file and the reason, exit code 1.
// `file` is nullptr afterwards.
void close_checked(FILE*& file, const char* name);
// The end of a run whose output `name` could not be written; `error` is the errno.
[[noreturn]] void end_with_write_failure(FILE*& file, const char* name, int error);

// Why no file may be written under `name`, as the words after "Output file NAME ", or
// nullptr when one may: it leads to the input file, to an input file of another run of the
// command, or to something that is not a regular file (a FIFO would hang the writer).
const char* output_refusal(const char* name);

// One read from `input_file` into a record that starts as zeros: bytes beyond the end of the
// file read as 0, and whoever reads the record judges what is there.
template <size_t N>
std::array<uint8_t, N> read_record() {
  std::array<uint8_t, N> raw = {};
  const size_t ignored = std::fread(raw.data(), 1, N, input_file);
  (void)ignored;
  return raw;
}

// Puts every value above back to its value at program start; open files are left to the
// caller.
void reset_files();
