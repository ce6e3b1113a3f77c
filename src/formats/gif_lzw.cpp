// Variable-length-code LZW as the GIF89a specification (appendix F) describes it: codes
// packed least significant bit first into data sub-blocks, widths growing from the minimum
// code size + 1 up to 12 bits, and the clear and end codes just above the roots.
//
// Speed: each sub-block is read whole and codes come out of a 64-bit accumulator topped up
// eight bytes at a time. Besides the one-character chain (prefix and suffix) that the
// format defines, every entry keeps the last one to 32 characters of its string in a
// 32-byte chunk, and the code of the string before that chunk, whose own chunk is full:
// a string is written chunk by chunk, 32 characters a step, last chunk first (most strings
// of a picture fit one chunk, so that the step is seldom repeated). Strings go
// into an output buffer of several rows, so no string ever needs splitting at a row's end,
// and full rows are handed on from there. Everything the chunks cannot vouch for (codes
// beyond the next slot, chains built on them) goes the character-at-a-time way through the
// string stack, so damaged streams decode exactly as the plain decoder of the tests does.
// Rows the row emitter does not want are only counted: their strings are not written, only
// the table and the row count move on.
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
constexpr size_t chunk_bytes = 32;
// The longest string: a chain through every slot of the table.
constexpr size_t longest_string = table_size;

constexpr std::array<uint16_t, max_code_size + 1> code_masks = {
    0x000, 0x001, 0x003, 0x007, 0x00F, 0x01F, 0x03F, 0x07F, 0x0FF, 0x1FF, 0x3FF, 0x7FF, 0xFFF};

using Chunk = std::array<uint8_t, chunk_bytes>;

// What lasts for the run. A sub-block's first byte is read again after a zero size byte (see
// take_byte), even in the next image, and the table's slots above the next free one keep
// what earlier images left there, which chains of a damaged stream may reach.
struct Tables {
  std::array<uint8_t, 256> block = {};
  std::array<uint8_t, table_size> suffix = {};
  std::array<int16_t, table_size> prefix = {};
  // The length of each code's string: 1 for the roots, 0 for the slots above next_slot and
  // for entries whose chain is not sound (built on a code that was beyond the table). Only
  // strings of a known length have sound chunks.
  std::array<uint16_t, table_size> length = {};
  // The last (length - 1) % 32 + 1 characters of each string, and the code of the string
  // before them.
  std::array<Chunk, table_size> chunk = {};
  std::array<int16_t, table_size> chunk_prefix = {};
  // Characters of one string, last first.
  std::array<uint8_t, table_size> stack = {};
};
Tables tables;
// Set once an image has used the tables: a run that decodes nothing leaves their pages
// untouched, which a process's first run would otherwise pay for.
bool tables_used = false;

// The output buffer, kept from image to image and grown when an image needs more: one
// allocation per image would cost its pages again for every frame of an animation.
struct OutputBuffer {
  std::unique_ptr<uint8_t[]> bytes;
  size_t capacity = 0;
};
OutputBuffer output_buffer;

// Room for several rows, so that full rows are handed on from where they stand, and for the
// longest string and a chunk's overshoot behind the row being filled. nullptr when it
// cannot be had.
uint8_t* output_for(uint16_t width, size_t& capacity) {
  capacity = size_t{width} + std::max<size_t>(width, 16384) + longest_string + chunk_bytes;
  if (output_buffer.capacity < capacity) {
    output_buffer = {};
    output_buffer.bytes.reset(new (std::nothrow) uint8_t[capacity]());
    if (!output_buffer.bytes) return nullptr;
    output_buffer.capacity = capacity;
  }
  return output_buffer.bytes.get();
}

// One image's decoding: every value a code touches. It lives on the stack of
// gif_decode_image, and every step takes it by reference. Codes and counts that the format
// keeps within 16 bits are held in 32, which the processor handles best.
struct Decoder {
  // The code reader: the sub-block in hand runs from `in` to `in_end`, which `in` passes
  // after a zero size byte (see take_byte).
  uint64_t bits = 0;  // bits not used yet, the next one lowest
  uint32_t bit_count = 0;
  const uint8_t* in = nullptr;
  const uint8_t* in_end = nullptr;
  // The code table.
  uint32_t minimum_code_size = 0;
  uint32_t code_size = 0;
  uint32_t clear_code = 0;
  uint32_t end_code = 0;
  uint32_t first_free = 0;
  uint32_t next_slot = 0;
  uint32_t top_slot = 0;
  uint32_t old_code = 0;
  uint8_t first_character = 0;
  uint32_t stack_depth = 0;
  // The rows: the row being filled runs from `row_begin` to `row_end`, its characters so far
  // up to `write`; in rows nobody wants only `write` moves, nothing is written. Behind
  // `limit` the longest string might not fit.
  uint8_t* out = nullptr;
  uint8_t* room_limit = nullptr;
  uint8_t* limit = nullptr;  // room_limit, or null in rows nobody wants
  uint8_t* row_begin = nullptr;
  uint8_t* row_end = nullptr;
  uint8_t* write = nullptr;
  uint16_t width = 0;
  // The rows from the row being filled on that the row emitter does not want, as it said
  // after the last row; every row of an image without width.
  uint32_t unwanted_rows = 0;
};

