#include "platform/present/png_encode.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// --- Checksums ------------------------------------------------------------------------------

// The CRC of a byte followed by k zero bytes in table k, so that sixteen bytes go at a time
// with only one step that waits for the one before.
using CrcTables = std::array<std::array<uint32_t, 256>, 16>;

constexpr CrcTables make_crc_tables() {
  CrcTables tables{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    tables[0][n] = c;
  }
  for (uint32_t n = 0; n < 256; ++n) {
    for (size_t k = 1; k < tables.size(); ++k) {
      tables[k][n] = (tables[k - 1][n] >> 8) ^ tables[0][tables[k - 1][n] & 0xFF];
    }
  }
  return tables;
}

constexpr CrcTables crc_tables = make_crc_tables();

// The four bytes of `word` through tables `first` down to `first - 3`, paired so that the
// lookups need not wait for each other.
uint32_t word_crc(uint32_t word, size_t first) {
  const CrcTables& t = crc_tables;
  return (t[first][word & 0xFF] ^ t[first - 1][(word >> 8) & 0xFF]) ^
         (t[first - 2][(word >> 16) & 0xFF] ^ t[first - 3][word >> 24]);
}

// Little-endian words at any address; one load or store on a little-endian machine.
template <typename Word>
Word load_le(const uint8_t* p) {
  Word word = 0;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&word, p, sizeof word);
  } else {
    for (size_t k = 0; k < sizeof word; ++k) word |= Word{p[k]} << (8 * k);
  }
  return word;
}

void store_le64(uint8_t* p, uint64_t word) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(p, &word, sizeof word);
  } else {
    for (size_t k = 0; k < sizeof word; ++k) p[k] = uint8_t(word >> (8 * k));
  }
}

uint32_t load_le32(const uint8_t* p) {
  return load_le<uint32_t>(p);
}
uint64_t load_le64(const uint8_t* p) {
  return load_le<uint64_t>(p);
}

constexpr uint64_t low_bits = 0x7F7F7F7F7F7F7F7Full, high_bits = 0x8080808080808080ull;
constexpr uint64_t even_bytes = 0x00FF00FF00FF00FFull, ones = 0x0101010101010101ull;

// zlib's check of the uncompressed data (RFC 1950): the sum of the bytes and the sum of
// those sums, modulo 65521. Kept in 64 bits and reduced once a row, which rows of at most
// 2^22 bytes allow.
struct Adler32 {
  uint64_t a = 1, b = 0;
};

constexpr uint32_t adler_base = 65521;
constexpr size_t largest_row = size_t{1} << 22;

void adler32_reduce(Adler32& sums) {
  sums.a %= adler_base;
  sums.b %= adler_base;
}

void adler32_byte(Adler32& sums, uint8_t byte) {
  sums.a += byte;
  sums.b += sums.a;
}

// `count` more bytes of the same value, at once.
void adler32_run(Adler32& sums, uint8_t byte, uint64_t count) {
  sums.b += count * sums.a + byte * (count * (count + 1) / 2);
  sums.a += count * byte;
}

// The sum of the eight bytes of a word, and their sum weighted 8 for the first down to 1 for
// the last, from its even and odd bytes in 16-bit lanes: each a multiplication whose top
// 16 bits add up the lanes.
uint64_t byte_sum(uint64_t even, uint64_t odd) {
  return (even + odd) * 0x0001000100010001ull >> 48;
}
uint64_t weighted_byte_sum(uint64_t even, uint64_t odd) {
  return (even * 0x0008000600040002ull + odd * 0x0007000500030001ull) >> 48;
}

void adler32_bytes(Adler32& sums, const uint8_t* bytes, size_t count) {
  size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const uint64_t word = load_le64(bytes + i);
    const uint64_t even = word & even_bytes, odd = (word >> 8) & even_bytes;
    sums.b += 8 * sums.a + weighted_byte_sum(even, odd);
    sums.a += byte_sum(even, odd);
  }
  for (; i < count; ++i) adler32_byte(sums, bytes[i]);
}

