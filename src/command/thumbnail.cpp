#include "command/thumbnail.h"

#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/startup.h"
#include "platform/host.h"
#include "shared/little_endian.h"

namespace {

struct Size {
  int width = 0, height = 0;
};

bool ends_with(const std::string& name, const char* extension) {
  const size_t length = std::strlen(extension);
  return name.size() >= length && strcasecmp(name.c_str() + name.size() - length, extension) == 0;
}

// The picture's size as its header gives it; 0 where the header says nothing usable. The
// program draws every picture from the screen's top left corner, so this is the part of the
// screen it covers, once cut to the screen.
Size header_size(const std::string& file) {
  std::array<uint8_t, 26> header = {};
  if (FILE* in = std::fopen(file.c_str(), "rb")) {
    const size_t got = std::fread(header.data(), 1, header.size(), in);
    std::fclose(in);
    if (got < header.size()) return {};
  }
  const uint8_t* h = header.data();
  if (ends_with(file, ".bmp")) {
    // An OS/2 header holds 16-bit sizes; the height's low 16 bits, signed, are the rows.
    if (load_le32(h + 14) == 12) return {load_le16(h + 18), std::abs(int16_t(load_le16(h + 20)))};
    return {std::max(0, int32_t(load_le32(h + 18))), std::abs(int16_t(load_le16(h + 22)))};
  }
  if (ends_with(file, ".gif")) return {load_le16(h + 6), load_le16(h + 8)};
  if (ends_with(file, ".pcx"))
    return {load_le16(h + 8) - load_le16(h + 4) + 1, load_le16(h + 10) - load_le16(h + 6) + 1};
  if (ends_with(file, ".tga") || ends_with(file, ".rle"))
    return {load_le16(h + 12), load_le16(h + 14)};
  if (ends_with(file, ".scn")) return {load_le16(h + 8), load_le16(h + 10)};
  return {};
}

// The target's size: the longer side `size`, the other in proportion, 320x200 shown at 4:3
// (its pixels a fifth taller than wide).
Size target_size(Size part, bool quarter_screen, unsigned size) {
  const double shown_height = quarter_screen ? part.height * 1.2 : part.height;
  const double scale = double(size) / std::max<double>(part.width, shown_height);
  return {std::max(1, int(part.width * scale + 0.5)), std::max(1, int(shown_height * scale + 0.5))};
}

// Nearest neighbour: each target pixel takes the source pixel under its centre.
std::vector<uint8_t> scaled(const std::vector<uint8_t>& rgb, int screen_width, Size part,
                            Size target) {
  std::vector<uint8_t> out(size_t(target.width) * size_t(target.height) * 3);
  for (int y = 0; y < target.height; ++y) {
    const int source_y = int((int64_t(2 * y + 1) * part.height) / (2 * int64_t(target.height)));
    for (int x = 0; x < target.width; ++x) {
      const int source_x = int((int64_t(2 * x + 1) * part.width) / (2 * int64_t(target.width)));
      const uint8_t* from = &rgb[3 * (size_t(source_y) * size_t(screen_width) + size_t(source_x))];
      std::copy_n(from, 3, &out[3 * (size_t(y) * size_t(target.width) + size_t(x))]);
    }
  }
  return out;
}

bool same_file(const std::string& a, const std::string& b) {
  struct stat first {
  }, second{};
  return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

int refuse(const std::string& file, const char* why) {
  std::fprintf(stderr, "ornu: %s: %s\n", file.c_str(), why);
  return 1;
}

}  // namespace

int make_thumbnail(const CommandLine& line) {
  const std::string& file = line.thumbnail_file;
  if (same_file(file, line.thumbnail_out)) {
    return refuse(line.thumbnail_out, "is the input file itself; nothing is written");
  }
  const FirstPicture picture = first_picture(file, ornu_main, ornu_begin_command);
  if (!picture.shown) return refuse(file, "no picture to make a thumbnail of");
  Size part = header_size(file);
  if (part.width <= 0 || part.height <= 0) part = {picture.width, picture.height};
  part.width = std::min(part.width, picture.width);
  part.height = std::min(part.height, picture.height);
  const bool quarter_screen = picture.width == 320 && picture.height == 200;
  const Size target = target_size(part, quarter_screen, line.thumbnail_size);
  const std::vector<uint8_t> pixels = scaled(picture.rgb, picture.width, part, target);
  if (!write_png_file(line.thumbnail_out, target.width, target.height, pixels)) {
    const std::string why = std::string("cannot write it: ") + std::strerror(errno);
    return refuse(line.thumbnail_out, why.c_str());
  }
  return 0;
}
