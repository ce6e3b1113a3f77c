#include "command/help.h"

#include <cstdio>

namespace {

constexpr const char* help_text = R"(Usage: ornu FILE... [/OPTIONS]
       ornu --help | -h | --version

Shows BMP, GIF (animated), PCX, Targa (.TGA, .RLE) and SCN scanner pictures as a
DOS PC with a VGA or VESA adapter showed them, waits for a key and ends. Several
files are shown one after another. An argument that names an existing file or
directory is an input file; the first other argument is the option word.

The option word is one word beginning with '/'. Letters anywhere in it:
  d    dither true-colour pictures to 256 colours (with e: to the EGA colours)
  e    the 16 EGA colours only
  v    no VESA: 320x200 in 256 colours
  s    Targa: the slow but finest palette
  x    Targa: print the header and end
  b    GIF: debug messages, a key after every image
  o    GIF: write a copy without the other extensions (PIC.GIT for PIC.GIF);
       onn also clears the nn lowest bits of the palette
  p    GIF: split into one file per image (Z00Z.GIF, Z01Z.GIF, ...)
and one option told by its first two characters (BMP pictures):
  /Mnn     write the picture repeated nn times, one above the other (PI!.BMP)
  /Tnnn    show for nnn seconds; /TSnnn the same without clearing the screen:
           the picture stays after the program ends (a window until a key)
  /Fnn     copy a 24-bit picture with the bits of the mask nn cleared (PIC.BM)
  /Lname   list the palette and the header into the file name (no name: the
           console)

Keys: any key ends a picture (in a GIF show, after the current image); p opens
the palette editor: arrows move, g takes a colour, p puts it, s writes the
palette back into the BMP file, Esc leaves. SCN pictures: z the next scale,
e the region editor (arrows, Tab, grey + and -; Enter, F1, F2 filter the file
in place), any other key ends. In a window, F11 or Alt+Enter: full screen.

Settings of the emulated PC (environment variables):
  ORNU_DISPLAY   window, terminal or none (PNG shots only)
  ORNU_TERMINAL  kitty, sixel or cells: how a terminal draws the picture
                 (asked of the terminal when unset)
  ORNU_SCALE     1 to 16: the window's first size as that multiple of the
                 picture (unset: as large as fits two-thirds of the screen)
  ORNU_SHOTS     a directory for PNG shots of every picture shown
  ORNU_KEYS      a key timeline, such as 'wait:20 p Right g Esc'; with
                 ORNU_DISPLAY=none and ORNU_KEYS unset there is no keyboard
  ORNU_VESA      off, or the adapter's modes: a comma list of [-]MODE[:GRAN]
                 with MODE 101, 110 or 111
  ORNU_TICKS     the tick counter's start
  ORNU_FREE_KB   the free disk space DOS reports, in KB
  ORNU_CONSOLE   cp866: the program's texts in their original bytes

Exit codes: 0 when the picture was shown or the tool did its work; 1 when a file
cannot be read or written or a setting cannot be used, after the usage screens,
and when an SCN picture ends; with several files, the highest of their codes.
)";

}  // namespace

// Flushed when the process ends, which reports a write that failed with its reason.
int print_help() {
  std::fputs(help_text, stdout);
  return 0;
}

int print_version() {
  std::printf("ornu %s\n", ORNU_VERSION);
  return 0;
}
