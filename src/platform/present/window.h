// The `window` presenter: the adapter's picture in an SDL2 window, the keys typed into it.
#pragma once

#include <string>

#include "platform/internal.h"
#include "platform/present/presenter.h"

const Presenter& window_presenter();

// Starts SDL's video (once) and tells whether a display server answers; if not, why.
bool window_display_reachable(std::string& why_not);

// Presents the adapter's picture now, whatever the frame rate; for measuring a frame.
void window_present_now();

// Where the 4:3 picture goes in an output of that many pixels: as large as fits, centred,
// the rest black.
struct PictureRect {
  int x, y, width, height;
};
PictureRect picture_rect(int output_width, int output_height);

// The first window is the largest whole multiple of the picture's 4:3 size (320x240 for
// 320x200) that fits the usable screen area, at least one.
int first_window_scale(int mode_width, int usable_width, int usable_height);
