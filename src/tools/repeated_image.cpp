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
#include "shared/options.h"
#include "tools/bmp_output.h"
#include "tools/bmp_tools.h"

namespace {

constexpr int32_t copy_buffer_bytes = 32768;
constexpr uint16_t invalid_drive = 0xFFFF;

char repeat_name[input_name_bytes] = {};
FILE* repeat_file = nullptr;
uint8_t* copy_buffer = nullptr;

// The size of the pixel data from the header fields as read, in 32-bit arithmetic that wraps
// as the program's long integers do. Negative when the header's file size ends before its
// pixel offset.
int32_t pixel_data_bytes() {
  return static_cast<int32_t>(static_cast<uint32_t>(bmp_header.file_size) -
                              static_cast<uint32_t>(bmp_header.pixel_offset));
}

int32_t wrapping_product(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

// The repeated image is named after the input with the fifth character from its end made
// "!": PIC.BMP gives PI!.BMP, A.BMP gives !.BMP.
void make_repeat_name() {
  const size_t length = std::strlen(input_name);
  if (length < 5) {
    std::fprintf(dos_stderr,
                 "Input file name %s is too short to name the repeated image after it.\n",
                 input_name);
    end_failed_tool();
  }
  std::strcpy(repeat_name, input_name);
  repeat_name[length - 5] = '!';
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

// The rest of the info header and the palette, byte by byte. Bytes that the input does not
// hold are written as 0, so that the pixel data still starts at `pixel_offset`.
void copy_header_rest() {
  std::fseek(input_file, bmp_header_bytes, SEEK_SET);
  for (int32_t n = bmp_header_bytes; n < bmp_header.pixel_offset; ++n) {
    const int byte = std::fgetc(input_file);
    std::fputc(byte == EOF ? 0 : byte, repeat_file);
    if (std::ferror(repeat_file)) break;
  }
  check_written();
}

// One copy of the pixel data in chunks through `copy_buffer`. Each chunk is written with its
// full length even when the file ends first: a header that claims more pixels than the file
// holds gets the buffer's earlier content there, and the buffer is never overrun.
void copy_pixel_data(int32_t pixel_bytes) {
  const bool positioned = std::fseek(input_file, bmp_header.pixel_offset, SEEK_SET) == 0;
  for (int32_t left = pixel_bytes; left > 0;) {
    const int32_t chunk = std::min(left, copy_buffer_bytes);
    if (positioned) {
      const size_t ignored = std::fread(copy_buffer, 1, static_cast<size_t>(chunk), input_file);
      (void)ignored;
    }
    std::fwrite(copy_buffer, 1, static_cast<size_t>(chunk), repeat_file);
    check_written();
    left -= chunk;
  }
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
  // the pixel data, and the pixel data once per copy. The current drive counts whatever
  // drive the output's name names.
  const uint64_t free_bytes =
      uint64_t{disk.free_clusters} * disk.bytes_per_sector * disk.sectors_per_cluster;
  const uint64_t head_bytes =
      bmp_header_bytes +
      uint64_t(std::max<int32_t>(bmp_header.pixel_offset - int32_t(bmp_header_bytes), 0));
  const uint64_t pixel_bytes = uint64_t(std::max<int32_t>(pixel_data_bytes(), 0));
  if (head_bytes + pixel_bytes >= free_bytes) {
    std::fprintf(dos_stderr,
                 "The repeated image of %s would take %llu bytes even once, and the disk has "
                 "%llu free; nothing is written.\n",
                 input_name, static_cast<unsigned long long>(head_bytes + pixel_bytes),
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

void write_repeated_image() {
  if (repeat_count <= 0) return;
  make_repeat_name();
  refuse_input_as_output(repeat_name);

  repeat_file = dos_fopen(repeat_name, "wb");
  if (repeat_file == nullptr) {
    std::fputs("\nFopen() failure \n", dos_stderr);
    end_failed_tool();
  }
  // Zeroed, so that pixels past the end of a short file are defined.
  copy_buffer = new (std::nothrow) uint8_t[copy_buffer_bytes]();
  if (copy_buffer == nullptr) {
    std::fputs("\nMalloc() failure \n", dos_stderr);
    std::fclose(repeat_file);
    repeat_file = nullptr;
    end_failed_tool();
  }

  const int32_t pixel_bytes = pixel_data_bytes();
  bmp_header.height = wrapping_product(bmp_header.height, repeat_count);
  bmp_header.file_size =
      static_cast<int32_t>(static_cast<uint32_t>(wrapping_product(pixel_bytes, repeat_count)) +
                           static_cast<uint32_t>(bmp_header.pixel_offset));
  const auto header = bmp_header_as_stored();
  std::fwrite(header.data(), 1, header.size(), repeat_file);

  // The palette write-back changes the file through a stream of its own; dropping what this
  // stream has buffered makes sure that the copy has the palette as it is now.
  std::fflush(input_file);
  copy_header_rest();
  for (int16_t k = 0; k < repeat_count; ++k) copy_pixel_data(pixel_bytes);

  check_written();
  delete[] copy_buffer;
  copy_buffer = nullptr;
  close_checked(repeat_file, repeat_name);
}
