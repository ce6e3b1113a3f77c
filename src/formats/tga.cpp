#include "formats/tga.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "convert/dither.h"
#include "convert/palette_creation.h"
#include "convert/sources.h"
#include "convert/tga_pixel.h"
#include "display/mode_set.h"
#include "display/palette.h"
#include "display/pixel.h"
#include "display/vesa.h"
#include "display/video_modes.h"
#include "platform/pc.h"
#include "shared/files.h"
#include "shared/headers.h"
#include "shared/options.h"
#include "shared/palette.h"

namespace {

constexpr uint8_t kind_byte = 2;
constexpr uint8_t kind_word = 5;
constexpr uint8_t kind_bgr = 8;

constexpr uint8_t image_color_mapped = 1;
constexpr uint8_t image_true_color = 2;
constexpr uint8_t image_grey = 3;
constexpr uint8_t image_run_length = 10;

constexpr uint8_t descriptor_top_down = 0x20;

// The reader's state for the run.
bool tga_four_bytes = false;             // 32 bits per pixel: a fourth byte, read and ignored
bool tga_run_length = false;             // image type 10
bool tga_color_mapped = false;           // an 8-bit image whose bytes index the colour map
uint32_t tga_map_bytes = 0;              // the colour map between the id field and the pixels
uint8_t packet_count = 0;                // pixels left in the current packet
uint8_t packet_is_run = 0;               // 80h: the packet repeats one stored pixel
uint16_t word_buffer = 0;                // the last 16-bit pixel read
std::array<uint8_t, 4> bgr_buffer = {};  // the last blue, green, red (and fourth) bytes read
uint8_t tga_pixel_index = 0;             // the last byte pixel read

// --- Header --------------------------------------------------------------------------------

// Bytes of one colour map entry of `bits`.
uint32_t entry_bytes(uint8_t bits) {
  return (uint32_t{bits} + 7) / 8;
}

// The six kinds the reader shows. A colour map is where the header puts it, of the length
// and entry size the header gives, whatever the image type.
bool classify() {
  const TgaHeader& h = tga_header;
  bool supported = false;
  switch (h.bits_per_pixel) {
    case 15:
    case 16:
    case 24:
    case 32:
      tga_pixel_kind = h.bits_per_pixel <= 16 ? kind_word : kind_bgr;
      tga_four_bytes = h.bits_per_pixel == 32;
      tga_run_length = h.image_type == image_run_length;
      supported = h.image_type == image_run_length || h.image_type == image_true_color;
      break;
    default:
      break;
  }
  if (!supported && h.bits_per_pixel == 8) {
    tga_four_bytes = tga_run_length = false;
    tga_pixel_kind = kind_byte;
    tga_color_mapped = h.color_map_type == 1 && h.image_type == image_color_mapped;
    supported = tga_color_mapped || (h.color_map_type == 0 && h.color_map_entry_bits == 0 &&
                                     h.image_type == image_grey);
  }
  tga_map_bytes = h.color_map_type == 1
                      ? uint32_t{h.color_map_length} * entry_bytes(h.color_map_entry_bits)
                      : 0;
  return supported;
}

void print_header_dump() {
  const TgaHeader& h = tga_header;
  std::fprintf(dos_stdout, "Skip=%u ColorMap type=%Xh Image type=%Xh\n", unsigned{h.id_length},
               unsigned{h.color_map_type}, unsigned{h.image_type});
  std::fprintf(dos_stdout, "ColorMap begin=%Xh length=%Xh flags=%Xh\n", unsigned{h.color_map_first},
               unsigned{h.color_map_length}, unsigned{h.color_map_entry_bits});
  std::fprintf(dos_stdout, "X=%u Y=%u\n", unsigned{h.width}, unsigned{h.height});
  std::fprintf(dos_stdout, "Bit per pixel=%u flags=%Xh\n", unsigned{h.bits_per_pixel},
               unsigned{h.image_descriptor});
}

[[noreturn]] void end_with_dump() {
  print_header_dump();
  close_input_file();
  dos_exit(1);
}

// --- Pixels --------------------------------------------------------------------------------

// The pixel data, taken from input_file in large pieces: a pixel is one to four bytes, and
// a library read for each would cost more than all else the pixel needs.
struct PixelInput {
  std::array<uint8_t, 32768> bytes = {};
  size_t filled = 0;
  size_t at = 0;
  long start = 0;  // the file offset of bytes[0]
};
PixelInput pixel_input;

// Up to `count` bytes, as one read of the file would give them: fewer at its end.
size_t read_pixel_bytes(uint8_t* out, size_t count) {
  PixelInput& in = pixel_input;
  if (in.filled - in.at >= count) {
    for (size_t k = 0; k < count; ++k) out[k] = in.bytes[in.at + k];
    in.at += count;
    return count;
  }
  size_t got = 0;
  while (got < count) {
    if (in.at == in.filled) {
      in.start += long(in.filled);
      in.filled = std::fread(in.bytes.data(), 1, in.bytes.size(), input_file);
      in.at = 0;
      if (in.filled == 0) break;
    }
    const size_t n = std::min(count - got, in.filled - in.at);
    std::copy_n(in.bytes.data() + in.at, n, out + got);
    in.at += n;
    got += n;
  }
  return got;
}

// One byte, or EOF at the end of the file.
int read_pixel_byte() {
  uint8_t byte = 0;
  return read_pixel_bytes(&byte, 1) == 1 ? byte : EOF;
}

// Each pass starts from the first packet: what the counting pass left of a packet that
// crosses the image's end would otherwise come first in the drawing pass.
void seek_tga_pixels() {
  const long offset = long{tga_header_bytes} + tga_header.id_length + long{tga_map_bytes};
  std::fseek(input_file, offset, SEEK_SET);
  pixel_input.start = offset;
  pixel_input.filled = pixel_input.at = 0;
  packet_count = 0;
  packet_is_run = 0;
}

// No read result is tested: at the end of the file a byte pixel reads as FFh (the low byte
// of the character read's -1), and word and byte-triple reads keep what they do not fill.
void read_tga_pixel() {
  switch (tga_pixel_kind) {
    case kind_byte:
      tga_pixel_index = static_cast<uint8_t>(read_pixel_byte());
      break;
    case kind_word: {
      std::array<uint8_t, 2> bytes = {uint8_t(word_buffer), uint8_t(word_buffer >> 8)};
      const size_t ignored = read_pixel_bytes(bytes.data(), bytes.size());
      (void)ignored;
      word_buffer = uint16_t(bytes[0] | bytes[1] << 8);
      break;
    }
    case kind_bgr: {
      const size_t ignored = read_pixel_bytes(bgr_buffer.data(), tga_four_bytes ? 4 : 3);
      (void)ignored;
      break;
    }
    default:
      break;
  }
}

void copy_read_buffers() {
  tga_pixel_word = word_buffer;
  std::copy_n(bgr_buffer.begin(), 3, tga_pixel_bgr.begin());
}

bool input_used_up() {
  return pixel_input.start + long(pixel_input.at) >= long{file_length};
}

// --- Sources -------------------------------------------------------------------------------

uint16_t index_source() {
  pixel_value = tga_pixel_index;
  return pixel_value;
}

uint16_t key24_source() {
  const auto& bgr = tga_pixel_bgr;
  pixel_value = color_slots[(bgr[0] >> 4) + ((bgr[1] >> 4) << 4) + ((bgr[2] >> 4) << 8)];
  return pixel_value;
}

uint16_t key16_source() {
  const uint16_t w = tga_pixel_word;
  pixel_value =
      color_slots[((w >> 1) & 0x0F) + (((w >> 6) & 0x0F) << 4) + (((w >> 11) & 0x0F) << 8)];
  return pixel_value;
}

struct SourceRow {
  uint8_t kind;
  NextPixel plain;
  NextPixel dither_cube;  // /d
  NextPixel dither_ega;   // /d /e
};

constexpr std::array<SourceRow, 3> tga_sources = {{
    {kind_byte, index_source, index_source, index_source},
    {kind_word, key16_source, dither_cube_15bit, dither_ega_15bit},
    {kind_bgr, key24_source, dither_cube_24bit, dither_ega_24bit},
}};

void select_tga_routines() {
  for (const SourceRow& row : tga_sources) {
    if (row.kind != tga_pixel_kind) continue;
    next_pixel = !opt_dither ? row.plain : opt_ega ? row.dither_ega : row.dither_cube;
  }
  if (opt_dither && opt_ega) {
    put_pixel = put_pixel_planar;
  } else {
    put_pixel = vesa_active ? put_pixel_banked8 : put_pixel_linear;
  }
}

// --- The picture ---------------------------------------------------------------------------

// Map entry k becomes palette entry first + k: blue, green, red bytes (and a fourth for
// 32-bit entries), or 5:5:5 words for 15- and 16-bit ones. Entries of another size have no
// colours the reader knows; the image is then shown in greys.
void read_color_map() {
  const TgaHeader& h = tga_header;
  const uint8_t bits = h.color_map_entry_bits;
  if (bits != 15 && bits != 16 && bits != 24 && bits != 32) {
    make_grey_ramp();
    return;
  }
  std::fseek(input_file, long{tga_header_bytes} + h.id_length, SEEK_SET);
  const uint32_t bytes = entry_bytes(bits);
  for (uint32_t k = 0; k < h.color_map_length && h.color_map_first + k < 256; ++k) {
    std::array<uint8_t, 4> entry = {};
    const size_t ignored = std::fread(entry.data(), 1, bytes, input_file);
    (void)ignored;
    uint8_t* shown = &palette[3 * (h.color_map_first + k)];
    if (bytes == 2) {
      const uint16_t w = uint16_t(entry[0] | entry[1] << 8);
      shown[0] = uint8_t(((w >> 10) & 31) << 1);
      shown[1] = uint8_t(((w >> 5) & 31) << 1);
      shown[2] = uint8_t((w & 31) << 1);
    } else {
      shown[0] = entry[2];
      shown[1] = entry[1];
      shown[2] = entry[0];
      to_dac_levels(shown, 3);
    }
  }
}

void make_palette() {
  if (tga_pixel_kind == kind_byte) {
    if (tga_color_mapped) {
      read_color_map();
    } else {
      make_grey_ramp();
    }
    colors_used = 256;
    return;
  }
  seek_tga_pixels();
  count_colors();
  // The slow method shows its progress on this screen.
  bios_set_mode(video_mode::linear256);
  if (opt_dither) return;
  if (opt_fast_palette) {
    fast_palette();
  } else {
    slow_palette();
  }
  map_stray_keys();
}

void set_display_mode() {
  if (vesa_active) {
    vesa_set_mode(video_mode::vesa256);
    screen_width = 640;
    screen_height = 480;
  } else {
    bios_set_mode(video_mode::linear256);
    screen_width = 320;
    screen_height = 200;
  }
  if (!opt_dither) {
    load_dac();
  } else if (opt_ega) {
    set_ega_dither_mode();
    screen_width = 640;
    screen_height = 480;
  } else {
    make_color_cube();
  }
}

// The values of the row's pixels on the screen, handed to the writer at the row's end:
// the sources never look at the screen, so the writes may come after them.
std::array<uint8_t, 0x10000> shown_values = {};

void put_shown_row(uint16_t y, uint32_t shown) {
  if (shown != 0) put_pixel_row(y, shown_values.data(), uint16_t(shown));
}

void draw_tga_row(uint16_t y) {
  const uint32_t shown = y < screen_height ? std::min<uint32_t>(tga_header.width, screen_width) : 0;
  for (uint32_t x = 0; x < tga_header.width; ++x) {
    next_tga_pixel();
    if (x < shown) {
      next_pixel();
      shown_values[x] = uint8_t(pixel_value);
    }
  }
  put_shown_row(y, shown);
}

uint16_t screen_row(uint32_t stored_row) {
  const uint16_t height = tga_header.height;
  return uint16_t(tga_header.image_descriptor == descriptor_top_down ? stored_row
                                                                     : height - 1 - stored_row);
}

// Once the file is used up, every further pixel is the one read now: only the pixels on
// the screen still go through the source (the dithering counts each), none is read.
// Without dithering the source gives that pixel the same value every time, so one row of
// it serves them all.
void draw_same_pixel_from(uint32_t first_row) {
  next_tga_pixel();
  const uint32_t shown_width = std::min<uint32_t>(tga_header.width, screen_width);
  bool row_made = false;
  for (uint32_t row = first_row; row < tga_header.height; ++row) {
    const uint16_t y = screen_row(row);
    if (y >= screen_height) continue;
    if (!row_made) {
      for (uint32_t x = 0; x < shown_width; ++x) {
        next_pixel();
        shown_values[x] = uint8_t(pixel_value);
      }
      row_made = !opt_dither;
    }
    put_shown_row(y, shown_width);
  }
}

void draw_picture() {
  if (tga_header.width == 0) return;
  for (uint32_t row = 0; row < tga_header.height; ++row) {
    if (input_used_up()) {
      draw_same_pixel_from(row);
      return;
    }
    draw_tga_row(screen_row(row));
  }
}

}  // namespace

