// Variable-length-code LZW as the GIF89a specification (appendix F) describes it: codes
// packed least significant bit first into data sub-blocks, widths growing from the minimum
// code size + 1 up to 12 bits, and the clear and end codes just above the roots.
//
// Speed: each sub-block is read whole, codes come out of a bit accumulator, and a string
// whose length the table knows is written straight into the row, last character first, when
// it fits there. Everything else (strings that cross the end of a row, codes beyond the
// table, chains built on them) goes the character-at-a-time way through the string stack,
// so damaged streams decode exactly as before. Rows that cannot reach the screen are only
// counted: their strings are not written, only the table and the row count move on.
#include "formats/gif_lzw.h"

#include <endian.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "display/vesa.h"
#include "formats/gif_bytes.h"
#include "run/files.h"
#include "run/options.h"

namespace {

constexpr int16_t max_code_size = 12;
constexpr int16_t table_size = 1 << max_code_size;

constexpr std::array<uint16_t, max_code_size + 1> code_masks = {
    0x000, 0x001, 0x003, 0x007, 0x00F, 0x01F, 0x03F, 0x07F, 0x0FF, 0x1FF, 0x3FF, 0x7FF, 0xFFF};

// The code reader. All of it lasts for the run: a sub-block's first byte is read again
// after a zero size byte (see take_byte).
struct CodeReader {
  std::array<uint8_t, 256> block = {};
  int16_t read_position = 0;
  int16_t bytes_in_block = 0;  // zero or less: the next byte starts a new sub-block
  uint64_t bits = 0;           // bits not used yet, the next one lowest
  int16_t bit_count = 0;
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
  // The length of each code's string: 1 for the roots, 0 for the slots above next_slot and
  // for entries whose chain is not sound (built on a code that was beyond the table).
  std::array<uint16_t, table_size> length = {};
  // The first character of each code's string; only read for codes of a known length.
  std::array<int16_t, table_size> first = {};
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
    // The bytes before the end of the file are kept, as one read at a time would keep them.
    const size_t got = std::fread(reader.block.data(), 1, size_t(size), input_file);
    if (got < size_t(size)) return -1;
    reader.bytes_in_block = size;
  }
  --reader.bytes_in_block;
  return reader.block[reader.read_position++];
}

// The table holds the roots alone again: no string above them is known. After a clear code
// only the slots used since the last one need forgetting.
void forget_entries() {
  std::fill(table.length.begin(), table.length.begin() + table.first_free, 1);
  std::fill(table.length.begin() + table.first_free, table.length.end(), 0);
}
void forget_entries_used() {
  std::fill(table.length.begin() + table.first_free, table.length.begin() + table.next_slot, 0);
}

int16_t lzw_reset(int16_t m) {
  table.minimum_code_size = m;
  table.code_size = static_cast<int16_t>(m + 1);
  table.top_slot = static_cast<int16_t>(1 << (m + 1));
  table.clear_code = static_cast<int16_t>(1 << m);
  table.end_code = static_cast<int16_t>(table.clear_code + 1);
  table.first_free = static_cast<int16_t>(table.clear_code + 2);
  table.next_slot = table.first_free;
  forget_entries();
  for (int16_t code = 0; code < table.first_free; ++code) table.first[code] = code;
  reader.bits = 0;
  reader.bit_count = 0;
  reader.bytes_in_block = 0;
  return 0;
}

int16_t lzw_next_code() {
  while (reader.bit_count < table.code_size) {
    int16_t byte;
    if (reader.bytes_in_block > 0) {
      // Inside a sub-block, as take_byte would hand it out.
      --reader.bytes_in_block;
      byte = reader.block[reader.read_position++];
    } else {
      byte = take_byte();
      if (byte < 0) return byte;
    }
    reader.bits |= uint64_t(byte) << reader.bit_count;
    reader.bit_count = static_cast<int16_t>(reader.bit_count + 8);
  }
  const auto code = static_cast<int16_t>(reader.bits & code_masks[table.code_size]);
  reader.bits >>= table.code_size;
  reader.bit_count = static_cast<int16_t>(reader.bit_count - table.code_size);
  return code;
}