// The PNG filter types that the rows use.
constexpr uint8_t filter_none = 0, filter_sub = 1, filter_up = 2;

// --- Deflate (RFC 1951) ---------------------------------------------------------------------

// A code as it goes into the stream: its bits with the first in the lowest bit.
struct Code {
  uint32_t bits = 0;
  uint32_t length = 0;
};

constexpr uint32_t reversed(uint32_t code, uint32_t length) {
  uint32_t out = 0;
  for (uint32_t k = 0; k < length; ++k, code >>= 1) out = out << 1 | (code & 1);
  return out;
}

// The fixed Huffman code of a literal/length symbol (RFC 1951, 3.2.6).
constexpr Code fixed_code(uint32_t symbol) {
  if (symbol < 144) return {reversed(0x30 + symbol, 8), 8};
  if (symbol < 256) return {reversed(0x190 + symbol - 144, 9), 9};
  if (symbol < 280) return {reversed(symbol - 256, 7), 7};
  return {reversed(0xC0 + symbol - 280, 8), 8};
}

constexpr std::array<Code, 256> make_literal_codes() {
  std::array<Code, 256> codes{};
  for (uint32_t b = 0; b < 256; ++b) codes[b] = fixed_code(b);
  return codes;
}

// A copy of the byte before, 3 to 258 bytes long: the length's symbol, its extra bits and
// distance code 0 (distance 1, five zero bits).
constexpr std::array<Code, 259> make_run_codes() {
  constexpr uint32_t base[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
  constexpr uint32_t extra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                  2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
  std::array<Code, 259> codes{};
  for (uint32_t length = 3; length <= 258; ++length) {
    uint32_t i = 28;
    while (base[i] > length) --i;
    const Code symbol = fixed_code(257 + i);
    codes[length] = {symbol.bits | (length - base[i]) << symbol.length,
                     symbol.length + extra[i] + 5};
  }
  return codes;
}

constexpr std::array<Code, 256> literal_codes = make_literal_codes();
constexpr std::array<Code, 259> run_codes = make_run_codes();
constexpr uint32_t longest_run = 258;
constexpr size_t largest_stored_block = 65535;

// The deflate stream as it is written into the PNG's bytes.
struct Deflater {
  std::vector<uint8_t>* out = nullptr;
  size_t at = 0;       // the next byte to write
  uint64_t bits = 0;   // bits not yet written, the first in the lowest bit
  uint32_t count = 0;  // how many
  bool in_fixed_block = false;
  Adler32 check;  // of the bytes deflated so far
  // Rows still to be stored without trying the codes, which came out longer on a row
  // before: a photograph's rows would only be coded to be thrown away.
  int rows_to_store = 0;
};

// How many rows are stored before the codes are tried again.
constexpr int rows_stored_untried = 15;

// Room for `bytes` more. The output's capacity is set for the largest stream at the start,
// so that this only makes room where bytes are about to be written: no copies, and no page
// touched that the PNG does not reach.
void make_room(Deflater& d, size_t bytes) {
  std::vector<uint8_t>& out = *d.out;
  if (out.size() - d.at < bytes) out.resize(d.at + bytes);
}

// The most bytes a row of `size` can take: 9 bits a byte coded, or stored with 5 bytes a
// block, and the bits held over.
size_t row_room(size_t size) {
  return size + size / 8 + 5 * (size / largest_stored_block + 1) + 16;
}

void put_bits(Deflater& d, Code code) {
  d.bits |= uint64_t{code.bits} << d.count;
  d.count += code.length;
  if (d.count >= 32) {
    uint8_t* to = d.out->data() + d.at;
    for (int k = 0; k < 4; ++k) to[k] = uint8_t(d.bits >> (8 * k));
    d.at += 4;
    d.bits >>= 32;
    d.count -= 32;
  }
}

void put_literal(Deflater& d, uint8_t byte) {
  put_bits(d, literal_codes[byte]);
  adler32_byte(d.check, byte);
}

// `count` bytes as literals, three codes (27 bits at most) going in at once.
void put_literals(Deflater& d, const uint8_t* bytes, size_t count) {
  adler32_bytes(d.check, bytes, count);
  size_t i = 0;
  for (; i + 3 <= count; i += 3) {
    const Code a = literal_codes[bytes[i]], b = literal_codes[bytes[i + 1]],
               c = literal_codes[bytes[i + 2]];
    put_bits(d, {a.bits | b.bits << a.length | c.bits << (a.length + b.length),
                 a.length + b.length + c.length});
  }
  for (; i < count; ++i) put_bits(d, literal_codes[bytes[i]]);
}

uint64_t bit_position(const Deflater& d) {
  return 8 * uint64_t{d.at} + d.count;
}

// The bits still held, up to the next byte.
void align_to_byte(Deflater& d) {
  for (; d.count > 0; d.count = d.count > 8 ? d.count - 8 : 0) {
    (*d.out)[d.at++] = uint8_t(d.bits);
    d.bits >>= 8;
  }
  d.bits = 0;
}

constexpr Code end_of_block = {0, 7};

void begin_fixed_block(Deflater& d) {
  if (d.in_fixed_block) return;
  put_bits(d, {2, 3});  // not the last block; fixed codes
  d.in_fixed_block = true;
}

// How many of the `left` bytes from `bytes` equal `byte`, eight at a time.
size_t run_length(const uint8_t* bytes, size_t left, uint8_t byte) {
  const uint64_t pattern = byte * ones;
  size_t n = 0;
  for (; n + 8 <= left; n += 8) {
    const uint64_t differ = load_le64(bytes + n) ^ pattern;
    if (differ != 0) return n + size_t(std::countr_zero(differ)) / 8;
  }
  while (n < left && bytes[n] == byte) ++n;
  return n;
}

// `run` more of the byte just written, as copies of it (distance 1) while at least three
// are left, then as literals.
[[gnu::always_inline]] inline void put_run(Deflater& d, uint8_t byte, size_t run) {
  adler32_run(d.check, byte, run);
  for (; run >= 3; run -= std::min<size_t>(run, longest_run)) {
    put_bits(d, run_codes[std::min<size_t>(run, longest_run)]);
  }
  for (; run > 0; --run) put_bits(d, literal_codes[byte]);
}

// Where from `at` on the first byte is that the three after it repeat (`size` when none
// does), eight places at a time: the lowest zero byte of the differences is exact.
size_t next_run_start(const uint8_t* bytes, size_t at, size_t size) {
  for (; at + 11 <= size; at += 8) {
    const uint64_t zero = load_le64(bytes + at), one = load_le64(bytes + at + 1),
                   two = load_le64(bytes + at + 2), three = load_le64(bytes + at + 3);
    const uint64_t differ = (zero ^ one) | (one ^ two) | (two ^ three);
    const uint64_t equal = (differ - ones) & ~differ & high_bits;
    if (equal != 0) return at + size_t(std::countr_zero(equal)) / 8;
  }
  for (; at + 4 <= size; ++at) {
    if (bytes[at] == bytes[at + 1] && bytes[at] == bytes[at + 2] && bytes[at] == bytes[at + 3]) {
      return at;
    }
  }
  return size;
}

// The bytes as literals, and each byte that the next three repeat with its run. The work is
// done on a copy of the stream's state, which the compiler can keep in registers: the bytes
// written could otherwise be the state itself, to be read again after each.
void put_coded(Deflater& stream, const uint8_t* bytes, size_t size) {
  Deflater d = stream;
  begin_fixed_block(d);
  for (size_t i = 0; i < size;) {
    const size_t run_start = next_run_start(bytes, i, size);
    put_literals(d, bytes + i, run_start - i);
    i = run_start;
    if (i == size) break;
    const uint8_t byte = bytes[i++];
    put_literal(d, byte);
    const size_t run = run_length(bytes + i, size - i, byte);
    put_run(d, byte, run);
    i += run;
  }
  stream = d;
}

// --- Rows of few runs ------------------------------------------------------------------------

// What a row is coded in: a copy of it with bytes to read before and after, where each byte
// differs from the one before it (a bit a byte, from the second on), and the row after its
// filter byte, for the rows stored.
struct RowScratch {
  std::vector<uint8_t> padded;
  std::vector<uint64_t> changes;
  std::vector<uint8_t> filtered;
};

constexpr size_t pad_bytes = 16;

// The changes of the 64 bytes from `at`, whose byte before may be read.
uint64_t changes_of_block(const uint8_t* at) {
#if defined(__SSE2__)
  uint64_t equal = 0;
  for (int k = 0; k < 4; ++k) {
    const auto here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16 * k));
    const auto before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16 * k - 1));
    equal |= uint64_t(uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(here, before)))) << (16 * k);
  }
  return ~equal;
