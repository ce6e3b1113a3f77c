#include "tools/palette_writeback.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>

#include "display/palette.h"
#include "platform/pc.h"
#include "shared/bmp_records.h"
#include "shared/files.h"
#include "shared/headers.h"
#include "shared/palette.h"

namespace {

constexpr const char* reopen_for_writing_failed = "\nCan't reopen image for palette writing\n";
constexpr const char* reopen_after_writing_failed = "\nCan't reopen image after palette writing\n";

constexpr int palette_entries = 256;

// The picture stays on screen so that the message is read over it; the key wait gives the
// time to read it.
[[noreturn]] void fail(const char* message) {
  std::fputs(message, dos_stdout);
  bios_key_read();
  dos_exit(1);
}

bool palette_recorded() {
  return saved_file_size != 0 && bmp_palette_pos != 0 && bmp_palette_count > 0 &&
         bmp_palette_entry_size != 0;
}

// One file entry: blue, green, red as 8-bit values whose two low bits are 0, then the
// reserved byte of a 4-byte entry, always 0.
void write_entry(FILE* file, int entry) {
  const std::array<uint8_t, 4> bytes = {
      uint8_t(palette[3 * entry + 2] << 2),
      uint8_t(palette[3 * entry + 1] << 2),
      uint8_t(palette[3 * entry] << 2),
      0,
  };
  const size_t entry_bytes = bmp_palette_entry_size == 4 ? 4 : 3;
  std::fwrite(bytes.data(), 1, entry_bytes, file);
}

}  // namespace

void write_back_palette() {
  if (!palette_recorded()) return;

  // The reader's stream is closed first, so from here on the program cannot go on without
  // the file: every failure ends it.
  close_input_file();

  FILE* file = dos_fopen(input_name, "rb+");
  if (file == nullptr) fail(reopen_for_writing_failed);
  // Only the entries that lie inside the file are written, so its length never changes: a
  // truncated file has fewer than its header asks for. The reader never records more than
  // `palette` holds either.
  std::fseek(file, 0, SEEK_END);
  const long length = std::ftell(file);
  const long entry_bytes = bmp_palette_entry_size == 4 ? 4 : 3;
  const long inside = std::max(0L, (length - long{bmp_palette_pos}) / entry_bytes);
  const int entries = int(std::min<long>({bmp_palette_count, palette_entries, inside}));
  std::fseek(file, bmp_palette_pos, SEEK_SET);
  for (int entry = 0; entry < entries; ++entry) write_entry(file, entry);
  // Closing flushes the writes before the file is read again.
  std::fclose(file);

  input_file = dos_fopen(input_name, "rb");
  if (input_file == nullptr) fail(reopen_after_writing_failed);
}
