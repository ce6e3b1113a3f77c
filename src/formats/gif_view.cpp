#include "formats/gif_view.h"

#include <cstring>

#include "convert/dither.h"
#include "display/mode.h"
#include "display/mode_set.h"
#include "display/palette.h"
#include "display/pixel.h"
#include "display/video_modes.h"
#include "formats/gif_bytes.h"
#include "formats/gif_lzw.h"
#include "formats/gif_records.h"
#include "formats/gif_writer.h"
#include "platform/pc.h"
#include "shared/files.h"
#include "shared/headers.h"
#include "shared/keys.h"
#include "shared/options.h"
#include "shared/palette.h"
#include "tools/palette_editor.h"

uint16_t gif_mode_set = 0;

namespace {

constexpr uint8_t separator_image = 0x2C;
constexpr uint8_t separator_extension = 0x21;
constexpr uint8_t separator_trailer = 0x3B;

constexpr uint8_t label_graphic_control = 0xF9;
constexpr uint8_t label_comment = 0xFE;
constexpr uint8_t label_application = 0xFF;

// Extension records as read from the introducer on, each as a whole.
constexpr size_t graphic_control_bytes = 8;  // introducer, label, size, packed, delay, index, 0
constexpr size_t comment_bytes = 3;          // introducer, label, size of the first sub-block
constexpr size_t application_bytes = 14;     // introducer, label, size, identifier, code
constexpr size_t other_extension_bytes = 3;  // introducer, label, size byte
constexpr size_t application_id_offset = 3;

constexpr uint32_t pause_ticks = 3;

// The current image's own colour table with 8-bit components, as shown (masked in cut-off
// mode). Under /d with /e the EGA dithering follows the table whose indices the image
// actually uses.
std::array<uint8_t, gif_table_max_bytes> local_table_copy = {};

// Where the walk over the blocks goes on.
enum class Next {
  block,             // the next block
  replay,            // a new pass from the start of the file
  end_with_trailer,  // the end steps from their first step
  end_at_key,        // the end steps from the key read: Esc at the /b prompt
};

void read_table(uint8_t* table, size_t count) {
  const size_t ignored = std::fread(table, 1, count, input_file);
  (void)ignored;
}

void skip_bytes(size_t count) {
  for (size_t i = 0; i < count; ++i) gif_data_byte();
}

unsigned long input_offset() {
  return static_cast<unsigned long>(std::ftell(input_file));
}

// --- Pass ---------------------------------------------------------------------------------

void read_global_table() {
  const size_t table_bytes = gif_table_bytes(gif_header.packed);
  read_table(palette.data(), table_bytes);
  // The copy keeps the file's 8-bit values; the shift for the DAC comes later.
  global_table_copy = palette;
  if (opt_gif_cutoff) {
    for (size_t i = 0; i < table_bytes; ++i) global_table_copy[i] &= palette_keep_mask;
  }
  gif_write_global_table();
  if (opt_debug) {
    std::fputs("palette\n", dos_stdout);
    for (size_t i = 0; i < table_bytes; ++i) std::fprintf(dos_stdout, "%02X ", palette[i]);
    std::fputs("\n", dos_stdout);
  }
  // The mask never reaches the displayed global colours.
  to_dac_levels(palette.data(), table_bytes);
}

void read_pass() {
  gif_header = decode_gif_header(read_record<gif_header_bytes>());
  gif_write_header();
  if (opt_debug) {
    const auto& s = gif_header.signature;
    std::fprintf(dos_stdout, "%c%c%c%c%c%c\nx=%u y=%u, cmap=0x%02X, back=0x%02X, zero=%u\n", s[0],
                 s[1], s[2], s[3], s[4], s[5], gif_header.screen_width, gif_header.screen_height,
                 gif_header.packed, gif_header.background, gif_header.aspect);
  }
  if ((gif_header.packed & gif_table_follows) != 0) read_global_table();
}

// --- Extensions ---------------------------------------------------------------------------

bool is_netscape(const std::array<uint8_t, application_bytes>& record) {
  return std::memcmp(&record[application_id_offset], "NETSCAPE", 8) == 0;
}

// A comment, an application other than the one kept, or an extension of unknown label: the
// announced bytes of the record's size byte, then the sub-blocks to the zero size byte.
// Nothing of it reaches an output file.
void skip_extension_rest(uint8_t first_size) {
  skip_bytes(first_size);
  gif_pass_sub_blocks(nullptr);
}

void pass_extension() {
  // Each case reads its record from the introducer on.
  const long introducer_offset = std::ftell(input_file);
  gif_read_byte();
  const uint8_t label = gif_data_byte();
  // A comment, an application or an unknown extension whose first size byte is 0 holds no
  // sub-block at all (encoders write empty comments so): that byte is its terminator.
  const bool empty = label != label_graphic_control && gif_peek_byte() == 0;
  std::fseek(input_file, introducer_offset, SEEK_SET);
  if (empty) {
    const auto record = read_record<other_extension_bytes>();
    if (label != label_comment && label != label_application) {
      std::fprintf(dos_stdout, "Unknown extension block: %02X %02X %02X\n", record[0], record[1],
                   record[2]);
    }
    return;
  }

  switch (label) {
    case label_graphic_control: {
      const auto record = read_record<graphic_control_bytes>();
      gif_write_graphic_control(record.data(), record.size());
      break;
    }
    case label_comment: {
      const auto record = read_record<comment_bytes>();
      skip_extension_rest(record[2]);
      break;
    }
    case label_application: {
      const auto record = read_record<application_bytes>();
      if (opt_gif_cutoff && is_netscape(record)) {
        gif_copy_application(record.data(), record.size());
      } else {
        gif_pass_sub_blocks(nullptr);
      }
      break;
    }
    default: {
      const auto record = read_record<other_extension_bytes>();
      std::fprintf(dos_stdout, "Unknown extension block: %02X %02X %02X\n", record[0], record[1],
                   record[2]);
      // Passed over as a comment is: the record's size byte counts the first sub-block.
      skip_extension_rest(record[2]);
      break;
    }
  }
}

// --- Image --------------------------------------------------------------------------------

void read_local_table() {
  const size_t table_bytes = gif_table_bytes(gif_descriptor.packed);
  read_table(palette.data(), table_bytes);
  // A local table is shown, and written, with masked colours.
  if (opt_gif_cutoff) {
    for (size_t i = 0; i < table_bytes; ++i) palette[i] &= palette_keep_mask;
  }
  gif_write_local_table(palette.data(), table_bytes);
  local_table_copy = palette;
  dither_index_table = local_table_copy.data();
  to_dac_levels(palette.data(), table_bytes);
  gif_mode_set = 0;
}

// The depth follows the global table's size alone, whatever the local tables.
void prepare_mode() {
  const uint16_t depth = (gif_header.packed & 7) < 4 ? 4 : 8;
  select_pixel_routines(depth);
  if (gif_mode_set == 0) set_mode_for_depth(depth);
  gif_mode_set = 1;
  // The generic writer, which the palette editor draws with, finds the layout from this
  // depth. Under /e every picture is in the 16-colour mode, so it records 4 there.
  bmp_header.bit_count = static_cast<int16_t>(opt_ega ? 4 : depth);
  // Under /d alone the picture is shown as without /d: the colour cube is for hi-colour
  // pictures, and cube colours behind the file's own indices would be wrong.
  if (opt_dither && opt_ega) set_ega_dither_mode();
}

[[noreturn]] void decoder_fails() {
  bios_set_mode(video_mode::text);
  std::fputs("Decoder fails.\n", dos_stdout);
  dos_exit(1);
}

// About 0.16 s; the tick counter wraps to 0 at midnight.
void pause_after_image() {
  const uint32_t start = bios_ticks();
  while ((bios_ticks() + ticks_per_day - start) % ticks_per_day < pause_ticks) {
  }
}

Next show_image() {
  const unsigned long descriptor_offset = input_offset();
  gif_descriptor = decode_gif_descriptor(read_record<gif_descriptor_bytes>());
  gif_write_descriptor();
  if (opt_debug) {
    std::fprintf(dos_stdout, "%8lX: IMG sep=%02X left=%u top=%u width=%u height=%u lmap=0x%02X\n",
                 descriptor_offset, gif_descriptor.separator, gif_descriptor.left,
                 gif_descriptor.top, gif_descriptor.width, gif_descriptor.height,
                 gif_descriptor.packed);
  }
  dither_index_table = global_table_copy.data();
  if ((gif_descriptor.packed & gif_table_follows) != 0) read_local_table();
  if (opt_debug && (bios_key_read() & 0xFF) == key::esc_character) return Next::end_at_key;

  prepare_mode();
  gif_row = 0;
  const long data_start = std::ftell(input_file);
  if (gif_decode_image(gif_descriptor.width) != 0) decoder_fails();
  if (gif_peek_byte() == 0) gif_read_byte();
  const long data_end = std::ftell(input_file);
  pause_after_image();
  gif_write_image(data_start, data_end);
  // A key stays in the buffer for the end steps.
  return bios_key_test() != 0 ? Next::end_with_trailer : Next::block;
}

// --- Block loop ---------------------------------------------------------------------------

Next walk_blocks() {
  for (;;) {
    const auto separator = static_cast<uint8_t>(gif_peek_byte());
    if (opt_debug) {
      std::fprintf(dos_stdout, "Separator %02X '%c' at %lX\n", separator, separator,
                   input_offset());
    }
    Next next = Next::block;
    switch (separator) {
      case separator_trailer:
        // Without a keyboard nobody could ever end the show: one pass is all.
        if (opt_debug || opt_gif_write || bios_key_test() != 0 || !keyboard_attached()) {
          return Next::end_with_trailer;
        }
        std::fseek(input_file, 0, SEEK_SET);
        return Next::replay;
      case separator_extension:
        pass_extension();
        break;
      case separator_image:
      default:
        next = show_image();
        break;
    }
    if (next != Next::block) return next;
  }
}

}  // namespace

// --- Start and end ------------------------------------------------------------------------

void gif_view(const char* name) {
  std::snprintf(out_name, sizeof out_name, "%s", name);
  gif_start_output();
  for (;;) {
    read_pass();
    const Next next = walk_blocks();
    if (next == Next::replay) continue;
    if (next == Next::end_with_trailer) gif_write_trailer();
    if (bios_key_read() != key::p) break;
    palette_editor();
    std::fseek(input_file, 0, SEEK_SET);
  }
  gif_end_output();
  close_input_file();
  bios_set_mode(video_mode::text);
}

void reset_gif_view() {
  gif_mode_set = 0;
  local_table_copy = {};
}