void next_tga_pixel() {
  if (!tga_run_length) {
    PixelInput& in = pixel_input;
    // The common case in few steps: a true-colour pixel whose bytes are all in hand.
    // (The word buffer is never read for these, so tga_pixel_word stays what it was.)
    if (tga_pixel_kind == kind_bgr && in.filled - in.at >= 4) {
      const uint8_t* at = in.bytes.data() + in.at;
      for (size_t k = 0; k < 3; ++k) tga_pixel_bgr[k] = bgr_buffer[k] = at[k];
      if (tga_four_bytes) bgr_buffer[3] = at[3];
      in.at += tga_four_bytes ? 4 : 3;
      return;
    }
    read_tga_pixel();
    copy_read_buffers();
    return;
  }
  if (packet_count == 0) {
    const auto header = static_cast<uint8_t>(read_pixel_byte());
    packet_is_run = header & 0x80;
    packet_count = uint8_t((header & 0x7F) + 1);
    read_tga_pixel();
  }
  copy_read_buffers();
  --packet_count;
  // A raw packet reads its next stored pixel ahead for the next call.
  if (packet_is_run == 0 && packet_count != 0) read_tga_pixel();
}

bool pass_same_tga_pixels(uint64_t count) {
  if (count == 0 || !input_used_up()) return false;
  next_tga_pixel();
  uint64_t rest = count - 1;
  if (!tga_run_length || rest == 0) return true;
  // Reads at the end of the file give header bytes of FFh: runs of 128.
  if (rest <= packet_count) {
    packet_count = uint8_t(packet_count - rest);
    return true;
  }
  rest -= packet_count;
  packet_is_run = 0x80;
  packet_count = uint8_t((128 - rest % 128) % 128);
  return true;
}

void show_tga() {
  if (!classify()) {
    std::fputs("Sorry, Unknown .TGA or .RLE file format:\n", dos_stdout);
    end_with_dump();
  }
  if (opt_explore) end_with_dump();
  select_tga_routines();
  make_palette();
  set_display_mode();
  seek_tga_pixels();
  draw_picture();
  close_input_file();
  bios_key_read();
  bios_set_mode(video_mode::text);
  std::fprintf(dos_stdout, "%u colors used\n", unsigned{colors_used});
  dos_exit(0);
}

void reset_tga() {
  tga_four_bytes = false;
  tga_run_length = false;
  tga_color_mapped = false;
  tga_map_bytes = 0;
  packet_count = 0;
  packet_is_run = 0;
  word_buffer = 0;
  bgr_buffer = {};
  tga_pixel_index = 0;
  pixel_input.filled = pixel_input.at = 0;
  pixel_input.start = 0;
}
