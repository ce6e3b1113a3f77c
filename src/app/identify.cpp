#include "app/identify.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/pc.h"
#include "shared/headers.h"
#include "shared/scn.h"

const std::array<ExtensionEntry, 6> extension_table = {{
    {".PCX", kind_pcx},
    {".SCN", kind_scn},
    {".TGA", kind_tga},
    {".RLE", kind_rle},
    {".BMP", kind_bmp},
    {".GIF", kind_gif},
}};

namespace {

// Closes the input when it is open and ends the run with exit code 1.
[[noreturn]] void end_failed_run() {
  close_input_file();
  dos_exit(1);
}

// The program's own message, then a line that names the file and says why, as Linux
// programs do, so that among several files the one refused is known.
[[noreturn]] void refuse(FILE* stream, const char* message, const char* name, const char* why) {
  std::fputs(message, stream);
  std::fflush(stream);
  std::fprintf(dos_host_stderr, "ornu: %s: %s\n", dos_disk_name(name), why);
  end_failed_run();
}

constexpr const char* not_shown = "not a picture this program shows";

[[noreturn]] void fail(FILE* stream, const char* message) {
  refuse(stream, message, input_name, not_shown);
}

// Only a..z change, as the C library's toupper does in its default locale.
void upper_case(char* name) {
  for (; *name != '\0'; ++name) {
    if (*name >= 'a' && *name <= 'z') *name = static_cast<char>(*name - 'a' + 'A');
  }
}

// A substring search: the extension may stand anywhere in the name, a directory included.
uint16_t kind_of_name(const char* name) {
  for (const ExtensionEntry& entry : extension_table) {
    if (std::strstr(name, entry.extension) != nullptr) return entry.kind;
  }
  return 0;
}

void read_scn_header() {
  scn_header = decode_scn_header(read_record<scn_header_bytes>());
  if (std::memcmp(scn_header.signature.data(), "Scan1.0 ", scn_header.signature.size()) != 0) {
    fail(dos_stdout, "Not a valid .scn file\n");
  }
  if (scn_header.width > 4096) fail(dos_stdout, "File is too wide (x>4096)\n");
}

void read_tga_header() {
  tga_header = decode_tga_header(read_record<tga_header_bytes>());
  const uint8_t descriptor = tga_header.image_descriptor;
  if (descriptor != 0x00 && descriptor != 0x08 && descriptor != 0x20) {
    fail(dos_stdout, "Unknown .tga flags\n");
  }
}

void read_bmp_header() {
  bmp_header = decode_bmp_header(read_record<bmp_header_bytes>());
  if (bmp_header.signature[0] != 'B' || bmp_header.signature[1] != 'M') {
    std::fprintf(dos_host_stderr, "Not present 'BM' in header of %s\n", input_name);
    refuse(dos_host_stderr, "", input_name, not_shown);
  }
}

// Lengths are held in 32 bits, as the readers and tools count them; a longer file would be
// taken for a short one.
void measure_input() {
  const long length = file_length_of(input_file);
  if (length > INT32_MAX) {
    std::fprintf(dos_host_stderr,
                 "Input file %s is 2 GiB or larger; only smaller files are read.\n",
                 dos_disk_name(input_name));
    end_failed_run();
  }
  file_length = static_cast<int32_t>(length);
  bytes_left = file_length;
  std::fseek(input_file, 0, SEEK_SET);
}

}  // namespace

void identify_input(char* name) {
  upper_case(name);
  file_kind = kind_of_name(name);
  if (file_kind == 0) refuse(dos_stderr, "Input file has unknown extension.\n", name, not_shown);

  // SCN files are opened for update: the region filters write rows back into them. One that
  // cannot be written can still be shown; only its filters then refuse.
  input_file = dos_fopen(name, file_kind == kind_scn ? "rb+" : "rb");
  if (input_file == nullptr && file_kind == kind_scn) {
    input_file = dos_fopen(name, "rb");
    scn_read_only = input_file != nullptr;
  }
  if (input_file == nullptr) {
    refuse(dos_stderr, "Can`t open input file.\n", name, dos_open_failure());
  }

  // The name is kept for reopening the file later. A longer name than the copy holds
  // cannot have been opened on Linux; a cut one would reopen another file.
  if (std::strlen(name) >= input_name_bytes) {
    refuse(dos_stderr, "Input file name is longer than 4095 characters.\n", name,
           "File name too long");
  }
  std::strcpy(input_name, name);

  measure_input();

  switch (file_kind) {
    case kind_pcx:
      pcx_header = decode_pcx_header(read_record<pcx_header_bytes>());
      break;
    case kind_scn:
      read_scn_header();
      break;
    case kind_tga:
    case kind_rle:
      read_tga_header();
      break;
    case kind_bmp:
      read_bmp_header();
      break;
    case kind_gif:
      // The GIF reader reads from offset 0 itself.
      break;
  }
}
