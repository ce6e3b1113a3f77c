#include "app/identify.h"

#include <cstring>

#include "platform/pc.h"

const std::array<ExtensionEntry, 6> extension_table = {{
    {".PCX", kind_pcx},
    {".SCN", kind_scn},
    {".TGA", kind_tga},
    {".RLE", kind_rle},
    {".BMP", kind_bmp},
    {".GIF", kind_gif},
}};

uint16_t file_kind = 0;
FILE* input_file = nullptr;
char input_name[input_name_bytes] = {};
int32_t file_length = 0;
int32_t bytes_left = 0;

PcxHeader pcx_header = {};
ScnHeader scn_header = {};
TgaHeader tga_header = {};
BmpHeader bmp_header = {};

// --- Decoding ---------------------------------------------------------------------------------

PcxHeader decode_pcx_header(const std::array<uint8_t, pcx_header_bytes>& raw) {
  static_assert(74 + 54 == pcx_header_bytes, "the filler ends the PCX header");
  PcxHeader header = {};
  header.Manuf = static_cast<int8_t>(raw[0]);
  header.hard = static_cast<int8_t>(raw[1]);
  header.encod = static_cast<int8_t>(raw[2]);
  header.bitpx = static_cast<int8_t>(raw[3]);
  header.x1 = load_le16(&raw[4]);
  header.y1 = load_le16(&raw[6]);
  header.x2 = load_le16(&raw[8]);
  header.y2 = load_le16(&raw[10]);
  header.hres = load_le16(&raw[12]);
  header.vres = load_le16(&raw[14]);
  std::memcpy(header.ega_palette.data(), &raw[16], header.ega_palette.size());
  header.vmode = static_cast<int8_t>(raw[64]);
  header.nplanes = static_cast<int8_t>(raw[65]);
  header.bplin = load_le16(&raw[66]);
  header.palinfo = load_le16(&raw[68]);
  header.shres = load_le16(&raw[70]);
  header.svres = load_le16(&raw[72]);
  std::memcpy(header.filler.data(), &raw[74], header.filler.size());
  return header;
}

ScnHeader decode_scn_header(const std::array<uint8_t, scn_header_bytes>& raw) {
  static_assert(10 + 2 == scn_header_bytes, "the height ends the SCN header");
  ScnHeader header = {};
  std::memcpy(header.signature.data(), &raw[0], header.signature.size());
  header.width = load_le16(&raw[8]);
  header.height = load_le16(&raw[10]);
  return header;
}

TgaHeader decode_tga_header(const std::array<uint8_t, tga_header_bytes>& raw) {
  static_assert(17 + 1 == tga_header_bytes, "the image descriptor ends the TGA header");
  TgaHeader header = {};
  header.id_length = raw[0];
  header.color_map_type = raw[1];
  header.image_type = raw[2];
  header.color_map_first = load_le16(&raw[3]);
  header.color_map_length = load_le16(&raw[5]);
  header.color_map_entry_bits = raw[7];
  header.x_origin = load_le16(&raw[8]);
  header.y_origin = load_le16(&raw[10]);
  header.width = load_le16(&raw[12]);
  header.height = load_le16(&raw[14]);
  header.bits_per_pixel = raw[16];
  header.image_descriptor = raw[17];
  return header;
}

BmpHeader decode_bmp_header(const std::array<uint8_t, bmp_header_bytes>& raw) {
  static_assert(28 + 2 == bmp_header_bytes, "the bit count ends the BMP header record");
  BmpHeader header = {};
  header.signature = {static_cast<char>(raw[0]), static_cast<char>(raw[1])};
  header.file_size = static_cast<int32_t>(load_le32(&raw[2]));
  header.reserved1 = static_cast<int16_t>(load_le16(&raw[6]));
  header.reserved2 = static_cast<int16_t>(load_le16(&raw[8]));
  header.pixel_offset = static_cast<int32_t>(load_le32(&raw[10]));
  header.info_size = load_le32(&raw[14]);
  header.width = static_cast<int32_t>(load_le32(&raw[18]));
  header.height = static_cast<int32_t>(load_le32(&raw[22]));
  header.planes = static_cast<int16_t>(load_le16(&raw[26]));
  header.bit_count = static_cast<int16_t>(load_le16(&raw[28]));
  return header;
}

