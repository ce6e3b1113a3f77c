#include "formats/tga.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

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
bool tga_four_bytes = false;              // 32 bits per pixel: a fourth byte, read and ignored
bool tga_run_length = false;              // image type 10
bool tga_color_mapped = false;            // an 8-bit image whose bytes index the colour map
uint32_t tga_map_bytes = 0;               // the colour map between the id field and the pixels
uint8_t packet_count = 0;                 // pixels left in the current packet
uint8_t packet_is_run = 0;                // 80h: the packet repeats one stored pixel
uint8_t stored_bytes = 1;                 // of one stored pixel: 1, 2, 3 or 4
std::array<uint8_t, 4> read_buffer = {};  // the last stored pixel read, as the file has it

// --- Header --------------------------------------------------------------------------------

// Bytes of one colour map entry of `bits`.
uint32_t entry_bytes(uint8_t bits) {
  return (uint32_t{bits} + 7) / 8;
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
constexpr size_t pixel_block = 32768;
struct PixelInput {
  // Four bytes more, never read into: each pixel may be read as four bytes.
  std::array<uint8_t, pixel_block + 4> bytes = {};
  size_t filled = 0;
  size_t at = 0;
  long start = 0;  // the file offset of bytes[0]
};
PixelInput pixel_input;

// Up to `count` bytes, as one read of the file would give them: fewer at its end.
size_t read_pixel_bytes(uint8_t* out, size_t count) {
  PixelInput& in = pixel_input;
  if (in.filled - in.at >= count) {
    // Most reads are of one pixel, too short to be worth a library call.
    const uint8_t* from = in.bytes.data() + in.at;
    if (count <= 4) {
      for (size_t k = 0; k < count; ++k) out[k] = from[k];
    } else {
      std::copy_n(from, count, out);
    }
    in.at += count;
    return count;
  }
  size_t got = 0;
  while (got < count) {
    if (in.at == in.filled) {
      in.start += long(in.filled);
      in.filled = std::fread(in.bytes.data(), 1, pixel_block, input_file);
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

uint32_t rows_read = 0;  // rows handed out since the pass began

// `count` stored pixels one after another into `out`, as that many reads into the read
// buffer would leave it after each; the buffer ends as the last. No read result is tested:
// at the end of the file a byte pixel reads as FFh (the low byte of the character read's
// -1), and a word or byte triple keeps what it does not fill of the pixel before.
void read_stored_pixels(uint8_t* out, uint32_t count) {
  if (count == 0) return;
  const size_t size = stored_bytes;
  const size_t wanted = size * count;
  const size_t got = read_pixel_bytes(out, wanted);
  if (got < wanted && size == 1) {
    std::fill(out + got, out + wanted, uint8_t{0xFF});
  } else if (got < wanted) {
    const size_t whole = got / size;
    const uint8_t* before = whole == 0 ? read_buffer.data() : out + (whole - 1) * size;
    uint8_t* cut = out + whole * size;
    for (size_t k = got % size; k < size; ++k) cut[k] = before[k];
    for (size_t at = (whole + 1) * size; at < wanted; at += size) std::copy_n(cut, size, out + at);
  }
  std::copy_n(out + wanted - size, std::min(size, read_buffer.size()), read_buffer.begin());
}

// The next stored pixel into the read buffer alone.
void read_tga_pixel() {
  std::array<uint8_t, 4> pixel = {};
  read_stored_pixels(pixel.data(), 1);
}

void start_packet() {
  const auto header = static_cast<uint8_t>(read_pixel_byte());
  packet_is_run = header & 0x80;
  packet_count = uint8_t((header & 0x7F) + 1);
  read_tga_pixel();
}

// What the packets hand out, packets carried over from call to call, for pixels of `Size`
// bytes. The read buffer holds the pixel a packet hands out next: a raw packet reads its
// next stored pixel as soon as it hands one out.
template <size_t Size>
void decode_packets(uint8_t* out, uint32_t count) {
  for (uint32_t x = 0; x < count;) {
    if (packet_count == 0) start_packet();
    const uint32_t n = std::min<uint32_t>(packet_count, count - x);
    uint8_t* at = out + size_t{x} * Size;
    if (packet_is_run != 0) {
      for (uint32_t k = 0; k < n; ++k) std::memcpy(at + k * Size, read_buffer.data(), Size);
    } else {
      std::memcpy(at, read_buffer.data(), Size);
      if (n > 1) read_stored_pixels(at + Size, n - 1);
      if (n != packet_count) read_tga_pixel();
    }
    packet_count = uint8_t(packet_count - n);
    x += n;
  }
}

// By the bytes of a stored pixel: only true-colour images have packets.
constexpr std::array<void (*)(uint8_t*, uint32_t), 5> packet_decoders = {
    {nullptr, nullptr, decode_packets<2>, decode_packets<3>, decode_packets<4>}};

// The next `count` pixels of the image into `out`, `stored_bytes` each: the stored pixels
// of a raw file, or what its packets hand out.
void decode_pixels(uint8_t* out, uint32_t count) {
  if (tga_run_length) {
    packet_decoders[stored_bytes](out, count);
  } else {
    read_stored_pixels(out, count);
  }
}

void make_current(const uint8_t* pixel) {
  switch (tga_pixel_kind) {
    case kind_byte:
      tga_pixel_index = pixel[0];
      break;
    case kind_word:
      tga_pixel_word = uint16_t(pixel[0] | pixel[1] << 8);
      break;
    default:
      std::copy_n(pixel, 3, tga_pixel_bgr.begin());
      break;
  }
}

bool input_used_up() {
  return pixel_input.start + long(pixel_input.at) >= long{file_length};
}

// One row of the image, as the reader last decoded it.
std::vector<uint8_t> row_pixels;

// A raw row whose bytes are all in hand, where they lie: nothing to copy.
const uint8_t* row_in_place(size_t bytes) {
  PixelInput& in = pixel_input;
  if (tga_run_length || bytes == 0 || in.filled - in.at < bytes) return nullptr;
  const uint8_t* row = in.bytes.data() + in.at;
  in.at += bytes;
  std::copy_n(row + bytes - stored_bytes, stored_bytes, read_buffer.begin());
  return row;
}

const uint8_t* decode_row() {
  ++rows_read;
  const uint32_t width = tga_header.width;
  if (const uint8_t* row = row_in_place(size_t{width} * stored_bytes)) {
    make_current(row + size_t{width - 1} * stored_bytes);
    return row;
  }
  // One byte more: each pixel may be read as four bytes.
  row_pixels.resize(size_t{width} * stored_bytes + 1);
  if (width == 0) return row_pixels.data();
  decode_pixels(row_pixels.data(), width);
  make_current(row_pixels.data() + size_t{width - 1} * stored_bytes);
  return row_pixels.data();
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

// The values of the first `count` pixels of a decoded row into shown_values, as the source
// would give them one at a time.
using RowValues = void (*)(const uint8_t* pixels, uint32_t count);

// The values of the row's pixels on the screen, handed to the writer at the row's end:
// the sources never look at the screen, so the writes may come after them.
std::array<uint8_t, 0x10000> shown_values = {};

void index_values(const uint8_t* pixels, uint32_t count) {
  std::copy_n(pixels, count, shown_values.begin());
}

void values_of_keys(const uint16_t* keys, uint32_t count) {
  for (uint32_t x = 0; x < count; ++x) shown_values[x] = uint8_t(color_slots[keys[x]]);
}

// The dithering carries its error from pixel to pixel: each goes through the source in turn.
void source_values(const uint8_t* pixels, uint32_t count) {
  for (uint32_t x = 0; x < count; ++x) {
    make_current(pixels + size_t{x} * stored_bytes);
    next_pixel();
    shown_values[x] = uint8_t(pixel_value);
  }
}

RowValues row_values = index_values;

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
  // Byte pixels are their own values whatever the options.
  row_values = tga_pixel_kind == kind_byte ? index_values : source_values;
  if (opt_dither && opt_ega) {
    put_pixel = put_pixel_planar;
  } else {
    put_pixel = vesa_active ? put_pixel_banked8 : put_pixel_linear;
  }
}

uint16_t screen_row(uint32_t stored_row) {
  const uint16_t height = tga_header.height;
  return uint16_t(tga_header.image_descriptor == descriptor_top_down ? stored_row
                                                                     : height - 1 - stored_row);
}

// --- The part on the screen ----------------------------------------------------------------

struct ScreenSize {
  uint16_t width, height;
};

// The screen the picture is drawn on.
ScreenSize picture_screen() {
  if (opt_dither && opt_ega) return {640, 480};
  return vesa_active ? ScreenSize{640, 480} : ScreenSize{320, 200};
}

// The keys of the pixels on the screen, which the counting pass leaves, so that the drawing
// pass reads nothing again: at most 640 x 480 of them, whatever the file. The dithering
// needs the pixels themselves and reads the file again.
struct KeptKeys {
  bool filling = false;  // the counting pass leaves them
  bool ready = false;
  uint32_t width = 0;
  uint32_t height = 0;
  // Screen row y from y * width; every one the drawing reads, the counting pass wrote.
  std::unique_ptr<uint16_t[]> keys;
  // The first stored row at which the pass found the input used up, and the pixel that
  // every one from there on is.
  uint32_t same_from = UINT32_MAX;
  uint16_t same_word = 0;
  std::array<uint8_t, 3> same_bgr = {};
};
KeptKeys kept;

void start_keeping() {
  const ScreenSize screen = picture_screen();
  kept = KeptKeys{};
  kept.filling = true;
  kept.width = std::min<uint32_t>(tga_header.width, screen.width);
  kept.height = std::min<uint32_t>(tga_header.height, screen.height);
  kept.keys.reset(new uint16_t[size_t{kept.width} * kept.height]);
}

void keep_same_pixel() {
  if (kept.same_from != UINT32_MAX) return;
  kept.same_from = rows_read;
  kept.same_word = tga_pixel_word;
  kept.same_bgr = tga_pixel_bgr;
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
  if (!opt_dither) start_keeping();
  seek_tga_pixels();
  count_colors();
  kept.ready = kept.filling;
  kept.filling = false;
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
  } else {
    bios_set_mode(video_mode::linear256);
  }
  if (!opt_dither) {
    load_dac();
  } else if (opt_ega) {
    set_ega_dither_mode();
  } else {
    make_color_cube();
  }
  const ScreenSize screen = picture_screen();
  screen_width = screen.width;
  screen_height = screen.height;
}

void put_shown_row(uint16_t y, uint32_t shown) {
  if (shown != 0) put_pixel_row(y, shown_values.data(), uint16_t(shown));
}

void draw_tga_row(uint16_t y) {
  const uint8_t* pixels = decode_row();
  const uint32_t shown = y < screen_height ? std::min<uint32_t>(tga_header.width, screen_width) : 0;
  row_values(pixels, shown);
  put_shown_row(y, shown);
}

// Once the file is used up, every further pixel is the current one: only the pixels on the
// screen still go through the source (the dithering counts each), none is read. Without
// dithering the source gives that pixel the same value every time, so one row of it serves
// them all.
void draw_same_pixel_from(uint32_t first_row) {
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
      next_tga_pixel();
      draw_same_pixel_from(row);
      return;
    }
    draw_tga_row(screen_row(row));
  }
}

// The drawing pass over what the counting pass kept, in the order it would read the rows.
void draw_kept_keys() {
  for (uint32_t row = 0; row < tga_header.height; ++row) {
    if (row >= kept.same_from) {
      tga_pixel_word = kept.same_word;
      tga_pixel_bgr = kept.same_bgr;
      draw_same_pixel_from(row);
      return;
    }
    const uint16_t y = screen_row(row);
    if (y >= screen_height) continue;
    values_of_keys(kept.keys.get() + size_t{y} * kept.width, kept.width);
    put_shown_row(y, kept.width);
  }
}

}  // namespace

