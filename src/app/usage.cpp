/*
 * Writes two screens of usage text to dos_stdout with a key read between them, then one line for
 * Linux users to dos_stderr. ornu_main calls it when there is no argument and then ends the
 * program with exit code 1.
 */
#include "app/usage.h"

#include <cstdio>

#include "platform/pc.h"
#include "shared/cp866.h"

// Each screen is a template argument of cp866, so it has to be a literal known at compile time;
// nothing computed at run time can be put into it.
void print_usage() {
  // The Latin p and P inside some Russian words are the program's own spelling.
  std::fputs(cp866<"\n"
                   "\n"
                   "Ornu v1.0 image viewer\n"
                   "Вызов: Ornu Infile [/Options]\n"
                   "\n"
                   "Pежимы: /Lfilename - сохpанить инфоpмацию об изобpажении\n"
                   "\t\tв файле filename\n"
                   "\t/Fxx - создать файл .BMP (только для True Color)\n"
                   "\t\tс обнуленными младшими xx битами\n"
                   "\t\tдля каждой компоненты цвета\n"
                   "\t/Mxx - создать изобpажение, состоящее из xx\n"
                   "\t\tповтоpяющихся исходных обpазов\n"
                   "\t/Tnnn - показывать в течение nnn секунд\n"
                   "\t/TSnnn - то же, без очистки экрана\n"
                   "press any key...\n">(),
             dos_stdout);
  // The key only paces the two screens. Its value is dropped, and the prompt for it is the last
  // line of the text above, so the read has to stay behind that output.
  bios_key_read();
  // Case matters in these letters: apply_letter_switches looks for the lower-case ones, while the
  // options of the first screen are matched as capitals. With /o2 the 8-bit keep mask is shifted
  // left twice, which clears its two lowest bits.
  std::fputs(cp866<"\t/d to dither Hi-Color image downto 640x480x256\n"
                   "\t/e to use only EGA palette to dither Hi-Color image\n"
                   "\t/x explore image parameters\n"
                   "\t/v to disable VESA and use 320x200x256\n"
                   "\t/s to force slow but finest palette calculations\n"
                   "\n"
                   "\t/b enable deBug messages\n"
                   "\t/o cut Off non-image .GIF extensions\n"
                   "\t/onn same as /o plus clear (zero) the nn least bits of palette\n"
                   "\t/p sPlit .GIF file into separate images\n"
                   "\n"
                   "Infile - файл BMP (Windows Bitmap 1, 4, 8, 24 bit per pixel)\n"
                   "или PCX (Paint Brush 320x200, 256 color)\n"
                   "по умолчанию изобpажение выводится на экpан\n"
                   "в режимах 640x480 16bit, 640x480 15bit, 640x480x256\n"
                   "и 320x200x256 (проверяются в порядке перечисления)\n">(),
             dos_stdout);
  // The screens are the DOS program's, in Russian; a Linux user is told where to look.
  std::fputs("ornu: no input file; 'ornu --help' describes the command line in English.\n",
             dos_stderr);
}