// --- The code reader -----------------------------------------------------------------------

// The next data byte, or the byte reader's negative value. A size byte of 0 is taken as a
// sub-block like any other: the byte handed out is then the stale first byte of the buffer,
// and `in` passes `in_end`, so that the next byte starts a new sub-block. Every call that
// starts a sub-block consumes at least its size byte, so a stream of zero sizes still
// reaches the end of the file.
int16_t take_byte(Decoder& d) {
  if (d.in >= d.in_end) {
    const int16_t size = gif_read_byte();
    if (size < 0) return size;
    // The bytes before the end of the file are kept, as one read at a time would keep them.
    const size_t got = std::fread(tables.block.data(), 1, size_t(size), input_file);
    if (got < size_t(size)) return -1;
    d.in = tables.block.data();
    d.in_end = d.in + size;
  }
  return *d.in++;
}

// Near the end of a sub-block: the bytes left in it one at a time, then, only when a code
// needs more bits, the next sub-blocks, so the file is read exactly as far as one byte at a
// time would read it. Returns the byte reader's negative value at the end of the file.
inline int16_t refill_slowly(Decoder& d) {
  while (d.bit_count <= 56 && d.in < d.in_end) {
    d.bits |= uint64_t(*d.in++) << d.bit_count;
    d.bit_count += 8;
  }
  while (d.bit_count < d.code_size) {
    const int16_t byte = take_byte(d);
    if (byte < 0) return byte;
    d.bits |= uint64_t(byte) << d.bit_count;
    d.bit_count += 8;
  }
  return 0;
}

// The next code, or the byte reader's negative value when the file ends. While the sub-block
// holds eight more bytes, the accumulator takes as many whole bytes of them as it has room
// for before every code, whether the code needs them or not: no guess, no wrong branch.
inline int32_t next_code(Decoder& d) {
  if (d.in_end - d.in >= 8) [[likely]] {
    uint64_t eight;
    std::memcpy(&eight, d.in, sizeof eight);
    d.bits |= le64toh(eight) << d.bit_count;
    const uint32_t taken = (63 - d.bit_count) >> 3;
    d.in += taken;
    d.bit_count += 8 * taken;
  } else if (d.bit_count < d.code_size) {
    const int16_t result = refill_slowly(d);
    if (result < 0) return result;
  }
  const auto code = uint32_t(d.bits) & code_masks[d.code_size];
  d.bits >>= d.code_size;
  d.bit_count -= d.code_size;
  return int32_t(code);
}

// --- The table ---------------------------------------------------------------------------

void set_code_size(Decoder& d, uint32_t size) {
  d.code_size = size;
  d.top_slot = 1u << size;
}

// The table holds the roots alone again: no string above them is known. After a clear code
// only the slots used since the last one need forgetting.
void forget_entries(const Decoder& d) {
  std::fill(tables.length.begin(), tables.length.begin() + d.first_free, 1);
  std::fill(tables.length.begin() + d.first_free, tables.length.end(), 0);
}
void forget_entries_used(const Decoder& d) {
  std::fill(tables.length.begin() + d.first_free, tables.length.begin() + d.next_slot, 0);
}

void lzw_reset(Decoder& d, uint32_t m) {
  d.minimum_code_size = m;
  set_code_size(d, m + 1);
  d.clear_code = 1u << m;
  d.end_code = d.clear_code + 1;
  d.first_free = d.clear_code + 2;
  d.next_slot = d.first_free;
  forget_entries(d);
  for (uint32_t code = 0; code < d.first_free; ++code) tables.chunk[code][0] = uint8_t(code);
  d.bits = 0;
  d.bit_count = 0;
  d.in = d.in_end = tables.block.data();
}

// The new entry: the old code's string and `character`, the first of the incoming code's
// string. A full table stays as it is until the next clear code.
inline void add_entry(Decoder& d, uint8_t character, uint32_t incoming) {
  const uint32_t slot = d.next_slot;
  if (slot < d.top_slot) [[likely]] {
    const uint32_t old = d.old_code;
    const uint32_t old_length = tables.length[old];
    d.first_character = character;
    tables.suffix[slot] = character;
    tables.prefix[slot] = int16_t(old);
    // 0 stays 0: a chain built on an unsound one is unsound too.
    tables.length[slot] = uint16_t(old_length + (old_length != 0));
    // The character goes at the end of the old string's last chunk, or starts a chunk of its
    // own behind the old string's full one.
    const uint32_t at = old_length % chunk_bytes;
    const int16_t before = tables.chunk_prefix[old];
    tables.chunk[slot] = tables.chunk[old];
    tables.chunk_prefix[slot] = at != 0 ? before : int16_t(old);
    tables.chunk[slot][at] = character;
    d.next_slot = slot + 1;
    d.old_code = incoming;
    // Only the entry that fills the slots of this width can bring the next width.
    if (slot + 1 == d.top_slot && d.code_size < uint32_t{max_code_size}) [[unlikely]] {
      set_code_size(d, d.code_size + 1);
    }
  }
}

