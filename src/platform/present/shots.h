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
// How the rows are filtered and compressed (libpng's filter flags, zlib's level and
// strategy). The shots' own settings were chosen by measurement (bench/shot_bench).
struct PngSettings {
  int filters;
  int level;
  int strategy;
};
extern const PngSettings shot_png_settings;

// 8-bit RGB rows as PNG bytes; empty when libpng fails.
std::vector<uint8_t> encode_png(const std::vector<uint8_t>& rgb, uint16_t width, uint16_t height,
                                const PngSettings& settings);
// Writes 8-bit RGB rows as a PNG file, whole or not at all; false, with errno set, when the
// file cannot be written.
bool write_png(const std::string& path, const std::vector<uint8_t>& rgb, uint16_t width,
               uint16_t height);
