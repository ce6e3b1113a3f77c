// Variable-length-code LZW as the GIF89a specification (appendix F) describes it: codes
// packed least significant bit first into data sub-blocks, widths growing from the minimum
// code size + 1 up to 12 bits, and the clear and end codes just above the roots.
//
// Speed: each sub-block is read whole, codes come out of a bit accumulator, and a string
// whose length the table knows is written straight into the row, last character first, when
// it fits there. Everything else (strings that cross the end of a row, codes beyond the
// table, chains built on them) goes the character-at-a-time way through the string stack,
// so damaged streams decode exactly as the plain decoder of the tests does. Rows the row
// emitter does not want are only counted: their strings are not written, only the table
// and the row count move on.
#include "formats/gif_lzw.h"

#include <endian.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "formats/gif_bytes.h"
#include "shared/files.h"

namespace {

constexpr int16_t max_code_size = 12;
constexpr int16_t table_size = 1 << max_code_size;

constexpr std::array<uint16_t, max_code_size + 1> code_masks = {
    0x000, 0x001, 0x003, 0x007, 0x00F, 0x01F, 0x03F, 0x07F, 0x0FF, 0x1FF, 0x3FF, 0x7FF, 0xFFF};

// What lasts for the run. A sub-block's first byte is read again after a zero size byte (see
// take_byte), even in the next image, and the table's slots above the next free one keep
// what earlier images left there, which chains of a damaged stream may reach.
struct Tables {
  std::array<uint8_t, 256> block = {};
  std::array<uint8_t, table_size> suffix = {};
  std::array<int16_t, table_size> prefix = {};
  // The length of each code's string: 1 for the roots, 0 for the slots above next_slot and
  // for entries whose chain is not sound (built on a code that was beyond the table).
  std::array<uint16_t, table_size> length = {};
  // The first character of each code's string; only read for codes of a known length.
  std::array<int16_t, table_size> first = {};
  // Characters of one string, last first.
  std::array<uint8_t, table_size> stack = {};
};
Tables tables;

// One image's decoding: every value a code touches. It lives on the stack of
// gif_decode_image, and the slow ways take it by reference.
struct Decoder {
  // The code reader.
  uint64_t bits = 0;  // bits not used yet, the next one lowest
  int16_t bit_count = 0;
  int16_t bytes_in_block = 0;  // zero or less: the next byte starts a new sub-block
  int16_t read_position = 0;
  // The code table.
  int16_t minimum_code_size = 0;
  int16_t code_size = 0;
  int16_t clear_code = 0;
  int16_t end_code = 0;
  int16_t first_free = 0;
  int16_t next_slot = 0;
  int16_t top_slot = 0;
  int16_t old_code = 0;
  int16_t first_character = 0;
  int16_t stack_depth = 0;
  // The row.
  uint8_t* row = nullptr;
  uint16_t width = 0;
  uint16_t room = 0;           // as wide as the width, which may exceed a signed 16-bit count
  uint32_t unwanted_rows = 0;  // what the row emitter said after the last row
};

// The next data byte, or the byte reader's negative value. A size byte of 0 is taken as a
// sub-block like any other: the byte handed out is then the stale first byte of the buffer,
// and the count drops below zero so that the next byte starts a new sub-block. Every call
// that starts a sub-block consumes at least its size byte, so a stream of zero sizes still
// reaches the end of the file.
int16_t take_byte(Decoder& d) {
  if (d.bytes_in_block <= 0) {
    d.read_position = 0;
    const int16_t size = gif_read_byte();
    if (size < 0) return size;
    // The bytes before the end of the file are kept, as one read at a time would keep them.
    const size_t got = std::fread(tables.block.data(), 1, size_t(size), input_file);
    if (got < size_t(size)) return -1;
    d.bytes_in_block = size;
  }
  --d.bytes_in_block;
  return tables.block[d.read_position++];
}

// The next code, or the byte reader's negative value. As many bytes of the sub-block in hand
// as the accumulator takes; a new sub-block is only started when a code needs it, so the
// file is read exactly as far as one byte at a time would read it.
inline int16_t next_code(Decoder& d) {
  if (d.bit_count < d.code_size) {
    if (d.bytes_in_block >= 4) {
      uint32_t four;
      std::memcpy(&four, tables.block.data() + d.read_position, sizeof four);
      d.bits |= uint64_t(le32toh(four)) << d.bit_count;
      d.bit_count = static_cast<int16_t>(d.bit_count + 32);
      d.read_position = static_cast<int16_t>(d.read_position + 4);
      d.bytes_in_block = static_cast<int16_t>(d.bytes_in_block - 4);
    }
    while (d.bit_count <= 56 && d.bytes_in_block > 0) {
      --d.bytes_in_block;
      d.bits |= uint64_t(tables.block[d.read_position++]) << d.bit_count;
      d.bit_count = static_cast<int16_t>(d.bit_count + 8);
    }
    while (d.bit_count < d.code_size) {
      const int16_t byte = take_byte(d);
      if (byte < 0) return byte;
      d.bits |= uint64_t(byte) << d.bit_count;
      d.bit_count = static_cast<int16_t>(d.bit_count + 8);
    }
  }
  const auto code = static_cast<int16_t>(d.bits & code_masks[d.code_size]);
  d.bits >>= d.code_size;
  d.bit_count = static_cast<int16_t>(d.bit_count - d.code_size);
  return code;
}

// --- The table ---------------------------------------------------------------------------

// The table holds the roots alone again: no string above them is known. After a clear code
// only the slots used since the last one need forgetting.
void forget_entries(const Decoder& d) {
  std::fill(tables.length.begin(), tables.length.begin() + d.first_free, 1);
  std::fill(tables.length.begin() + d.first_free, tables.length.end(), 0);
}
void forget_entries_used(const Decoder& d) {
  std::fill(tables.length.begin() + d.first_free, tables.length.begin() + d.next_slot, 0);
}

void lzw_reset(Decoder& d, int16_t m) {
  d.minimum_code_size = m;
  d.code_size = static_cast<int16_t>(m + 1);
  d.top_slot = static_cast<int16_t>(1 << (m + 1));
  d.clear_code = static_cast<int16_t>(1 << m);
  d.end_code = static_cast<int16_t>(d.clear_code + 1);
  d.first_free = static_cast<int16_t>(d.clear_code + 2);
  d.next_slot = d.first_free;
  forget_entries(d);
  for (int16_t code = 0; code < d.first_free; ++code) tables.first[code] = code;
  d.bits = 0;
  d.bit_count = 0;
  d.bytes_in_block = 0;
}

// The new entry: the old code's string and the first character `walk` of the incoming
// code's. A full table stays as it is until the next clear code.
inline void add_entry(Decoder& d, int16_t walk, int16_t incoming) {
  if (d.next_slot < d.top_slot) {
    const uint16_t old_length = tables.length[d.old_code];
    d.first_character = walk;
    tables.suffix[d.next_slot] = static_cast<uint8_t>(walk);
    tables.prefix[d.next_slot] = d.old_code;
    tables.length[d.next_slot] = old_length == 0 ? 0 : uint16_t(old_length + 1);
    tables.first[d.next_slot] = tables.first[d.old_code];
    ++d.next_slot;
    d.old_code = incoming;
  }
  if (d.next_slot >= d.top_slot && d.code_size < max_code_size) {
    d.top_slot = static_cast<int16_t>(d.top_slot * 2);
    ++d.code_size;
  }
}

// --- The row -----------------------------------------------------------------------------

// Hands the full row to the emitter and asks it about the rows that follow.
int16_t emit_row(Decoder& d) {
  const int16_t result = gif_emit_row(d.row, d.width);
  d.room = d.width;
  d.unwanted_rows = gif_unwanted_rows();
  return result;
}

int16_t put_into_row(Decoder& d, uint8_t byte) {
  // A zero-width image has no rows: its pixels go nowhere.
  if (d.width == 0) return 0;
  d.row[d.width - d.room] = byte;
  if (--d.room == 0) return emit_row(d);
  return 0;
}

// --- The slow ways -----------------------------------------------------------------------

// Every push is checked: a valid stream's longest string (4091 characters at a minimum code
// size of 2) fits, while corrupt prefixes may form a loop that only this bound ends.
bool push(Decoder& d, int16_t character) {
  if (d.stack_depth >= table_size) return false;
  tables.stack[d.stack_depth++] = static_cast<uint8_t>(character);
  return true;
}

int16_t pop_into_row(Decoder& d) {
  while (d.stack_depth > 0) {
    const int16_t result = put_into_row(d, tables.stack[--d.stack_depth]);
    if (result < 0) return result;
  }
  return 0;
}

// A code not in the table yet (the KwKwK case, or a corrupt code beyond it) stands for the
// string of the old code followed by the first character.
int16_t decode_through_stack(Decoder& d, int16_t incoming) {
  int16_t walk = incoming;
  if (incoming >= d.next_slot) {
    if (!push(d, d.first_character)) return LZW_BAD_CHAIN;
    walk = d.old_code;
  }
  while (walk >= d.first_free) {
    if (!push(d, tables.suffix[walk])) return LZW_BAD_CHAIN;
    walk = tables.prefix[walk];
  }
  if (!push(d, walk)) return LZW_BAD_CHAIN;
  add_entry(d, walk, incoming);
  return pop_into_row(d);
}

// After a clear code: the initial table again, and the first code that is not a clear code.
int16_t first_code_after_clear(Decoder& d) {
  forget_entries_used(d);
  d.code_size = static_cast<int16_t>(d.minimum_code_size + 1);
  d.next_slot = d.first_free;
  d.top_slot = static_cast<int16_t>(1 << d.code_size);
  int16_t code = next_code(d);
  while (code == d.clear_code) code = next_code(d);
  return code;
}

// The first code after a clear starts the strings and adds no entry; one outside the table
// counts as 0.
int16_t start_strings(Decoder& d, int16_t code) {
  if (code >= d.next_slot) code = 0;
  d.old_code = d.first_character = code;
  return put_into_row(d, static_cast<uint8_t>(code));
}

// --- The quick ways ----------------------------------------------------------------------

// A string of known length that fits the room left in the row, written last character
// first. Returns its first character.
int16_t write_string(Decoder& d, int16_t code, uint32_t length) {
  uint8_t* const out = d.row + (d.width - d.room);
  const uint8_t* const suffix = tables.suffix.data();
  const int16_t* const prefix = tables.prefix.data();
  const int16_t first_free = d.first_free;
  uint32_t at = length - 1;
  int16_t walk = code;
  if (code >= d.next_slot) {
    out[at--] = static_cast<uint8_t>(d.first_character);
    walk = d.old_code;
  }
  while (walk >= first_free) {
    out[at--] = suffix[walk];
    walk = prefix[walk];
  }
  out[at] = static_cast<uint8_t>(walk);
  d.room = static_cast<uint16_t>(d.room - length);
  return walk;
}

// A string in rows nobody sees: the rows it fills are passed on uncounted by the emitter.
void count_string(Decoder& d, uint32_t length, uint32_t rows_filled) {
  if (d.width == 0) return;
  if (rows_filled == 0) {
    d.room = uint16_t(d.room - length);
    return;
  }
  d.room = uint16_t(d.width - (length - d.room) % d.width);
  gif_skip_rows(rows_filled);
  d.unwanted_rows = gif_unwanted_rows();
}

// One data code. Strings of known length go the quick ways: written into the row when they
// fit, only counted in rows the emitter does not want (up to the one where it wants rows
// again, which the stack way fills exactly). Everything else goes through the stack.
int16_t decode_data_code(Decoder& d, int16_t code) {
  const bool in_table = code < d.next_slot;
  const int16_t base = in_table ? code : d.old_code;
  const uint16_t base_length = tables.length[base];
  const uint32_t length = base_length + (in_table ? 0u : 1u);
  const bool hidden = d.width == 0 || d.unwanted_rows > 0;
  uint32_t rows_filled = 0;
  if (hidden && d.width != 0 && length >= d.room) {
    rows_filled = 1 + (length - d.room) / d.width;
  }
  if (base_length == 0 || (length > d.room && !hidden) ||
      (rows_filled > 0 && rows_filled >= d.unwanted_rows)) {
    return decode_through_stack(d, code);
  }
  if (hidden) {
    count_string(d, length, rows_filled);
    add_entry(d, tables.first[base], code);
    return 0;
  }
  add_entry(d, write_string(d, code, length), code);
  return d.room == 0 ? emit_row(d) : 0;
}

// The decoding loop. Returns 0 at the end code, 1 when the input ended inside the codes, or
// a failure.
int16_t decode_codes(Decoder& d) {
  for (;;) {
    int16_t code = next_code(d);
    if (code < 0) return 1;
    if (code == d.end_code) return 0;
    int16_t result = 0;
    if (code == d.clear_code) {
      code = first_code_after_clear(d);
      if (code == d.end_code) return 0;
      if (code < 0) return 1;
      result = start_strings(d, code);
    } else {
      result = decode_data_code(d, code);
    }
    if (result < 0) return result;
  }
}

}  // namespace

void reset_gif_lzw() {
  tables = {};
}

int16_t gif_decode_image(uint16_t width) {
  const int16_t m = gif_read_byte();
  if (m < 0) return m;
  if (m < 2 || m > 9) return LZW_BAD_CODE_SIZE;
  Decoder d;
  lzw_reset(d, m);

  const std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[size_t{width} + 1]);
  if (!buffer) return LZW_NO_MEMORY;
  d.row = buffer.get();
  d.width = d.room = width;
  d.unwanted_rows = gif_unwanted_rows();

  const int16_t result = decode_codes(d);
  if (result < 0) return result;
  // The input ended inside the codes: the pending partial row is dropped.
  if (result == 1) return 0;
  if (d.room == d.width) return 0;
  return gif_emit_row(d.row, static_cast<uint16_t>(d.width - d.room));
}