// The first character of the string of `code`, whose length the table knows.
uint8_t first_of(uint32_t code) {
  while (tables.length[code] > chunk_bytes) code = uint32_t(tables.chunk_prefix[code]);
  return tables.chunk[code][0];
}

// --- The rows ----------------------------------------------------------------------------

// What the emitter says of the rows from the row being filled on, and so whether a string
// may be written at once: `limit` is null in rows nobody wants.
inline void ask_about_rows(Decoder& d) {
  d.unwanted_rows = gif_unwanted_rows();
  d.limit = d.unwanted_rows == 0 ? d.room_limit : nullptr;
}

// Room for the longest string and a chunk's overshoot behind `write`: what is left of the
// row being filled moves to the front when the buffer's end is near.
inline void ensure_room(Decoder& d) {
  if (d.write <= d.room_limit) return;
  const size_t kept = size_t(d.write - d.row_begin);
  std::memmove(d.out, d.row_begin, kept);
  d.row_begin = d.out;
  d.row_end = d.out + d.width;
  d.write = d.out + kept;
}

// Hands on every full row.
int16_t emit_full_rows(Decoder& d) {
  while (d.write >= d.row_end) {
    const int16_t result = gif_emit_row(d.row_begin, d.width);
    if (result < 0) return result;
    d.row_begin = d.row_end;
    d.row_end += d.width;
    ask_about_rows(d);
  }
  return 0;
}

// The characters of a string now stand from `write` on, `length` of them.
inline int16_t take_string(Decoder& d, uint32_t length) {
  d.write += length;
  return d.write >= d.row_end ? emit_full_rows(d) : 0;
}

// A string in rows nobody wants: when it leaves the row being filled within them, it is only
// counted and the rows it fills are passed over. Returns false when it has to be written.
bool count_unseen(Decoder& d, uint32_t length) {
  if (d.width == 0) return true;
  const size_t end = size_t(d.write - d.row_begin) + length;
  const size_t rows = end / d.width;
  if (rows >= d.unwanted_rows) return false;
  d.write += length;
  if (rows != 0) {
    gif_skip_rows(uint32_t(rows));
    d.write -= rows * d.width;
    ask_about_rows(d);
  }
  return true;
}

// --- The slow way ------------------------------------------------------------------------

// Every push is checked: a valid stream's longest string (4091 characters at a minimum code
// size of 2) fits, while corrupt prefixes may form a loop that only this bound ends.
inline bool push(Decoder& d, uint8_t character) {
  if (d.stack_depth >= uint32_t{table_size}) return false;
  tables.stack[d.stack_depth++] = character;
  return true;
}

// A code the chunks cannot vouch for (beyond the next slot, or built on such a code)
// stands for the string its one-character chain gives when walked now, as the format
// defines it; a code beyond the table for the string of the old code followed by the
// first character. The string is written from the stack.
int16_t decode_through_stack(Decoder& d, uint32_t incoming) {
  uint32_t walk = incoming;
  if (incoming >= d.next_slot) {
    if (!push(d, d.first_character)) return LZW_BAD_CHAIN;
    walk = d.old_code;
  }
  while (walk >= d.first_free) {
    if (!push(d, tables.suffix[walk])) return LZW_BAD_CHAIN;
    walk = uint32_t(tables.prefix[walk]);
  }
  if (!push(d, uint8_t(walk))) return LZW_BAD_CHAIN;
  add_entry(d, uint8_t(walk), incoming);
  const uint32_t length = d.stack_depth;
  // A zero-width image has no rows: its pixels go nowhere.
  if (d.width == 0) {
    d.stack_depth = 0;
    return 0;
  }
  ensure_room(d);
  for (uint32_t k = 0; k < length; ++k) d.write[k] = tables.stack[--d.stack_depth];
  return take_string(d, length);
}

// --- The quick way -----------------------------------------------------------------------

