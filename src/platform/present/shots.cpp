#include "platform/present/shots.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/atomic_file.h"
#include "platform/present/png_encode.h"
#include "platform/vga.h"

namespace {

struct Shots {
  std::string dir;
  unsigned count = 0;
  ShotPicture last;
  ShotPicture now;
  std::vector<uint8_t> rgb;
  // The adapter's count of changes when the picture was last compared: while it stays, so
  // does the picture.
  std::optional<uint64_t> generation;
  std::string failure;  // why a shot could not be written; then no more are taken
};
Shots shots;

void note_failed_shot(const char* name, int error) {
  shots.failure = "ORNU_SHOTS=" + shots.dir + ": cannot write " + name + ": " +
                  (error != 0 ? std::strerror(error) : "the PNG could not be made");
}

uint32_t colour_at(const ShotPicture& picture, size_t pixel) {
  if (!picture.palette.empty()) return picture.palette[picture.pixels[pixel]];
  const uint8_t* rgb = &picture.pixels[3 * pixel];
  return uint32_t{rgb[0]} << 16 | uint32_t{rgb[1]} << 8 | rgb[2];
}

// Whether the two show the same colours, however they hold them. Under the same palette
// the pixels before the first register that differs are the same.
bool same_picture(const ShotPicture& a, const ShotPicture& b) {
  if (a.width != b.width || a.height != b.height) return false;
  const size_t pixels = size_t{a.width} * a.height;
  size_t from = 0;
  if (a.palette == b.palette && a.pixels.size() == b.pixels.size()) {
    if (a.pixels == b.pixels) return true;
    from = size_t(std::mismatch(a.pixels.begin(), a.pixels.end(), b.pixels.begin()).first -
                  a.pixels.begin());
    if (a.palette.empty()) from /= 3;
  }
  for (size_t k = from; k < pixels; ++k) {
    if (colour_at(a, k) != colour_at(b, k)) return false;
  }
  return true;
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
  if (shots.dir.empty() || !shots.failure.empty() || !vga_is_graphics() ||
      shots.generation == vga.generation) {
    return;
  }
  shots.generation = vga.generation;
  shot_render(shots.now, shots.rgb);
  if (same_picture(shots.now, shots.last)) return;
  char name[32];
  std::snprintf(name, sizeof name, "/shot-%03u.png", ++shots.count);
  errno = 0;
  if (!write_png(shots.dir + name, shots.now)) {
    note_failed_shot(name + 1, errno);
    return;
  }
  std::swap(shots.last, shots.now);
}

void shot_render(ShotPicture& picture, std::vector<uint8_t>& rgb) {
  picture.width = vga_width();
  picture.height = vga_height();
  if (vga_render_registers(picture.pixels, picture.palette)) return;
  vga_render_rgb(rgb);
  if (png_index_colours(rgb.data(), rgb.size() / 3, picture.palette, picture.pixels)) return;
  picture.palette.clear();
  picture.pixels.swap(rgb);
}

std::vector<uint8_t> shot_png(const ShotPicture& picture) {
  const size_t row_bytes = size_t{picture.width} * (picture.palette.empty() ? 3 : 1);
  std::vector<const uint8_t*> rows(picture.height);
  for (size_t y = 0; y < rows.size(); ++y) rows[y] = picture.pixels.data() + y * row_bytes;
  std::vector<uint8_t> bytes;
  png_encode({picture.width, picture.height, picture.palette, rows}, bytes);
  return bytes;
}

bool write_png(const std::string& path, const ShotPicture& picture) {
  const std::vector<uint8_t> bytes = shot_png(picture);
  if (bytes.empty()) return false;
  // Whole or not at all: the shot appears at a close that found every byte written.
  return atomic_file_write(path, bytes);
}

const std::string& shots_failure() {
  return shots.failure;
}
