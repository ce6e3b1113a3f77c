// The `window` presenter: the adapter's picture in an SDL2 window, the keys typed into it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/internal.h"
#include "platform/present/presenter.h"

const Presenter& window_presenter();
// The window's first factor that ORNU_SCALE asks for, set before the presenter opens; unset:
// chosen by the screen.
void window_presenter_use(std::optional<uint8_t> scale);

// Starts SDL's video (once) and tells whether a display server answers; if not, why.
bool window_display_reachable(std::string& why_not);

// SDL's video start asks D-Bus for the session bus. Where none is to be found (no address
// given, none in XDG_RUNTIME_DIR), D-Bus would try to start one by running dbus-launch in
// a child process (and leave a daemon behind where it is installed), which costs the first
// frame about a tenth of its time and gives a viewer nothing. So the address is then set to
// "disabled:".
void leave_session_bus_unstarted();

// Presents the adapter's picture now, whatever the frame rate; for measuring a frame.
void window_present_now();

// Where the 4:3 picture goes in an output of that many pixels: as large as fits, centred,
// the rest black.
struct PictureRect {
  int x, y, width, height;
};
PictureRect picture_rect(int output_width, int output_height);

// The first window is the largest whole multiple of the picture's 4:3 size (320x240 for
// 320x200, 640x480 for the text screen) that fits two-thirds of the usable screen area's
// width and height, at least one: room is left around it, on any screen.
int first_window_scale(int picture_width, int usable_width, int usable_height);
