/*
 * Answers --help and --version with fixed text on standard output. Both functions return 0
 * whatever the write gave, and neither reads or changes any state of the viewer, so they need no
 * set-up before them.
 */
#include "command/help.h"

#include <cstdio>

namespace {

// A raw string: line breaks, quotes and backslashes are printed exactly as they stand, so a
// comment or indent added inside would be printed too, and the text ends at the first closing
// parenthesis followed by a double quote. Nothing ties its ranges and letters to the code that
// applies them: SIZE is checked by size_of in command_line.cpp, the letters by
// apply_letter_switches, and the values of /M, /T, /F and /L by apply_positional_options, so a
// change there has to be repeated here. For example, /T0 holds for one second, because a zero is
// raised to 1.
constexpr const char* help_text = R"(Usage: ornu FILE... [/OPTIONS]
       ornu --shots DIR FILE... [/OPTIONS]
       ornu --thumbnail SIZE FILE OUT.png
       ornu --help | -h | --version

Shows BMP, GIF (animated), PCX, Targa (.TGA, .RLE) and SCN scanner pictures as a
DOS PC with a VGA or VESA adapter showed them, waits for a key and ends. Several
files are shown one after another. After the first, an argument is an input
file when it names an existing file, or when it ends in .bmp, .gif, .pcx, .tga,
.rle or .scn and is not shaped like an option word (a '/' and no other '/'):
a missing one is then reported, never taken for the option word. The first
other argument is the option word. A file that cannot be shown gets the
program's own message and a line 'ornu: FILE: REASON'.

Dash options may stand anywhere; '--' ends them (ornu -- -odd.bmp):
  --shots DIR    write a PNG shot of every picture into DIR, with no display
  --thumbnail SIZE FILE OUT.png
                 the first picture of FILE as the PC showed it, cut to the
                 part it covers and scaled to SIZE pixels on its longer side

The option word is one word beginning with '/'. Letters anywhere in it:
  d    dither true-colour pictures to 256 colours (with e: to the EGA colours)
  e    the 16 EGA colours only
  v    no VESA: 320x200 in 256 colours
  s    Targa: the slow but finest palette
  x    Targa: print the header and end
  b    GIF: debug messages, a key after every image
  o    GIF: write a copy without the other extensions (PIC.GIT for PIC.GIF,
       pic.git for pic.gif); onn also clears the nn lowest bits of the palette
  p    GIF: split into one file per image (z00z.gif, z01z.gif, ...; with
       several files the numbers go on from one to the next)
and one option told by its first two characters (BMP pictures):
  /Mnn     write the picture repeated nn times, one above the other (PI!.BMP;
           pi!.bmp for a name in lower case)
  /Tnnn    show for nnn seconds; /TSnnn the same without clearing the screen:
           the picture stays after the program ends (a window until a key)
  /Fnn     copy a 24-bit picture with the bits of the mask nn cleared (PIC.BM)
  /Lname   list the palette and the header into the file name, spelled as
           given (no name: the console)

Keys: any key ends a picture (in a GIF show, after the current image); p opens
the palette editor: arrows move, g takes a colour, p puts it, s writes the
palette back into the BMP file, Esc leaves. SCN pictures: z the next scale,
e the region editor (arrows, Tab, grey + and -; Enter, F1, F2 filter the file
in place), any other key ends. In a window, F11 or Alt+Enter: full screen.
With several files, the key that ends a picture also chooses the next: q ends
them all, Backspace or PgUp brings the previous one, any other key the next.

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
  // fputs adds no newline and gives percent signs no meaning, so the text can be edited freely but
  // has to bring its own final line break.
  std::fputs(help_text, stdout);
  return 0;
}

int print_version() {
  // ORNU_VERSION has to be a C string, as it is printed through %s.
  std::printf("ornu %s\n", ORNU_VERSION);
  return 0;
}