#else
  // Bit k set where byte k of the word is not zero.
  const auto nonzero_bytes = [](uint64_t word) -> uint64_t {
    const uint64_t high = (((word & low_bits) + low_bits) | word) & high_bits;
    return (high >> 7) * 0x0102040810204080ull >> 56;
  };
  uint64_t changes = 0;
  for (int k = 0; k < 8; ++k) {
    changes |= nonzero_bytes(load_le64(at + 8 * k) ^ load_le64(at + 8 * k - 1)) << (8 * k);
  }
  return changes;
#endif
}

// The bits set in the word, in a few steps: std::popcount calls a library routine where the
// processor's instruction may not be assumed.
uint64_t bits_set(uint64_t word) {
  word -= (word >> 1) & 0x5555555555555555ull;
  word = (word & 0x3333333333333333ull) + ((word >> 2) & 0x3333333333333333ull);
  word = (word + (word >> 4)) & 0x0F0F0F0F0F0F0F0Full;
  return word * ones >> 56;
}

// The row's changes, and how many runs of equal bytes it has.
size_t mark_changes(const uint8_t* bytes, size_t size, RowScratch& scratch) {
  const size_t words = (size + 63) / 64;
  scratch.padded.resize(pad_bytes + 64 * words + pad_bytes);
  scratch.changes.resize(words);
  uint8_t* const row = scratch.padded.data() + pad_bytes;
  std::memcpy(row, bytes, size);
  size_t runs = 1;
  for (size_t word = 0; word < words; ++word) {
    uint64_t changes = changes_of_block(row + 64 * word);
    if (word == 0) changes &= ~uint64_t{1};
    if (word == words - 1 && size % 64 != 0) changes &= (uint64_t{1} << (size % 64)) - 1;
    scratch.changes[word] = changes;
    runs += size_t(bits_set(changes));
  }
  return runs;
}