// Each pass starts from the first packet: what the counting pass left of a packet that
// crosses the image's end would otherwise come first in the drawing pass.
void seek_tga_pixels() {
  const long offset = long{tga_header_bytes} + tga_header.id_length + long{tga_map_bytes};
  std::fseek(input_file, offset, SEEK_SET);
  pixel_input.start = offset;
  pixel_input.filled = pixel_input.at = 0;
  packet_count = 0;
  packet_is_run = 0;
  rows_read = 0;
}

// The six kinds the reader shows. A colour map is where the header puts it, of the length
// and entry size the header gives, whatever the image type.
bool classify_tga() {
  const TgaHeader& h = tga_header;
  bool supported = false;
  switch (h.bits_per_pixel) {
    case 15:
    case 16:
    case 24:
    case 32:
      tga_pixel_kind = h.bits_per_pixel <= 16 ? kind_word : kind_bgr;
      tga_four_bytes = h.bits_per_pixel == 32;
      stored_bytes = uint8_t((h.bits_per_pixel + 7) / 8);
      tga_run_length = h.image_type == image_run_length;
      supported = h.image_type == image_run_length || h.image_type == image_true_color;
      break;
    default:
      break;
  }
  if (!supported && h.bits_per_pixel == 8) {
    tga_four_bytes = tga_run_length = false;
    tga_pixel_kind = kind_byte;
    stored_bytes = 1;
    tga_color_mapped = h.color_map_type == 1 && h.image_type == image_color_mapped;
    supported = tga_color_mapped || (h.color_map_type == 0 && h.color_map_entry_bits == 0 &&
                                     h.image_type == image_grey);
  }
  tga_map_bytes = h.color_map_type == 1
                      ? uint32_t{h.color_map_length} * entry_bytes(h.color_map_entry_bits)
                      : 0;
  return supported;
}

