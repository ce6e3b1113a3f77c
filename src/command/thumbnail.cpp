#include "command/thumbnail.h"

#include <cstdio>

int make_thumbnail(const CommandLine& line) {
  std::fprintf(stderr, "ornu: cannot make a thumbnail of %s yet\n", line.thumbnail_file.c_str());
  return 1;
}
