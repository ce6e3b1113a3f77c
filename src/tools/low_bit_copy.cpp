// /F: a copy of a true-colour BMP with the bits of the mask cleared in every pixel byte.

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/pc.h"
#include "shared/files.h"
#include "shared/headers.h"
#include "shared/names.h"
#include "shared/options.h"
#include "tools/bmp_output.h"
#include "tools/bmp_tools.h"

namespace {

// The copy is named after the input without its last character: PIC.BMP gives PIC.BM.
void make_copy_name(char* name) {
  std::strcpy(name, input_name);
  if (const auto last = character_from_end(name, 1)) name[last->start] = '\0';
  follow_input_case(name);
}

// Copies the input unchanged up to `end`; returns the new count. The copy stops at the end of
// the file as well, so a pixel offset beyond it cannot make the copy longer than the input.
int32_t copy_unchanged(int32_t count, int32_t end) {
  while (count < end && count < bytes_left) {
    const int byte = std::fgetc(input_file);
    if (byte == EOF) break;
    std::fputc(byte, output_file);
    ++count;
  }
  return count;
}

// Clears the mask's bits in every byte to the end of the file, with the count of bytes
// written after each 256th byte as progress on one console line.
void copy_cleared(int32_t count) {
  const auto keep = static_cast<uint8_t>(~opt_clear_mask);
  while (count < bytes_left) {
    const int byte = std::fgetc(input_file);
    if (byte == EOF) break;
    std::fputc(static_cast<uint8_t>(byte) & keep, output_file);
    ++count;
    if ((count & 0xFF) == 1) std::fprintf(dos_stdout, "\r%ld", static_cast<long>(count));
  }
}

}  // namespace

void low_bit_copy() {
  if (bmp_header.bit_count != 24) {
    std::fputs("Not a TrueColor image !", dos_stdout);
    end_failed_tool();
  }

  char copy_name[input_name_bytes] = {};
  make_copy_name(copy_name);
  refuse_input_as_output(copy_name);
  // Without a file the copy goes to the console, as the listing does: its bytes as they are,
  // not as text.
  output_file = dos_fopen(copy_name, "wb");
  if (output_file == nullptr) {
    output_file = dos_stdout;
    dos_stdout_binary(true);
  }

  // Of the header record only what the file holds: a file shorter than the record is copied
  // as it is, not padded with the zeros the record was read with.
  const auto header = bmp_header_as_stored();
  std::fwrite(header.data(), 1, std::min<size_t>(header.size(), size_t(std::max(file_length, 0))),
              output_file);
  // The input stands just behind the header record.
  int32_t count = static_cast<int32_t>(header.size());
  count = copy_unchanged(count, bmp_header.pixel_offset);
  copy_cleared(count);

  close_checked(output_file, copy_name);
  close_input_file();
  dos_exit(0);
}