// The length of the string of `code`, 0 when the table cannot vouch for it.
uint16_t known_length(int16_t code) {
  return table.length[code];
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
  forget_entries_used();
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

// The new entry: the old code's string and the first character of this one. A full table
// stays as it is until the next clear code.
inline void add_entry(int16_t walk, int16_t incoming) {
  if (table.next_slot < table.top_slot) {
    const uint16_t old_length = known_length(table.old_code);
    table.first_character = walk;
    table.suffix[table.next_slot] = static_cast<uint8_t>(walk);
    table.prefix[table.next_slot] = table.old_code;
    table.length[table.next_slot] = old_length == 0 ? 0 : uint16_t(old_length + 1);
    table.first[table.next_slot] = table.first[table.old_code];
    ++table.next_slot;
    table.old_code = incoming;
  }
  if (table.next_slot >= table.top_slot && table.code_size < max_code_size) {
    table.top_slot = static_cast<int16_t>(table.top_slot * 2);
    ++table.code_size;
  }
}

// A code not in the table yet (the KwKwK case, or a corrupt code beyond it) stands for the
// string of the old code followed by the first character.
int16_t decode_through_stack(int16_t incoming) {
  int16_t walk = incoming;
  if (incoming >= table.next_slot) {
    if (!push(table.first_character)) return LZW_BAD_CHAIN;
    walk = table.old_code;
  }
  while (walk >= table.first_free) {
    if (!push(table.suffix[walk])) return LZW_BAD_CHAIN;
    walk = table.prefix[walk];
  }
  if (!push(walk)) return LZW_BAD_CHAIN;
  add_entry(walk, incoming);
  return pop_into_row();
}

// The decoding loop. What every code touches is held in local variables: the bytes written
// into the row may alias any global, which would then be read again after every byte. The
// global records are brought up to date around every call that uses them: the slow ways
// and the row emitter. Returns 0 at the end code, 1 when the input ended inside the codes,
// or a failure.
int16_t decode_codes() {
  const int16_t first_free = table.first_free;
  const int16_t clear_code = table.clear_code;
  const int16_t end_code = table.end_code;
  uint8_t* const suffix = table.suffix.data();
  int16_t* const prefix = table.prefix.data();
  uint16_t* const lengths = table.length.data();
  int16_t* const firsts = table.first.data();
  const uint8_t* const block = reader.block.data();
  uint8_t* const row_bytes = row.bytes;
  const uint16_t width = row.width;

  uint64_t bits = 0;
  int16_t bit_count = 0, bytes_in_block = 0, read_position = 0, code_size = 0;
  int16_t next_slot = 0, top_slot = 0, old_code = 0, first_character = 0;
  uint16_t room = 0;
  const auto load = [&] {
    bits = reader.bits;
    bit_count = reader.bit_count;
    bytes_in_block = reader.bytes_in_block;
    read_position = reader.read_position;
    code_size = table.code_size;
    next_slot = table.next_slot;
    top_slot = table.top_slot;
    old_code = table.old_code;
    first_character = table.first_character;
    room = row.room;
  };
  const auto store = [&] {
    reader.bits = bits;
    reader.bit_count = bit_count;
    reader.bytes_in_block = bytes_in_block;
    reader.read_position = read_position;
    table.code_size = code_size;
    table.next_slot = next_slot;
    table.top_slot = top_slot;
    table.old_code = old_code;
    table.first_character = first_character;
    row.room = room;
  };

  load();
  for (;;) {
    int16_t code = 0;
    if (bit_count < code_size) {
      // As many bytes of the sub-block in hand as the accumulator takes; a new sub-block is
      // only started when a code needs it, so the file is read exactly as far as before.
      if (bytes_in_block >= 4) {
        uint32_t four;
        std::memcpy(&four, block + read_position, sizeof four);
        bits |= uint64_t(le32toh(four)) << bit_count;
        bit_count = static_cast<int16_t>(bit_count + 32);
        read_position = static_cast<int16_t>(read_position + 4);
        bytes_in_block = static_cast<int16_t>(bytes_in_block - 4);
      }
      while (bit_count <= 56 && bytes_in_block > 0) {
        --bytes_in_block;
        bits |= uint64_t(block[read_position++]) << bit_count;
        bit_count = static_cast<int16_t>(bit_count + 8);
      }
      while (bit_count < code_size) {
        store();
        const int16_t byte = take_byte();
        load();
        if (byte < 0) return 1;
        bits |= uint64_t(byte) << bit_count;
        bit_count = static_cast<int16_t>(bit_count + 8);
      }
    }
    code = static_cast<int16_t>(bits & code_masks[code_size]);
    bits >>= code_size;
    bit_count = static_cast<int16_t>(bit_count - code_size);

    if (code == clear_code) {
      store();
      code = first_code_after_clear();
      if (code == end_code) return 0;
      if (code < 0) return 1;
      const int16_t result = start_strings(code);
      load();
      if (result < 0) return result;
      continue;
    }
    if (code == end_code) {
      store();
      return 0;
    }

    const bool in_table = code < next_slot;
    const int16_t base = in_table ? code : old_code;
    uint16_t base_length = lengths[base];
    const uint32_t length = base_length + (in_table ? 0u : 1u);
    // Below the screen, or in an image without rows, a string is only counted: its rows are
    // passed on at once, up to the one where gif_row wraps back onto the screen, which the
    // stack way fills exactly. Under /de every pixel feeds the dithering's running error, so
    // there every row is decoded.
    const bool hidden = width == 0 || (gif_row >= screen_height && !(opt_dither && opt_ega));
    uint32_t rows_filled = 0;
    if (hidden && width != 0 && length >= room) {
      rows_filled = 1 + (length - room) / width;
      if (rows_filled >= 0x10000u - gif_row) base_length = 0;
    }
    if (base_length == 0 || (length > room && !hidden)) {
      store();
      const int16_t result = decode_through_stack(code);
      load();
      if (result < 0) return result;
      continue;
    }
    int16_t walk = firsts[base];
    if (hidden) {
      if (width != 0) {
        room =
            rows_filled == 0 ? uint16_t(room - length) : uint16_t(width - (length - room) % width);
        gif_row = static_cast<uint16_t>(gif_row + rows_filled);
      }
    } else {
      uint8_t* const out = row_bytes + (width - room);
      uint32_t at = length - 1;
      if (!in_table) out[at--] = static_cast<uint8_t>(first_character);
      walk = base;
      while (walk >= first_free) {
        out[at--] = suffix[walk];
        walk = prefix[walk];
      }
      out[at] = static_cast<uint8_t>(walk);
      room = static_cast<uint16_t>(room - length);
      if (room == 0) {
        room = width;
        store();
        gif_emit_row(row_bytes, width);
        load();
      }
    }
    if (next_slot < top_slot) {
      const uint16_t old_length = lengths[old_code];
      first_character = walk;
      suffix[next_slot] = static_cast<uint8_t>(walk);
      prefix[next_slot] = old_code;
      lengths[next_slot] = old_length == 0 ? 0 : uint16_t(old_length + 1);
      firsts[next_slot] = firsts[old_code];
      ++next_slot;
      old_code = code;
    }
    if (next_slot >= top_slot && code_size < max_code_size) {
      top_slot = static_cast<int16_t>(top_slot * 2);
      ++code_size;
    }
  }
}

}  // namespace

void reset_gif_lzw() {
  reader = {};
  table = {};
  stack = {};
  row = {};
}

int16_t gif_decode_image(uint16_t width) {
  const int16_t m = gif_read_byte();
  if (m < 0) return m;
  if (m < 2 || m > 9) return LZW_BAD_CODE_SIZE;
  lzw_reset(m);
  table.old_code = table.first_character = 0;

  const std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[size_t{width} + 1]);
  if (!buffer) return LZW_NO_MEMORY;
  row = {buffer.get(), width, width};
  stack.depth = 0;

  const int16_t result = decode_codes();
  if (result < 0) return result;
  // The input ended inside the codes: the pending partial row is dropped.
  if (result == 1) return 0;
  if (row.room == row.width) return 0;
  return gif_emit_row(row.bytes, static_cast<uint16_t>(row.width - row.room));
}