// Writes the string of `code`, `length` characters the table knows, from `at` on, chunk by
// chunk, the last first; a chunk's store may reach up to 31 bytes past the string,
// which what follows overwrites. Returns the string's first character.
inline uint8_t write_chunks(uint8_t* at, uint32_t code, uint32_t length) {
  const Chunk* const chunks = tables.chunk.data();
  const int16_t* const before = tables.chunk_prefix.data();
  uint8_t* position = at + ((length - 1) & ~uint32_t{chunk_bytes - 1});
  std::memcpy(position, chunks[code].data(), chunk_bytes);
  while (position != at) {
    position -= chunk_bytes;
    code = uint32_t(before[code]);
    std::memcpy(position, chunks[code].data(), chunk_bytes);
  }
  return chunks[code][0];
}

// One data code up to the next slot whose string the table knows: a code in the table, or
// the next slot's code, the old string followed by its own first character (`next` 1). The
// character behind the string is written in both cases; only the next slot's string keeps
// it, what follows overwrites it otherwise.
inline int16_t decode_known(Decoder& d, uint32_t code, uint32_t base, uint32_t length,
                            uint32_t next) {
  // Past the limit: near the buffer's end, or in rows nobody wants.
  if (d.write > d.limit) [[unlikely]] {
    if (d.unwanted_rows != 0 && count_unseen(d, length + next)) {
      add_entry(d, first_of(base), code);
      return 0;
    }
    ensure_room(d);
  }
  uint8_t* const at = d.write;
  const uint8_t first = write_chunks(at, base, length);
  at[length] = first;
  add_entry(d, first, code);
  return take_string(d, length + next);
}

// After a clear code: the initial table again, and the first code that is not a clear code.
int32_t first_code_after_clear(Decoder& d) {
  forget_entries_used(d);
  set_code_size(d, d.minimum_code_size + 1);
  d.next_slot = d.first_free;
  int32_t code = next_code(d);
  while (code == int32_t(d.clear_code)) code = next_code(d);
  return code;
}

// The first code after a clear starts the strings and adds no entry; one outside the table
// counts as 0.
int16_t start_strings(Decoder& d, uint32_t code) {
  if (code >= d.next_slot) code = 0;
  d.old_code = code;
  d.first_character = uint8_t(code);
  if (d.unwanted_rows != 0 && count_unseen(d, 1)) return 0;
  ensure_room(d);
  *d.write = uint8_t(code);
  return take_string(d, 1);
}

// A clear code and what follows it: 0 at the end code, 1 at the end of the file, else the
// first string's result.
int16_t after_clear(Decoder& d) {
  const int32_t code = first_code_after_clear(d);
  if (code == int32_t(d.end_code)) return 0;
  if (code < 0) return 1;
  const int16_t result = start_strings(d, uint32_t(code));
  return result < 0 ? result : 2;
}

// The decoding loop. Returns 0 at the end code, 1 when the input ended inside the codes, or
// a failure.
int16_t decode_codes(Decoder& d) {
  for (;;) {
    const int32_t read = next_code(d);
    if (read < 0) return 1;
    const auto code = uint32_t(read);
    int16_t result = 0;
    if (code - d.clear_code <= 1) [[unlikely]] {
      if (code == d.end_code) return 0;
      result = after_clear(d);
      if (result <= 1) return result;
      continue;
    }
    // Beyond the next slot, or on a chain built on such a code, the chunks know nothing.
    const uint32_t next = code >= d.next_slot ? 1 : 0;
    // The old code for the next slot's code, chosen without a branch: which one comes is
    // the stream's to say, and no guess would be right often.
    const uint32_t base = code ^ ((code ^ d.old_code) & (0u - next));
    const uint32_t length = tables.length[base];
    if (length == 0 || code > d.next_slot) [[unlikely]] {
      result = decode_through_stack(d, code);
    } else {
      result = decode_known(d, code, base, length, next);
    }
    if (result < 0) return result;
  }
}

}  // namespace

void reset_gif_lzw() {
  if (tables_used) tables = {};
  tables_used = false;
  output_buffer = {};
}

int16_t gif_decode_image(uint16_t width) {
  const int16_t m = gif_read_byte();
  if (m < 0) return m;
  if (m < 2 || m > 9) return LZW_BAD_CODE_SIZE;
  Decoder d;
  tables_used = true;
  lzw_reset(d, uint32_t(m));
  size_t capacity = 0;
  d.out = output_for(width, capacity);
  if (d.out == nullptr) return LZW_NO_MEMORY;
  d.room_limit = d.out + capacity - longest_string - chunk_bytes;
  d.width = width;
  d.row_begin = d.write = d.out;
  d.row_end = d.out + width;
  ask_about_rows(d);
  if (width == 0) {
    d.unwanted_rows = UINT32_MAX;
    d.limit = nullptr;
  }

  const int16_t result = decode_codes(d);
  if (result < 0) return result;
  // The input ended inside the codes: the pending partial row is dropped.
  if (result == 1 || d.write == d.row_begin) return 0;
  return gif_emit_row(d.row_begin, static_cast<uint16_t>(d.write - d.row_begin));
}