// A run of `length` equal bytes as put_coded writes it: the byte as a literal, then copies of
// it while at least three are left, else literals; as one code, chosen without a branch, but
// for runs longer than one copy takes.
[[gnu::always_inline]] inline void put_whole_run(Deflater& d, uint8_t byte, uint32_t length) {
  const Code literal = literal_codes[byte];
  const uint32_t rest = length - 1;
  if (rest > longest_run) [[unlikely]] {
    put_literal(d, byte);
    put_run(d, byte, rest);
    return;
  }
  adler32_run(d.check, byte, length);
  const Code copies = run_codes[std::max(rest, 3u)];
  const uint32_t two = literal.bits | literal.bits << literal.length;
  const Code few = rest == 0   ? literal
                   : rest == 1 ? Code{two, 2 * literal.length}
                               : Code{two | literal.bits << 2 * literal.length, 3 * literal.length};
  const Code many = {literal.bits | copies.bits << literal.length, literal.length + copies.length};
  put_bits(d, rest < 3 ? few : many);
}

// A row of few runs, run by run: the same codes as put_coded's, with no search for them.
void put_runs(Deflater& stream, const RowScratch& scratch, size_t size) {
  const uint8_t* const row = scratch.padded.data() + pad_bytes;
  const uint64_t* const changes = scratch.changes.data();
  const size_t words = scratch.changes.size();
  Deflater d = stream;
  begin_fixed_block(d);
  size_t start = 0;
  for (size_t word = 0; word < words; ++word) {
    for (uint64_t mask = changes[word]; mask != 0; mask &= mask - 1) {
      const size_t end = 64 * word + size_t(std::countr_zero(mask));
      put_whole_run(d, row[start], uint32_t(end - start));
      start = end;
    }
  }
  put_whole_run(d, row[start], uint32_t(size - start));
  stream = d;
}

