/* The window's first frame: runs a viewer on the X display of DISPLAY and times it from its
   exec to the first of its windows that is mapped and shows the picture, known by the
   colour at the window's centre. Then, after a settling moment, reads the viewer's peak
   resident memory and ends it.

   Usage: first_frame RED GREEN BLUE TOLERANCE SETTLE_MS TIMEOUT_MS COMMAND [ARGUMENT...]
   Prints "MILLISECONDS PEAK_KB"; exit code 1 when no such window came in time. */
#define _GNU_SOURCE
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

enum { most_windows = 64 };

static double now_ms(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

/* A window that goes away between its map and the look at it is no error here. */
static int ignore_error(Display* display, XErrorEvent* error) {
  (void)display;
  (void)error;
  return 0;
}

static pid_t start_viewer(char** command) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  const int null = open("/dev/null", O_RDWR);
  dup2(null, 0);
  dup2(null, 1);
  dup2(null, 2);
  execvp(command[0], command);
  _exit(127);
}

static long peak_kb(pid_t pid) {
  char name[64];
  snprintf(name, sizeof name, "/proc/%d/status", (int)pid);
  FILE* status = fopen(name, "r");
  if (status == NULL) return 0;
  char line[256];
  long kb = 0;
  while (fgets(line, sizeof line, status) != NULL) {
    if (strncmp(line, "VmHWM:", 6) == 0) kb = strtol(line + 6, NULL, 10);
  }
  fclose(status);
  return kb;
}

static void end_viewer(pid_t pid) {
  kill(pid, SIGTERM);
  for (int k = 0; k < 100; ++k) {
    if (waitpid(pid, NULL, WNOHANG) == pid) return;
    usleep(10000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, NULL, 0);
}

/* Whether the screen at the window's centre has the colour, each channel within `tolerance`. */
static int shows(Display* display, Window window, const int colour[3], int tolerance) {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable)
    return 0;
  const Window root = DefaultRootWindow(display);
  int x = 0, y = 0;
  Window child;
  XTranslateCoordinates(display, window, root, attributes.width / 2, attributes.height / 2, &x,
                        &y, &child);
  XImage* image = XGetImage(display, root, x, y, 1, 1, AllPlanes, ZPixmap);
  if (image == NULL) return 0;
  const unsigned long pixel = XGetPixel(image, 0, 0);
  const unsigned long masks[3] = {image->red_mask, image->green_mask, image->blue_mask};
  XDestroyImage(image);
  for (int c = 0; c < 3; ++c) {
    unsigned long mask = masks[c], value = pixel & mask;
    while (mask != 0 && (mask & 1) == 0) {
      mask >>= 1;
      value >>= 1;
    }
    const int level = mask == 0 ? 0 : (int)(value * 255 / mask);
    if (abs(level - colour[c]) > tolerance) return 0;
  }
  return 1;
}

int main(int argc, char** argv) {
  if (argc < 8) return 2;
  const int colour[3] = {atoi(argv[1]), atoi(argv[2]), atoi(argv[3])};
  const int tolerance = atoi(argv[4]);
  const int settle_ms = atoi(argv[5]), timeout_ms = atoi(argv[6]);
  Display* display = XOpenDisplay(NULL);
  if (display == NULL) return 2;
  XSetErrorHandler(ignore_error);
  XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
  XSync(display, False);

  const double start = now_ms();
  const pid_t pid = start_viewer(argv + 7);
  Window windows[most_windows];
  int mapped = 0;
  double shown = -1;
  while (shown < 0 && now_ms() - start < timeout_ms) {
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == MapNotify && mapped < most_windows) windows[mapped++] = event.xmap.window;
    }
    for (int k = 0; k < mapped && shown < 0; ++k) {
      if (shows(display, windows[k], colour, tolerance)) shown = now_ms() - start;
    }
    if (shown < 0) usleep(200);
  }
  if (shown >= 0) usleep((useconds_t)settle_ms * 1000);
  const long kb = peak_kb(pid);
  end_viewer(pid);
  XCloseDisplay(display);
  if (shown < 0) return 1;
  printf("%.2f %ld\n", shown, kb);
  return 0;
}
