// Feeds arbitrary bytes to the GIF LZW decoder as one image's raster data, at a width taken
// from the first two bytes, with every pixel recorded and checked against that width.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "display/pixel.h"
#include "formats/gif_bytes.h"
#include "formats/gif_lzw.h"
#include "run/files.h"
#include "run/options.h"

namespace {

uint16_t image_width = 0;

void check_pixel(uint16_t x, uint16_t /*y*/, uint16_t value) {
  if (x >= image_width || value > 0xFF) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // Small widths find the row handling's edges sooner; 0 is one of them.
  image_width = static_cast<uint16_t>((data[0] | (data[1] << 8)) % 1024);
  FILE* file = std::tmpfile();
  if (file == nullptr) return 0;
  std::fwrite(data + 2, 1, size - 2, file);
  std::rewind(file);
  input_file = file;
  put_pixel = check_pixel;
  opt_dither = false;
  gif_row = 0;
  const int16_t result = gif_decode_image(image_width);
  if (result > 0) std::abort();
  std::fclose(file);
  input_file = nullptr;
  return 0;
}