void put_stored(Deflater& d, const uint8_t* bytes, size_t size) {
  adler32_bytes(d.check, bytes, size);
  if (d.in_fixed_block) {
    put_bits(d, end_of_block);
    d.in_fixed_block = false;
  }
  while (size > 0) {
    const size_t part = std::min(size, largest_stored_block);
    put_bits(d, {0, 3});  // not the last block; stored
    align_to_byte(d);
    const uint16_t length = uint16_t(part), complement = uint16_t(~length);
    const uint8_t words[4] = {uint8_t(length), uint8_t(length >> 8), uint8_t(complement),
                              uint8_t(complement >> 8)};
    uint8_t* to = d.out->data() + d.at;
    std::memcpy(to, words, 4);
    std::memcpy(to + 4, bytes, part);
    d.at += 4 + part;
    bytes += part;
    size -= part;
  }
}

// Where the stream would end with the bytes stored from here: the first block's header to
// the next byte, then for every block two length words and its bytes, the later blocks'
// headers a byte each.
uint64_t stored_end(const Deflater& d, size_t size) {
  const uint64_t header_end = bit_position(d) + (d.in_fixed_block ? end_of_block.length : 0) + 3;
  const uint64_t blocks =
      std::max<uint64_t>(1, (size + largest_stored_block - 1) / largest_stored_block);
  return (header_end + 7) / 8 * 8 + 8 * (blocks - 1) + 32 * blocks + 8 * uint64_t{size};
}

// One row after its filter byte, coded, or stored where the codes come out longer. A row
// to store is copied after the filter byte in the scratch's row, unless it lies there
// already. A row whose runs are four bytes long on average is coded run by run, others by
// searching for runs among literals: the codes are the same, the first way quicker where
// runs are long, the second where they are short.
void deflate_row(Deflater& d, uint8_t filter, const uint8_t* row, size_t size,
                 RowScratch& scratch) {
  make_room(d, row_room(size + 1));
  if (d.rows_to_store > 0) {
    --d.rows_to_store;
  } else {
    const Deflater before = d;
    begin_fixed_block(d);
    put_literal(d, filter);
    if (4 * mark_changes(row, size, scratch) <= size) {
      put_runs(d, scratch, size);
    } else {
      put_coded(d, row, size);
    }
    if (bit_position(d) <= stored_end(before, size + 1)) {
      adler32_reduce(d.check);
      return;
    }
    d = before;
    d.rows_to_store = rows_stored_untried;
  }
  std::vector<uint8_t>& stored = scratch.filtered;
  stored[0] = filter;
  if (row != stored.data() + 1) std::memcpy(stored.data() + 1, row, size);
  put_stored(d, stored.data(), size + 1);
  adler32_reduce(d.check);
}

