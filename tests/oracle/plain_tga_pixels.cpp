#include "plain_tga_pixels.h"

#include <cstdio>

#include "shared/files.h"

namespace {

uint8_t stored_bytes = 1;
bool run_length = false;
uint8_t packet_count = 0;
uint8_t packet_is_run = 0;
std::array<uint8_t, 2> word_buffer = {};
std::array<uint8_t, 4> bgr_buffer = {};
uint8_t index_read = 0;

// No read result is tested: at the end of the file the character read gives -1, whose low
// byte becomes a byte pixel, and the other reads leave what they do not fill.
void read_tga_pixel() {
  size_t ignored = 0;
  switch (stored_bytes) {
    case 1:
      index_read = static_cast<uint8_t>(std::fgetc(input_file));
      break;
    case 2:
      ignored = std::fread(word_buffer.data(), 1, 2, input_file);
      break;
    default:
      ignored = std::fread(bgr_buffer.data(), 1, stored_bytes, input_file);
      break;
  }
  (void)ignored;
}

std::array<uint8_t, 3> read_buffers() {
  if (stored_bytes == 1) return {index_read, 0, 0};
  if (stored_bytes == 2) return {word_buffer[0], word_buffer[1], 0};
  return {bgr_buffer[0], bgr_buffer[1], bgr_buffer[2]};
}

}  // namespace

void plain_start_tga_pixels(uint8_t bytes, bool packets, long offset) {
  stored_bytes = bytes;
  run_length = packets;
  packet_count = packet_is_run = 0;
  word_buffer = {};
  bgr_buffer = {};
  index_read = 0;
  std::fseek(input_file, offset, SEEK_SET);
}

std::array<uint8_t, 3> plain_next_tga_pixel() {
  if (!run_length) {
    read_tga_pixel();
    return read_buffers();
  }
  if (packet_count == 0) {
    const auto header = static_cast<uint8_t>(std::fgetc(input_file));
    packet_is_run = header & 0x80;
    packet_count = uint8_t((header & 0x7F) + 1);
    read_tga_pixel();
  }
  const std::array<uint8_t, 3> pixel = read_buffers();
  --packet_count;
  if (packet_is_run == 0 && packet_count != 0) read_tga_pixel();
  return pixel;
}
