#include "tools/palette_writeback.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "display/palette.h"
#include "platform/pc.h"
#include "shared/bmp_records.h"
#include "shared/files.h"
#include "shared/headers.h"
#include "shared/palette.h"

namespace {

constexpr const char* reopen_for_writing_failed = "\nCan't reopen image for palette writing\n";
constexpr const char* reopen_after_writing_failed = "\nCan't reopen image after palette writing\n";
constexpr const char* another_file = "the name now leads to another file than the one shown";

constexpr int palette_entries = 256;
constexpr size_t largest_entry_bytes = 4;

// The picture stays on screen so that the message is read over it; the key wait gives the
// time to read it.
[[noreturn]] void end_after_key(FILE* file) {
  if (file != nullptr) std::fclose(file);
  close_input_file();
  bios_key_read();
  dos_exit(1);
}

[[noreturn]] void fail(const char* message, FILE* file = nullptr) {
  std::fputs(message, dos_stdout);
  end_after_key(file);
}

// A write that failed, or a file that is not the one shown: one line naming the file, why,
// and what it holds now.
[[noreturn]] void fail_writing(const char* reason, const char* outcome, FILE* file) {
  std::fprintf(dos_host_stderr, "Cannot write the palette into %s: %s; %s.\n",
               dos_disk_name(input_name), reason, outcome);
  end_after_key(file);
}

bool palette_recorded() {
  return saved_file_size != 0 && bmp_palette_pos != 0 && bmp_palette_count > 0 &&
         bmp_palette_entry_size != 0;
}

size_t entry_bytes() {
  return bmp_palette_entry_size == 4 ? 4 : 3;
}

// The file's palette as `palette` holds it: per entry blue, green, red as 8-bit values whose
// two low bits are 0, then the reserved byte of a 4-byte entry, always 0. Only the entries
// that lie inside the file, so its length never changes: a truncated file has fewer than its
// header asks for. The reader never records more than `palette` holds either.
size_t encode_palette(long length, uint8_t* bytes) {
  const long size = long(entry_bytes());
  const long inside = std::max(0L, (length - long{bmp_palette_pos}) / size);
  const int entries = int(std::min<long>({bmp_palette_count, palette_entries, inside}));
  uint8_t* at = bytes;
  for (int entry = 0; entry < entries; ++entry) {
    const std::array<uint8_t, largest_entry_bytes> stored = {
        uint8_t(palette[3 * entry + 2] << 2),
        uint8_t(palette[3 * entry + 1] << 2),
        uint8_t(palette[3 * entry] << 2),
        0,
    };
    at = std::copy_n(stored.begin(), entry_bytes(), at);
  }
  return size_t(at - bytes);
}

// Puts back the part of the palette that a failed write had written, which needs no more
// room than it took; true when the file reads as it was.
bool restore(FILE* file, const uint8_t* original, size_t count, size_t written) {
  std::clearerr(file);
  if (std::fseek(file, bmp_palette_pos, SEEK_SET) == 0) {
    std::fwrite(original, 1, written, file);
  }
  std::clearerr(file);
  std::array<uint8_t, palette_entries* largest_entry_bytes> now = {};
  return std::fseek(file, bmp_palette_pos, SEEK_SET) == 0 &&
         std::fread(now.data(), 1, count, file) == count &&
         std::memcmp(now.data(), original, count) == 0;
}

// Writes the palette at its place in one write, unbuffered, so that a failure leaves no
// bytes in a buffer and the count written is known. On failure the run ends.
void write_palette(FILE* file) {
  std::array<uint8_t, palette_entries*largest_entry_bytes> bytes = {}, original = {};
  const size_t count = encode_palette(file_length_of(file), bytes.data());
  std::fseek(file, bmp_palette_pos, SEEK_SET);
  const size_t read = std::fread(original.data(), 1, count, file);
  errno = 0;
  size_t written = 0;
  if (read == count && std::fseek(file, bmp_palette_pos, SEEK_SET) == 0) {
    written = std::fwrite(bytes.data(), 1, count, file);
  }
  if (written == count && !std::ferror(file)) return;
  const int error = errno;
  const char* reason = error != 0 ? std::strerror(error) : "a write failed";
  const bool as_it_was = restore(file, original.data(), read, written);
  fail_writing(reason, as_it_was ? "the file is as it was" : "its palette is partly written", file);
}

}  // namespace

void write_back_palette() {
  if (!palette_recorded()) return;

  FILE* file = dos_fopen(input_name, "rb+");
  if (file == nullptr) fail(reopen_for_writing_failed);
  std::setvbuf(file, nullptr, _IONBF, 0);
  // The name is looked up again: only the file that is shown gets the palette.
  if (!dos_same_open_file(file, input_file)) fail_writing(another_file, "nothing is written", file);
  // Without the reader's stream the program cannot go on: from here every failure ends it.
  close_input_file();
  write_palette(file);

  input_file = dos_fopen(input_name, "rb");
  if (input_file == nullptr) fail(reopen_after_writing_failed, file);
  if (!dos_same_open_file(input_file, file)) {
    std::fprintf(dos_host_stderr, "Cannot read %s again after writing its palette: %s.\n",
                 dos_disk_name(input_name), another_file);
    end_after_key(file);
  }
  errno = 0;
  if (std::fclose(file) != 0) {
    const int error = errno;
    fail_writing(error != 0 ? std::strerror(error) : "the close failed",
                 "its palette may be partly written", nullptr);
  }
}