// A row that repeats the one above: "up" and zeros.
void deflate_repeated_row(Deflater& d, size_t size) {
  make_room(d, size / 8 + 16);
  begin_fixed_block(d);
  put_literal(d, filter_up);
  put_literal(d, 0);
  put_run(d, 0, size - 2);
  adler32_reduce(d.check);
}

void deflate_finish(Deflater& d) {
  make_room(d, 16);
  if (d.in_fixed_block) put_bits(d, end_of_block);
  put_bits(d, {3, 3});  // the last block, fixed codes, empty
  put_bits(d, end_of_block);
  align_to_byte(d);
}

// --- PNG ------------------------------------------------------------------------------------

void append_be32(std::vector<uint8_t>& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(value >> shift));
}

// The CRC of the chunk whose type starts at `type_at` and whose data ends the bytes so far.
void append_crc(std::vector<uint8_t>& out, size_t type_at) {
  append_be32(out, png_crc32(0, out.data() + type_at, out.size() - type_at));
}

void append_chunk(std::vector<uint8_t>& out, const char* type, const uint8_t* data, size_t size) {
  append_be32(out, uint32_t(size));
  const size_t type_at = out.size();
  out.insert(out.end(), type, type + 4);
  if (size > 0) out.insert(out.end(), data, data + size);
  append_crc(out, type_at);
}

void append_header(const PngPicture& picture, std::vector<uint8_t>& out) {
  static constexpr uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  out.assign(std::begin(signature), std::end(signature));
  uint8_t header[13] = {};
  for (int k = 0; k < 4; ++k) {
    header[k] = uint8_t(uint32_t(picture.width) >> (24 - 8 * k));
    header[4 + k] = uint8_t(uint32_t(picture.height) >> (24 - 8 * k));
  }
  header[8] = 8;                                // bits a sample; then deflate, filters,
  header[9] = picture.palette.empty() ? 2 : 3;  // no interlace; RGB or palette
  append_chunk(out, "IHDR", header, sizeof header);
  if (picture.palette.empty()) return;
  uint8_t entries[3 * 256];
  size_t size = 0;
  for (const uint32_t colour : picture.palette) {
    entries[size++] = uint8_t(colour >> 16);
    entries[size++] = uint8_t(colour >> 8);
    entries[size++] = uint8_t(colour);
  }
  append_chunk(out, "PLTE", entries, size);
}

// Each byte of `a` less the one of `b`, modulo 256, eight at a time.
uint64_t subtract_bytes(uint64_t a, uint64_t b) {
  return ((a | high_bits) - (b & low_bits)) ^ ((a ^ ~b) & high_bits);
}

bool repeats_row_above(const PngPicture& picture, int y, size_t row_bytes) {
  if (y == 0) return false;
  const uint8_t* row = picture.rows[size_t(y)];
  const uint8_t* above = picture.rows[size_t(y) - 1];
  return above == row || std::memcmp(above, row, row_bytes) == 0;
}

// An RGB row as it goes into the stream after filter type "sub": each byte less the one a
// pixel left.
void sub_filter_row(const uint8_t* row, size_t pixel_bytes, std::vector<uint8_t>& to) {
  const size_t size = to.size() - 1;
  std::memcpy(to.data() + 1, row, pixel_bytes);
  size_t k = pixel_bytes;
  for (; k + 8 <= size; k += 8) {
    store_le64(&to[1 + k], subtract_bytes(load_le64(row + k), load_le64(row + k - pixel_bytes)));
  }
  for (; k < size; ++k) to[1 + k] = uint8_t(row[k] - row[k - pixel_bytes]);
}

