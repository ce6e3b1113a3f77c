/* The start-up peer: a plain C program linked with Debian's giflib that decodes a GIF file
   whole and exits. */
#include <gif_lib.h>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  int error = 0;
  GifFileType* gif = DGifOpenFileName(argv[1], &error);
  if (gif == NULL) return 1;
  const int decoded = DGifSlurp(gif) == GIF_OK;
  DGifCloseFile(gif, &error);
  return decoded ? 0 : 1;
}
