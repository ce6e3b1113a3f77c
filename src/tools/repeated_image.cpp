// /M: a BMP whose pixel data is the input's repeated `repeat_count` times, so that the
// picture stands that many times one above the other; and the free-space test before it.

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/pc.h"
#include "shared/cp866.h"
#include "shared/files.h"
#include "shared/headers.h"
#include "shared/names.h"
#include "shared/options.h"
#include "tools/bmp_output.h"
#include "tools/bmp_tools.h"

namespace {

constexpr int32_t copy_buffer_bytes = 32768;
constexpr uint16_t invalid_drive = 0xFFFF;

char repeat_name[input_name_bytes] = {};
FILE* repeat_file = nullptr;
uint8_t* copy_buffer = nullptr;

// The bytes of one repeated image that the input holds: those between the header record and
// the pixel data, and the pixel data the header's sizes give, both cut at the end of the file.
// A pixel offset below 0 leads to no byte of the file.
struct CopyExtent {
  int64_t head_bytes;
  int64_t pixel_bytes;
};

CopyExtent extent_in(int64_t length) {
  const int64_t offset = bmp_header.pixel_offset;
  const int64_t pixel_end = std::min<int64_t>(bmp_header.file_size, length);
  return {std::max<int64_t>(std::min(offset, length) - int64_t{bmp_header_bytes}, 0),
          offset < 0 ? 0 : std::max<int64_t>(pixel_end - offset, 0)};
}

// What the header says the file holds against what it does.
int64_t claimed_length() {
  return std::max<int64_t>(bmp_header.file_size, bmp_header.pixel_offset);
}

// The input's length now: another program may have cut it since identification.
int64_t input_length() {
  const long length = file_length_of(input_file);
  return length < 0 ? file_length : length;
}

int32_t wrapping_product(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

// The repeated image is named after the input with the fifth character from its end made
// "!": PIC.BMP gives PI!.BMP, A.BMP gives !.BMP.
void make_repeat_name() {
  const auto fifth = character_from_end(input_name, 5);
  if (!fifth) {
    std::fprintf(dos_host_stderr,
                 "Input file name %s is too short to name the repeated image after it.\n",
                 dos_disk_name(input_name));
    end_failed_tool();
  }
  std::snprintf(repeat_name, sizeof repeat_name, "%.*s!%s", int(fifth->start), input_name,
                input_name + fifth->end);
  follow_input_case(repeat_name);
}

// Stops the copy at the first write that fails, the disk full say: the incomplete image is
// removed and the run ends.
void check_written() {
  if (!std::ferror(repeat_file)) return;
  const int error = errno;
  delete[] copy_buffer;
  copy_buffer = nullptr;
  end_with_write_failure(repeat_file, repeat_name, error);
}

// Copies up to `count` bytes from where the input stands in chunks through `copy_buffer`;
// returns how many the input gave. Only bytes read are written, so a file that ends early
// ends the copy.
int64_t copy_bytes(int64_t count) {
  int64_t copied = 0;
  while (copied < count) {
    const auto chunk = static_cast<size_t>(std::min<int64_t>(count - copied, copy_buffer_bytes));
    const size_t got = std::fread(copy_buffer, 1, chunk, input_file);
    std::fwrite(copy_buffer, 1, got, repeat_file);
    check_written();
    copied += static_cast<int64_t>(got);
    if (got < chunk) break;
  }
  return copied;
}

// The rest of the info header and the palette, as far as the file holds them.
int64_t copy_header_rest(int64_t head_bytes) {
  if (std::fseek(input_file, bmp_header_bytes, SEEK_SET) != 0) return 0;
  return copy_bytes(head_bytes);
}

int64_t copy_pixel_data(int64_t pixel_bytes) {
  if (pixel_bytes == 0 || std::fseek(input_file, bmp_header.pixel_offset, SEEK_SET) != 0) {
    return 0;
  }
  return copy_bytes(pixel_bytes);
}

// The file size field in 32 bits, wrapping as the program's long integers do.
void set_file_size(int64_t written) {
  bmp_header.file_size = static_cast<int32_t>(static_cast<uint32_t>(written));
}

// The header states the size planned from the input's length; when the input was cut while
// it was being copied, the field is put right afterwards.
void correct_file_size(int64_t planned, int64_t written) {
  if (written == planned) return;
  set_file_size(written);
  const auto header = bmp_header_as_stored();
  if (std::fseek(repeat_file, 0, SEEK_SET) == 0) {
    std::fwrite(header.data(), 1, header.size(), repeat_file);
  }
  check_written();
}

}  // namespace

void check_free_space() {
  if (repeat_count <= 0) return;
  const DiskFree disk = dos_disk_free(static_cast<uint8_t>(dos_current_drive() + 1));
  if (disk.sectors_per_cluster == invalid_drive) {
    std::fputs("Error in getdfree() call\n", dos_stdout);
    end_failed_tool();
  }
  // In 64 bits, and every byte the writer will write: the header record, the bytes up to
  // the pixel data, and the pixel data once per copy, as far as the file holds them. The
  // current drive counts whatever drive the output's name names.
  const uint64_t free_bytes =
      uint64_t{disk.free_clusters} * disk.bytes_per_sector * disk.sectors_per_cluster;
  const CopyExtent extent = extent_in(file_length);
  const auto head_bytes = static_cast<uint64_t>(int64_t{bmp_header_bytes} + extent.head_bytes);
  const auto pixel_bytes = static_cast<uint64_t>(extent.pixel_bytes);
  if (head_bytes + pixel_bytes >= free_bytes) {
    std::fprintf(dos_host_stderr,
                 "The repeated image of %s would take %llu bytes even once, and the disk has "
                 "%llu free; nothing is written.\n",
                 dos_disk_name(input_name),
                 static_cast<unsigned long long>(head_bytes + pixel_bytes),
                 static_cast<unsigned long long>(free_bytes));
    end_failed_tool();
  }
  if (head_bytes + pixel_bytes * uint64_t(repeat_count) >= free_bytes) {
    std::fputs(cp866<"\nВаши желания pасходятся с возможностями\n"
                     "        Вашего диска, кpатность уменьшена до 1\n">(),
               dos_stdout);
    repeat_count = 1;
  }
}

namespace {

void open_repeat_file() {
  repeat_file = dos_fopen(repeat_name, "wb");
  if (repeat_file == nullptr) {
    std::fputs("\nFopen() failure \n", dos_stderr);
    end_failed_tool();
  }
  copy_buffer = new (std::nothrow) uint8_t[copy_buffer_bytes];
  if (copy_buffer == nullptr) {
    std::fputs("\nMalloc() failure \n", dos_stderr);
    std::fclose(repeat_file);
    repeat_file = nullptr;
    end_failed_tool();
  }
}

}  // namespace

void write_repeated_image() {
  if (repeat_count <= 0) return;
  make_repeat_name();
  refuse_input_as_output(repeat_name);
  open_repeat_file();

  // The palette write-back changes the file through a stream of its own; dropping what this
  // stream has buffered makes sure that the copy has the palette as it is now.
  std::fflush(input_file);
  const int64_t length = input_length();
  if (claimed_length() > length) {
    std::fprintf(dos_host_stderr,
                 "The header of %s claims %lld bytes and the file holds %lld; the repeated "
                 "image has only the bytes the file holds.\n",
                 dos_disk_name(input_name), static_cast<long long>(claimed_length()),
                 static_cast<long long>(length));
  }
  const CopyExtent extent = extent_in(length);
  const int64_t planned =
      int64_t{bmp_header_bytes} + extent.head_bytes + extent.pixel_bytes * repeat_count;
  bmp_header.height = wrapping_product(bmp_header.height, repeat_count);
  set_file_size(planned);
  const auto header = bmp_header_as_stored();
  std::fwrite(header.data(), 1, header.size(), repeat_file);
  check_written();

  int64_t written = int64_t{bmp_header_bytes} + copy_header_rest(extent.head_bytes);
  for (int16_t k = 0; k < repeat_count; ++k) written += copy_pixel_data(extent.pixel_bytes);
  correct_file_size(planned, written);

  delete[] copy_buffer;
  copy_buffer = nullptr;
  close_checked(repeat_file, repeat_name);
}
