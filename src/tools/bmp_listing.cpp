// /L: a text listing of the BMP's palette and header fields. The BMP reader writes the palette
// lines while it reads the palette; the header lines follow them.

#include <cstdio>

#include "platform/pc.h"
#include "shared/cp866.h"
#include "shared/files.h"
#include "shared/headers.h"
#include "shared/options.h"
#include "tools/bmp_output.h"
#include "tools/bmp_tools.h"

void open_listing() {
  const char* name = listing_name != nullptr ? listing_name : "";
  // Creating the listing would empty the file that is still to be shown.
  refuse_input_as_output(name);
  // A text stream, so that the Russian labels follow the console's convention. Without a file
  // (an empty name included) the listing goes to the console.
  output_file = dos_fopen(name, "wt");
  if (output_file == nullptr) output_file = dos_stdout;
  opt_info_file = true;
}

void write_listing_header() {
  const BmpHeader& h = bmp_header;
  std::fprintf(output_file, cp866<"Имя файла         %s\n">(), input_name);
  std::fprintf(output_file, cp866<"Сигнатуpа файла   %c%c\n">(), h.signature[0], h.signature[1]);
  std::fprintf(output_file, cp866<"Длина файла (DOS) %ld.\n">(), static_cast<long>(h.file_size));
  std::fprintf(output_file, cp866<"Pезеpв            %d, %d\n">(), h.reserved1, h.reserved2);
  std::fprintf(output_file, cp866<"Pасст.до обpаза   %ld.\n">(), static_cast<long>(h.pixel_offset));
  std::fprintf(output_file, cp866<"Шиpина каpтинки   %ld.\n">(), static_cast<long>(h.width));
  std::fprintf(output_file, cp866<"Высота каpтинки   %ld.\n">(), static_cast<long>(h.height));
  std::fprintf(output_file, cp866<"Цветовых планов   %d.\n">(), h.planes);
  std::fprintf(output_file, cp866<"Бит               %d.\n">(), h.bit_count);
}
