#include "formats/gif_writer.h"

#include <cstdio>
#include <cstring>

#include "display/mode_set.h"
#include "display/video_modes.h"
#include "formats/gif_bytes.h"
#include "formats/gif_records.h"
#include "platform/pc.h"
#include "shared/files.h"
#include "shared/headers.h"
#include "shared/names.h"
#include "shared/options.h"

uint16_t split_counter = 0;

namespace {

// The counter has gone round: the next name would be z00z.gif again.
bool split_names_used_up = false;

}  // namespace

void reset_split_counter() {
  split_counter = 0;
  split_names_used_up = false;
}

namespace {

constexpr uint8_t trailer = 0x3B;

bool split_mode() {
  return opt_gif_write && !opt_gif_cutoff;
}

void write_bytes(const uint8_t* bytes, size_t count) {
  std::fwrite(bytes, 1, count, output_file);
}

// ANIM.GIF becomes ANIM.GIt, which the file system stores as ANIM.GIT.
void name_cutoff_copy() {
  if (const auto last = character_from_end(out_name, 1)) {
    out_name[last->start] = 't';
    out_name[last->start + 1] = '\0';
  }
}

// The 16-bit counter would start again at z00z.gif and write over the first split file: the
// split stops after z65535z.gif instead.
[[noreturn]] void refuse_more_split_files() {
  bios_set_mode(video_mode::text);
  std::fprintf(dos_stderr,
               "ornu: %s: more images than split file names; the split stops after z%uz.gif and "
               "z00z.gif is not written over.\n",
               dos_disk_name(input_name), unsigned{UINT16_MAX});
  close_input_file();
  dos_exit(1);
}

void name_split_file() {
  if (split_names_used_up) refuse_more_split_files();
  std::snprintf(out_name, sizeof out_name, "z%02uz.gif", unsigned{split_counter});
  ++split_counter;
  split_names_used_up = split_counter == 0;
}

// Writing there would destroy a picture to be read (an input whose name ends in t or T for
// the cut-off copy, or one named like a split file, in this run or another of the command)
// or hang on a FIFO. Worded as the BMP tools word it.
void refuse_unusable_output() {
  const char* reason = output_refusal(out_name);
  if (reason == nullptr) return;
  bios_set_mode(video_mode::text);
  std::fprintf(dos_stderr, "Output file %s %s; nothing is written.\n", dos_disk_name(out_name),
               reason);
  close_input_file();
  dos_exit(1);
}

void write_global_table_bytes() {
  if ((gif_header.packed & gif_table_follows) == 0) return;
  write_bytes(global_table_copy.data(), gif_table_bytes(gif_header.packed));
}

void write_header_bytes() {
  const auto raw = encode(gif_header);
  write_bytes(raw.data(), raw.size());
}

// Every byte between the offsets was read before, so the end of the file cannot come first.
void copy_input(long data_start, long data_end) {
  std::fseek(input_file, data_start, SEEK_SET);
  for (long offset = data_start; offset < data_end; ++offset) {
    std::fputc(gif_data_byte(), output_file);
  }
}

}  // namespace

void gif_open_output() {
  if (opt_gif_cutoff) {
    name_cutoff_copy();
  } else {
    name_split_file();
  }
  refuse_unusable_output();
  output_file = dos_fopen(out_name, "wb");
  if (output_file == nullptr) {
    std::fputs("Output error\n", dos_stdout);
    dos_exit(1);
  }
}

void gif_start_output() {
  if (opt_gif_write) gif_open_output();
}

void gif_write_header() {
  if (opt_gif_write) write_header_bytes();
}

void gif_write_global_table() {
  if (opt_gif_write) write_global_table_bytes();
}

void gif_write_graphic_control(const uint8_t* record, size_t count) {
  if (opt_gif_cutoff) write_bytes(record, count);
}

void gif_copy_application(const uint8_t* record, size_t count) {
  if (!opt_gif_cutoff) return;
  write_bytes(record, count);
  gif_pass_sub_blocks(output_file);
}

void gif_write_descriptor() {
  if (!opt_gif_write) return;
  const auto raw = encode(gif_descriptor);
  write_bytes(raw.data(), raw.size());
}

void gif_write_local_table(const uint8_t* table, size_t count) {
  if (opt_gif_write) write_bytes(table, count);
}

void gif_write_image(long data_start, long data_end) {
  if (!opt_gif_write) return;
  copy_input(data_start, data_end);
  if (!split_mode()) return;
  std::fputc(trailer, output_file);
  close_checked(output_file, out_name);
  gif_open_output();
  write_header_bytes();
  write_global_table_bytes();
}

void gif_write_trailer() {
  if (opt_gif_cutoff) std::fputc(trailer, output_file);
}

void gif_end_output() {
  if (opt_gif_write) close_checked(output_file, out_name);
}
