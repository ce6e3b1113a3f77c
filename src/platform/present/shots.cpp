#include "platform/present/shots.h"

#include <png.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/atomic_file.h"
#include "platform/vga.h"

namespace {

struct Shots {
  std::string dir;
  unsigned count = 0;
  uint16_t last_width = 0, last_height = 0;
  std::vector<uint8_t> last_rgb;
  std::vector<uint8_t> rgb;
  std::string failure;  // why a shot could not be written; then no more are taken
};
Shots shots;

void note_failed_shot(const char* name, int error) {
  shots.failure = "ORNU_SHOTS=" + shots.dir + ": cannot write " + name + ": " +
                  (error != 0 ? std::strerror(error) : "the PNG could not be made");
}

}  // namespace

std::optional<std::string> shots_start(const std::string& dir) {
  shots = {};
  if (dir.empty()) return std::nullopt;
  struct stat info {};
  if (stat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
      access(dir.c_str(), W_OK | X_OK) != 0) {
    return "ORNU_SHOTS=" + dir + ": not a directory that can be written";
  }
  shots.dir = dir;
  return std::nullopt;
}

void shot_take() {
  if (shots.dir.empty() || !shots.failure.empty() || !vga_is_graphics()) return;
  uint16_t width = vga_width(), height = vga_height();
  vga_render_rgb(shots.rgb);
  if (width == shots.last_width && height == shots.last_height && shots.rgb == shots.last_rgb) {
    return;
  }
  char name[32];
  std::snprintf(name, sizeof name, "/shot-%03u.png", ++shots.count);
  errno = 0;
  if (!write_png(shots.dir + name, shots.rgb, width, height)) {
    note_failed_shot(name + 1, errno);
    return;
  }
  shots.last_rgb.swap(shots.rgb);
  shots.last_width = width;
  shots.last_height = height;
}

// Every row filtered by the row above: the screens' flat areas and repeated rows become
// zeros without the cost of trying each filter on each row (bench/shot_bench).
const PngSettings shot_png_settings = {PNG_FILTER_UP, 4, Z_DEFAULT_STRATEGY};

namespace {

void append_bytes(png_structp png, png_bytep bytes, png_size_t count) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), bytes, bytes + count);
}

void no_flush(png_structp) {}

}  // namespace

std::vector<uint8_t> encode_png(const std::vector<uint8_t>& rgb, uint16_t width, uint16_t height,
                                const PngSettings& settings) {
  std::vector<uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // Set after the longjmp target, so it must live in memory.
  volatile bool ok = false;
  if (info && setjmp(png_jmpbuf(png)) == 0) {
    png_set_write_fn(png, &out, append_bytes, no_flush);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, settings.filters);
    png_set_compression_level(png, settings.level);
    png_set_compression_strategy(png, settings.strategy);
    png_write_info(png, info);
    for (uint16_t y = 0; y < height; ++y) {
      png_write_row(png, rgb.data() + size_t{y} * width * 3);
    }
    png_write_end(png, info);
    ok = true;
  }
  png_destroy_write_struct(&png, &info);
  if (!ok) out.clear();
  return out;
}

bool write_png(const std::string& path, const std::vector<uint8_t>& rgb, uint16_t width,
               uint16_t height) {
  const std::vector<uint8_t> bytes = encode_png(rgb, width, height, shot_png_settings);
  if (bytes.empty()) return false;
  // Whole or not at all: the shot appears at a close that found every byte written.
  FILE* file = atomic_file_open(path);
  if (!file) return false;
  if (std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
    const int error = errno;
    atomic_file_discard(file);
    errno = error;
    return false;
  }
  return std::fclose(file) == 0;
}

const std::string& shots_failure() {
  return shots.failure;
}