std::array<uint8_t, bmp_header_bytes> encode(const BmpHeader& header) {
  std::array<uint8_t, bmp_header_bytes> raw = {};
  raw[0] = static_cast<uint8_t>(header.signature[0]);
  raw[1] = static_cast<uint8_t>(header.signature[1]);
  store_le32(&raw[2], static_cast<uint32_t>(header.file_size));
  store_le16(&raw[6], static_cast<uint16_t>(header.reserved1));
  store_le16(&raw[8], static_cast<uint16_t>(header.reserved2));
  store_le32(&raw[10], static_cast<uint32_t>(header.pixel_offset));
  store_le32(&raw[14], header.info_size);
  if (header.info_size == 12) {
    // A 12-byte info header has 16-bit fields and ends at offset 26; the record's last four
    // bytes are then the file's palette or pixels, which the header does not hold.
    store_le16(&raw[18], static_cast<uint16_t>(header.width));
    store_le16(&raw[20], static_cast<uint16_t>(header.height));
    store_le16(&raw[22], static_cast<uint16_t>(header.planes));
    store_le16(&raw[24], static_cast<uint16_t>(header.bit_count));
    return raw;
  }
  store_le32(&raw[18], static_cast<uint32_t>(header.width));
  store_le32(&raw[22], static_cast<uint32_t>(header.height));
  store_le16(&raw[26], static_cast<uint16_t>(header.planes));
  store_le16(&raw[28], static_cast<uint16_t>(header.bit_count));
  return raw;
}

// --- Identification ----------------------------------------------------------------------------

namespace {

// Closes the input when it is open and ends the run with exit code 1.
[[noreturn]] void end_failed_run() {
  if (input_file != nullptr) std::fclose(input_file);
  input_file = nullptr;
  dos_exit(1);
}

[[noreturn]] void fail(FILE* stream, const char* message) {
  std::fputs(message, stream);
  end_failed_run();
}

// Only a..z change, as the C library's toupper does in its default locale.
void upper_case(char* name) {
  for (; *name != '\0'; ++name) {
    if (*name >= 'a' && *name <= 'z') *name = static_cast<char>(*name - 'a' + 'A');
  }
}

// A substring search: the extension may stand anywhere in the name, a directory included.
uint16_t kind_of_name(const char* name) {
  for (const ExtensionEntry& entry : extension_table) {
    if (std::strstr(name, entry.extension) != nullptr) return entry.kind;
  }
  return 0;
}

// One read into a record that starts as zeros; a file shorter than the record leaves the
// rest zero, and the kind's test then judges what is there.
template <size_t N>
std::array<uint8_t, N> read_record() {
  std::array<uint8_t, N> raw = {};
  const size_t ignored = std::fread(raw.data(), 1, N, input_file);
  (void)ignored;
  return raw;
}

void read_scn_header() {
  scn_header = decode_scn_header(read_record<scn_header_bytes>());
  if (std::memcmp(scn_header.signature.data(), "Scan1.0 ", scn_header.signature.size()) != 0) {
    fail(dos_stdout, "Not a valid .scn file\n");
  }
  if (scn_header.width > 4096) fail(dos_stdout, "File is too wide (x>4096)\n");
}

void read_tga_header() {
  tga_header = decode_tga_header(read_record<tga_header_bytes>());
  const uint8_t descriptor = tga_header.image_descriptor;
  if (descriptor != 0x00 && descriptor != 0x08 && descriptor != 0x20) {
    fail(dos_stdout, "Unknown .tga flags\n");
  }
}

void read_bmp_header() {
  bmp_header = decode_bmp_header(read_record<bmp_header_bytes>());
  if (bmp_header.signature[0] != 'B' || bmp_header.signature[1] != 'M') {
    std::fprintf(dos_stderr, "Not present 'BM' in header of %s\n", input_name);
    end_failed_run();
  }
}

}  // namespace

void identify_input(char* name) {
  upper_case(name);
  file_kind = kind_of_name(name);
  if (file_kind == 0) fail(dos_stderr, "Input file has unknown extension.\n");

  // SCN files are opened for update: the region filters write rows back into them.
  input_file = dos_fopen(name, file_kind == kind_scn ? "rb+" : "rb");
  if (input_file == nullptr) fail(dos_stderr, "Can`t open input file.\n");

  // The name is kept for reopening the file later. A name of 128 characters or more does not
  // fit the copy, and a cut name would reopen another file, so we refuse it here: nothing
  // else is provided for such a name.
  if (std::strlen(name) >= input_name_bytes) {
    fail(dos_stderr, "Input file name is longer than 127 characters.\n");
  }
  std::strcpy(input_name, name);

  std::fseek(input_file, 0, SEEK_END);
  file_length = static_cast<int32_t>(std::ftell(input_file));
  bytes_left = file_length;
  std::fseek(input_file, 0, SEEK_SET);

  switch (file_kind) {
    case kind_pcx:
      pcx_header = decode_pcx_header(read_record<pcx_header_bytes>());
      break;
    case kind_scn:
      read_scn_header();
      break;
    case kind_tga:
    case kind_rle:
      read_tga_header();
      break;
    case kind_bmp:
      read_bmp_header();
      break;
    case kind_gif:
      // The GIF reader reads from offset 0 itself.
      break;
  }
}
