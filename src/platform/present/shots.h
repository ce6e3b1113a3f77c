// PNG shots of the visible picture: shot-001.png, shot-002.png, ... in one directory,
// each written only when the picture changed since the last one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/internal.h"

// Checks that `dir` can be written; an empty dir turns shots off.
std::optional<std::string> shots_start(const std::string& dir);
// Shoots the picture if the adapter shows graphics and it changed since the last shot. After
// a shot that could not be written whole no more are taken.
void shot_take();
// Why a shot could not be written, as one line; empty while every shot was.
const std::string& shots_failure();
// A picture as the shots keep it: a colour register a pixel with the registers' colours
// (0xRRGGBB), when it has at most 256 colours; else RGB, three bytes a pixel, and no palette.
struct ShotPicture {
  uint16_t width = 0, height = 0;
  std::vector<uint32_t> palette;
  std::vector<uint8_t> pixels;
};

// The adapter's picture as a shot holds it: registers where the mode has them, else the RGB
// it shows (in `rgb`, a buffer kept between calls), made registers again when it has at
// most 256 colours.
void shot_render(ShotPicture& picture, std::vector<uint8_t>& rgb);
// The picture's PNG bytes: a palette PNG of its registers, or 8-bit RGB.
std::vector<uint8_t> shot_png(const ShotPicture& picture);
// Writes the picture as a PNG file, whole or not at all; false, with errno set, when the
// file cannot be written.
bool write_png(const std::string& path, const ShotPicture& picture);
