// The GIF LZW decoder as the program first had it, one character at a time through a
// string stack: the oracle that the program's faster decoder is held to.
#include "plain_gif_lzw.h"

#include <array>
#include <cstddef>
#include <memory>
#include <new>

#include "formats/gif_bytes.h"
#include "formats/gif_lzw.h"

namespace {

constexpr int16_t max_code_size = 12;
constexpr int16_t table_size = 1 << max_code_size;

constexpr std::array<uint16_t, max_code_size + 1> code_masks = {
    0x000, 0x001, 0x003, 0x007, 0x00F, 0x01F, 0x03F, 0x07F, 0x0FF, 0x1FF, 0x3FF, 0x7FF, 0xFFF};

// The code reader. All of it lasts for the run: a sub-block's first byte is read again
// after a zero size byte (see take_byte).
struct CodeReader {
  std::array<uint8_t, 257> block = {};
  int16_t read_position = 0;
  int16_t bytes_in_block = 0;  // zero or less: the next byte starts a new sub-block
  int16_t bits_left = 0;
  uint8_t current_byte = 0;  // its bits_left high bits are not used yet
};

struct CodeTable {
  int16_t minimum_code_size = 0;
  int16_t code_size = 0;
  int16_t clear_code = 0;
  int16_t end_code = 0;
  int16_t first_free = 0;
  int16_t next_slot = 0;
  int16_t top_slot = 0;
  std::array<uint8_t, table_size> suffix = {};
  std::array<int16_t, table_size> prefix = {};
  int16_t first_character = 0;
  int16_t old_code = 0;
};

// Characters of one string, last first.
struct StringStack {
  std::array<uint8_t, table_size> bytes = {};
  int16_t depth = 0;
};

struct Row {
  uint8_t* bytes = nullptr;
  uint16_t width = 0;
  uint16_t room = 0;  // as wide as the width, which may exceed a signed 16-bit count
};

CodeReader reader;
CodeTable table;
StringStack stack;
Row row;

// The next data byte, or the byte reader's negative value. A size byte of 0 is taken as a
// sub-block like any other: the byte handed out is then the stale first byte of the buffer,
// and the count drops below zero so that the next byte starts a new sub-block. Every call
// that starts a sub-block consumes at least its size byte, so a stream of zero sizes still
// reaches the end of the file.
int16_t take_byte() {
  if (reader.bytes_in_block <= 0) {
    reader.read_position = 0;
    const int16_t size = gif_read_byte();
    if (size < 0) return size;
    for (int16_t k = 0; k < size; ++k) {
      const int16_t byte = gif_read_byte();
      if (byte < 0) return byte;
      reader.block[k] = static_cast<uint8_t>(byte);
    }
    reader.bytes_in_block = size;
  }
  --reader.bytes_in_block;
  return reader.block[reader.read_position++];
}

int16_t lzw_reset(int16_t m) {
  table.minimum_code_size = m;
  table.code_size = static_cast<int16_t>(m + 1);
  table.top_slot = static_cast<int16_t>(1 << (m + 1));
  table.clear_code = static_cast<int16_t>(1 << m);
  table.end_code = static_cast<int16_t>(table.clear_code + 1);
  table.first_free = static_cast<int16_t>(table.clear_code + 2);
  table.next_slot = table.first_free;
  reader.bits_left = 0;
  reader.bytes_in_block = 0;
  return 0;
}

int16_t lzw_next_code() {
  if (reader.bits_left == 0) {
    const int16_t byte = take_byte();
    if (byte < 0) return byte;
    reader.current_byte = static_cast<uint8_t>(byte);
    reader.bits_left = 8;
  }
  // Bits shifted out of the 16-bit code lie above bit 11, which the mask drops anyway.
  auto code = static_cast<uint16_t>(reader.current_byte >> (8 - reader.bits_left));
  while (table.code_size > reader.bits_left) {
    const int16_t byte = take_byte();
    if (byte < 0) return byte;
    reader.current_byte = static_cast<uint8_t>(byte);
    code = static_cast<uint16_t>(code | (byte << reader.bits_left));
    reader.bits_left = static_cast<int16_t>(reader.bits_left + 8);
  }
  reader.bits_left = static_cast<int16_t>(reader.bits_left - table.code_size);
  return static_cast<int16_t>(code & code_masks[table.code_size]);
}

// Every push is checked: a valid stream's longest string (4091 characters at a minimum code
// size of 2) fits, while corrupt prefixes may form a loop that only this bound ends.
bool push(int16_t character) {
  if (stack.depth >= table_size) return false;
  stack.bytes[stack.depth++] = static_cast<uint8_t>(character);
  return true;
}

int16_t put_into_row(uint8_t byte) {
  // A zero-width image has no rows: its pixels go nowhere.
  if (row.width == 0) return 0;
  row.bytes[row.width - row.room] = byte;
  if (--row.room == 0) {
    const int16_t result = gif_emit_row(row.bytes, row.width);
    if (result < 0) return result;
    row.room = row.width;
  }
  return 0;
}

int16_t pop_into_row() {
  while (stack.depth > 0) {
    const int16_t result = put_into_row(stack.bytes[--stack.depth]);
    if (result < 0) return result;
  }
  return 0;
}

// After a clear code: the initial table again, and the first code that is not a clear code.
int16_t first_code_after_clear() {
  table.code_size = static_cast<int16_t>(table.minimum_code_size + 1);
  table.next_slot = table.first_free;
  table.top_slot = static_cast<int16_t>(1 << table.code_size);
  int16_t code = lzw_next_code();
  while (code == table.clear_code) code = lzw_next_code();
  return code;
}

// The first code after a clear starts the strings and adds no entry; one outside the table
// counts as 0.
int16_t start_strings(int16_t code) {
  if (code >= table.next_slot) code = 0;
  table.old_code = table.first_character = code;
  return put_into_row(static_cast<uint8_t>(code));
}

int16_t decode_data_code(int16_t incoming) {
  int16_t walk = incoming;
  // Not in the table yet (the KwKwK case, or a corrupt code beyond it): the string of the
  // old code followed by its first character.
  if (incoming >= table.next_slot) {
    if (!push(table.first_character)) return LZW_BAD_CHAIN;
    walk = table.old_code;
  }
  while (walk >= table.first_free) {
    if (!push(table.suffix[walk])) return LZW_BAD_CHAIN;
    walk = table.prefix[walk];
  }
  if (!push(walk)) return LZW_BAD_CHAIN;
  // A full table stays as it is until the next clear code.
  if (table.next_slot < table.top_slot) {
    table.first_character = walk;
    table.suffix[table.next_slot] = static_cast<uint8_t>(walk);
    table.prefix[table.next_slot] = table.old_code;
    ++table.next_slot;
    table.old_code = incoming;
  }
  if (table.next_slot >= table.top_slot && table.code_size < max_code_size) {
    table.top_slot = static_cast<int16_t>(table.top_slot * 2);
    ++table.code_size;
  }
  return pop_into_row();
}

}  // namespace

void plain_reset_gif_lzw() {
  reader = {};
  table = {};
  stack = {};
  row = {};
}

int16_t plain_gif_decode_image(uint16_t width) {
  const int16_t m = gif_read_byte();
  if (m < 0) return m;
  if (m < 2 || m > 9) return LZW_BAD_CODE_SIZE;
  lzw_reset(m);
  table.old_code = table.first_character = 0;

  const std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[size_t{width} + 1]);
  if (!buffer) return LZW_NO_MEMORY;
  row = {buffer.get(), width, width};
  stack.depth = 0;

  for (;;) {
    int16_t code = lzw_next_code();
    const bool restart = code == table.clear_code;
    if (restart) code = first_code_after_clear();
    if (code == table.end_code) break;
    // The input ended inside the codes: the pending partial row is dropped.
    if (code < 0) return 0;
    const int16_t result = restart ? start_strings(code) : decode_data_code(code);
    if (result < 0) return result;
  }
  if (row.room == row.width) return 0;
  return gif_emit_row(row.bytes, static_cast<uint16_t>(row.width - row.room));
}
