#include "formats/pcx.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <new>

#include "display/mode_set.h"
#include "display/palette.h"
#include "display/vesa.h"
#include "display/video_modes.h"
#include "platform/pc.h"
#include "shared/files.h"
#include "shared/headers.h"
#include "shared/palette.h"

namespace {

// The last 769 bytes of the file: a marker, then red, green, blue of 256 colours.
constexpr long palette_block_bytes = 769;
// Marks 8-bit components, which the DAC takes shifted right by 2.
constexpr uint8_t palette_marker = 12;

constexpr uint8_t run_flags = 0xC0;  // both top bits set: a run
constexpr uint8_t run_length_bits = 0x3F;

constexpr uint16_t shown_rows = 200;
constexpr size_t shown_row_bytes = 320;

// A chunk of compressed input, bplin bytes at most.
uint8_t* read_buffer = nullptr;
const uint8_t* read_pointer = nullptr;
uint16_t read_unread = 0;

// The decoded bytes of the current row, 2 * (x2 - x1) in 16 bits.
uint8_t* line_buffer = nullptr;
uint16_t line_buffer_bytes = 0;

void release_buffers() {
  delete[] read_buffer;
  delete[] line_buffer;
  read_buffer = nullptr;
  line_buffer = nullptr;
}

void read_palette() {
  // A file too short for the palette block has none. Its header or pixels taken as colours
  // would be noise, so the picture stays black: zeros in every entry, unshifted.
  palette.fill(0);
  if (file_length < palette_block_bytes) return;
  std::fseek(input_file, file_length - palette_block_bytes, SEEK_SET);
  const int marker = std::fgetc(input_file);
  const size_t ignored = std::fread(palette.data(), 1, palette.size(), input_file);
  (void)ignored;
  if (marker != palette_marker) return;
  to_dac_levels(palette.data(), palette.size());
}

// The signed byte fields print as 16-bit values: 0xC0 is FFC0.
unsigned widened(int8_t field) {
  return static_cast<uint16_t>(int16_t{field});
}

void print_header() {
  const PcxHeader& h = pcx_header;
  std::fprintf(dos_stdout, "Manuf=%02X, hard=%02X, encod=%02X, bitpx=%02X\n", widened(h.Manuf),
               widened(h.hard), widened(h.encod), widened(h.bitpx));
  std::fprintf(dos_stdout, "x1=%4u, y1=%4u, x2=%4u, y2=%4u\n", unsigned{h.x1}, unsigned{h.y1},
               unsigned{h.x2}, unsigned{h.y2});
  std::fprintf(dos_stdout, "hres=%4u, vres=%4u\n", unsigned{h.hres}, unsigned{h.vres});
  std::fprintf(dos_stdout, "vmode=%02X, nplanes=%02X\n", widened(h.vmode), widened(h.nplanes));
  std::fprintf(dos_stdout, "bplin=%4u, palinfo=%4u\n", unsigned{h.bplin}, unsigned{h.palinfo});
  std::fprintf(dos_stdout, "shres=%4u, svres=%4u\n", unsigned{h.shres}, unsigned{h.svres});
}

void allocate_buffers() {
  line_buffer_bytes = static_cast<uint16_t>(2 * (pcx_header.x2 - pcx_header.x1));
  read_buffer = new (std::nothrow) uint8_t[pcx_header.bplin];
  if (read_buffer != nullptr) line_buffer = new (std::nothrow) uint8_t[line_buffer_bytes]();
  if (read_buffer == nullptr || line_buffer == nullptr) {
    release_buffers();
    std::fputs("Malloc()\n", dos_stdout);
    dos_exit(1);
  }
}

void fill_read_buffer() {
  read_unread = static_cast<uint16_t>(std::fread(read_buffer, 1, pcx_header.bplin, input_file));
  read_pointer = read_buffer;
}

// The next input byte; false once a refill gives no bytes, at the end of the file.
bool take_byte(uint8_t& byte) {
  if (read_unread == 0) fill_read_buffer();
  if (read_unread == 0) return false;
  byte = *read_pointer++;
  --read_unread;
  return true;
}

// A run may pass the end of the row, and a header may announce a row longer than the
// buffer: what lies beyond the buffer is dropped.
void store_run(uint32_t column, uint32_t length, uint8_t value) {
  if (column >= line_buffer_bytes) return;
  const uint32_t stored = std::min(length, line_buffer_bytes - column);
  std::fill_n(line_buffer + column, stored, value);
}

// The rest of a row that the file ended inside is black.
bool end_row_early(uint32_t column) {
  store_run(column, line_buffer_bytes, 0);
  return false;
}

// One row into line_buffer. False when the file ended inside it; the row keeps what it
// decoded.
bool decode_row() {
  uint32_t column = 0;
  while (column < pcx_header.bplin) {
    uint8_t byte = 0;
    if (!take_byte(byte)) return end_row_early(column);
    uint32_t length = 1;
    uint8_t value = byte;
    if ((byte & run_flags) == run_flags) {
      length = byte & run_length_bits;
      if (!take_byte(value)) return end_row_early(column);
    }
    store_run(column, length, value);
    column += length;
  }
  return true;
}

// One block copy of 320 bytes. A line buffer shorter than that gives black for the rest.
void show_row(uint16_t row) {
  std::array<uint8_t, shown_row_bytes> shown = {};
  std::copy_n(line_buffer, std::min<size_t>(line_buffer_bytes, shown.size()), shown.begin());
  video_write_block(static_cast<uint16_t>(row * shown_row_bytes), shown.data(), shown.size());
}

// Rows from 200 on are decoded, to keep the input in step, and not shown. When the file ends
// before the last row, the picture stays as far as it decoded.
void decode_picture() {
  const uint32_t rows = uint32_t{static_cast<uint16_t>(pcx_header.y2 - pcx_header.y1)} + 1;
  for (uint32_t row = 0; row < rows; ++row) {
    const bool complete = decode_row();
    if (row < shown_rows) show_row(static_cast<uint16_t>(row));
    if (!complete) return;
  }
}

}  // namespace

// The reader decodes one plane of 8 bits a pixel; any other kind would show as noise.
void refuse_other_kinds() {
  if (pcx_header.nplanes == 1 && pcx_header.bitpx == 8) return;
  std::fprintf(dos_stderr,
               "%s: only PCX pictures of one plane of 8 bits can be shown; this one has %d "
               "plane(s) of %d bit(s).\n",
               dos_disk_name(input_name), int{pcx_header.nplanes}, int{pcx_header.bitpx});
  close_input_file();
  dos_exit(1);
}

void pcx_view() {
  const long data_start = std::ftell(input_file);
  read_palette();
  print_header();
  refuse_other_kinds();
  dos_read_char();
  std::fseek(input_file, data_start, SEEK_SET);
  allocate_buffers();
  fill_read_buffer();

  bios_set_mode(video_mode::linear256);
  screen_width = 320;
  screen_height = shown_rows;
  load_dac();
  decode_picture();
  dos_read_char();

  bios_set_mode(video_mode::text);
  close_input_file();
  release_buffers();
  dos_exit(0);
}
