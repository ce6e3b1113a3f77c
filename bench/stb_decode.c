/* The single-file decoder peer: Debian's stb_image loading the whole picture into memory,
   then exiting. */
#include <stb/stb_image.h>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  int width = 0, height = 0, channels = 0;
  unsigned char* pixels = stbi_load(argv[1], &width, &height, &channels, 0);
  if (pixels == 0) return 1;
  /* The first byte keeps the load from being optimised away; it is not the exit code. */
  const int checksum = pixels[0];
  stbi_image_free(pixels);
  return checksum == 256 ? 3 : 0;
}