void next_tga_pixel() {
  std::array<uint8_t, 4> pixel = {};
  decode_pixels(pixel.data(), 1);
  make_current(pixel.data());
}

TgaRow next_tga_row() {
  const uint16_t y = screen_row(rows_read);
  TgaRow row = {decode_row(), stored_bytes, nullptr, 0};
  if (kept.filling && y < kept.height) {
    row.keys = kept.keys.get() + size_t{y} * kept.width;
    row.kept = kept.width;
  }
  return row;
}

bool pass_same_tga_pixels(uint64_t count) {
  if (count == 0 || !input_used_up()) return false;
  next_tga_pixel();
  if (kept.filling) keep_same_pixel();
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
  if (!classify_tga()) {
    std::fputs("Sorry, Unknown .TGA or .RLE file format:\n", dos_stdout);
    end_with_dump();
  }
  if (opt_explore) end_with_dump();
  select_tga_routines();
  make_palette();
  set_display_mode();
  if (kept.ready) {
    draw_kept_keys();
  } else {
    seek_tga_pixels();
    draw_picture();
  }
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
  stored_bytes = 1;
  read_buffer = {};
  rows_read = 0;
  row_pixels = {};
  row_values = index_values;
  kept = KeptKeys{};
  pixel_input.filled = pixel_input.at = 0;
  pixel_input.start = 0;
}
