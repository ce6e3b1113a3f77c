// How long a viewer takes from exec to a window that shows the picture, and its peak memory
// by then: it starts the command, reads two rows of the X screen (y = 150 and 470, which a
// 640x480 picture covers whether its window is at the corner or centred on a 1024x768
// screen) until both hold the picture's colour somewhere, then reads the process's VmHWM
// 200 ms later and ends it.
//
// Usage: first_frame RRGGBB COMMAND [ARGUMENT...]   (DISPLAY names the X server)
// Prints: milliseconds to the first frame, and the peak resident KB.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

extern char** environ;

namespace {

double now_ms() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// Whether the screen's row `y` shows `colour` (0xRRGGBB) anywhere.
bool row_shows(Display* display, Window root, int width, int y, unsigned long colour) {
  XImage* row = XGetImage(display, root, 0, y, unsigned(width), 1, AllPlanes, ZPixmap);
  if (row == nullptr) return false;
  bool found = false;
  for (int x = 0; x < width && !found; ++x) found = (XGetPixel(row, x, 0) & 0xFFFFFF) == colour;
  XDestroyImage(row);
  return found;
}

long peak_kb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: first_frame RRGGBB COMMAND [ARGUMENT...]\n");
    return 2;
  }
  const unsigned long colour = std::strtoul(argv[1], nullptr, 16);
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "first_frame: no X server\n");
    return 2;
  }
  const Window root = DefaultRootWindow(display);
  const int width = DisplayWidth(display, DefaultScreen(display));
  const double start = now_ms();
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[2], nullptr, nullptr, argv + 2, environ) != 0) return 2;
  double shown = -1;
  long peak = -1;
  while (now_ms() - start < 10000) {
    if (row_shows(display, root, width, 150, colour) &&
        row_shows(display, root, width, 470, colour)) {
      shown = now_ms() - start;
      usleep(200000);  // what the viewer does right after its first frame counts too
      peak = peak_kb(pid);
      break;
    }
    if (waitpid(pid, nullptr, WNOHANG) == pid) {
      pid = 0;
      break;
    }
    usleep(200);
  }
  if (pid != 0) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  XCloseDisplay(display);
  if (shown < 0) {
    std::fprintf(stderr, "first_frame: no frame with the picture\n");
    return 1;
  }
  std::printf("%.2f %ld\n", shown, peak);
  return 0;
}