void append_pixels(const PngPicture& picture, std::vector<uint8_t>& out) {
  const size_t pixel_bytes = picture.palette.empty() ? 3 : 1;
  const size_t row_bytes = pixel_bytes * size_t(picture.width);
  const size_t length_at = out.size();
  append_be32(out, 0);                                      // the length, once known
  out.insert(out.end(), {'I', 'D', 'A', 'T', 0x78, 0x01});  // zlib: deflate, 32 KB window
  out.reserve(out.size() + size_t(picture.height) * row_room(1 + row_bytes) + 64);
  Deflater d;
  d.out = &out;
  d.at = out.size();
  RowScratch scratch;
  scratch.filtered.resize(1 + row_bytes);
  for (int y = 0; y < picture.height; ++y) {
    const uint8_t* row = picture.rows[size_t(y)];
    if (repeats_row_above(picture, y, row_bytes)) {
      deflate_repeated_row(d, 1 + row_bytes);
    } else if (pixel_bytes == 1) {
      deflate_row(d, filter_none, row, row_bytes, scratch);
    } else {
      sub_filter_row(row, pixel_bytes, scratch.filtered);
      deflate_row(d, filter_sub, scratch.filtered.data() + 1, row_bytes, scratch);
    }
  }
  deflate_finish(d);
  out.resize(d.at);
  append_be32(out, uint32_t(d.check.b << 16 | d.check.a));
  const size_t data_bytes = out.size() - length_at - 8;
  for (int k = 0; k < 4; ++k) out[length_at + size_t(k)] = uint8_t(data_bytes >> (24 - 8 * k));
  append_crc(out, length_at + 4);
}

}  // namespace

uint32_t png_crc32(uint32_t crc, const uint8_t* bytes, size_t count) {
  crc = ~crc;
  for (; count >= 16; count -= 16, bytes += 16) {
    crc = (word_crc(crc ^ load_le32(bytes), 15) ^ word_crc(load_le32(bytes + 4), 11)) ^
          (word_crc(load_le32(bytes + 8), 7) ^ word_crc(load_le32(bytes + 12), 3));
  }
  for (; count > 0; --count) crc = crc_tables[0][(crc ^ *bytes++) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

void png_encode(const PngPicture& picture, std::vector<uint8_t>& out) {
  out.clear();
  if (picture.width <= 0 || picture.height <= 0 || picture.palette.size() > 256 ||
      picture.rows.size() < size_t(picture.height) || 3 * size_t(picture.width) + 1 > largest_row) {
    return;
  }
  append_header(picture, out);
  append_pixels(picture, out);
  append_chunk(out, "IEND", nullptr, 0);
}

bool png_index_colours(const uint8_t* rgb, size_t pixels, std::vector<uint32_t>& palette,
                       std::vector<uint8_t>& registers) {
  palette.clear();
  // Open addressing over the colours met so far; 512 slots for at most 256 colours.
  constexpr size_t slots = 512;
  constexpr uint32_t empty = 0xFFFFFFFF;
  std::array<uint32_t, slots> keys;
  std::array<uint8_t, slots> slot_registers{};
  keys.fill(empty);
  uint32_t previous = empty;
  uint8_t previous_register = 0;
  // The registers grow a part at a time: a picture of many colours is usually found out
  // early, before the memory for all its registers is touched.
  constexpr size_t part = 16384;
  for (size_t k = 0; k < pixels; ++k) {
    if (k % part == 0) registers.resize(std::min(pixels, k + part));
    const uint32_t colour =
        uint32_t{rgb[3 * k]} << 16 | uint32_t{rgb[3 * k + 1]} << 8 | rgb[3 * k + 2];
    if (colour == previous) {
      registers[k] = previous_register;
      continue;
    }
    size_t slot = (colour * 2654435761u) >> 23;
    while (keys[slot] != colour && keys[slot] != empty) slot = (slot + 1) % slots;
    if (keys[slot] == empty) {
      if (palette.size() == 256) return false;
      keys[slot] = colour;
      slot_registers[slot] = uint8_t(palette.size());
      palette.push_back(colour);
    }
    previous = colour;
    previous_register = registers[k] = slot_registers[slot];
  }
  registers.resize(pixels);
  return true;
}
