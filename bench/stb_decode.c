/* The single-file decoder peer: Debian's stb_image decoding the whole picture into memory,
   then exiting. A GIF is decoded frame by frame to its end, as the other peers decode it;
   every other file with stbi_load. */
#include <stb/stb_image.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static unsigned char* whole_file(const char* name, long* length) {
  FILE* file = fopen(name, "rb");
  if (file == NULL) return NULL;
  unsigned char* bytes = NULL;
  if (fseek(file, 0, SEEK_END) == 0 && (*length = ftell(file)) > 0 &&
      fseek(file, 0, SEEK_SET) == 0 && (bytes = malloc((size_t)*length)) != NULL &&
      fread(bytes, 1, (size_t)*length, file) != (size_t)*length) {
    free(bytes);
    bytes = NULL;
  }
  fclose(file);
  return bytes;
}

static unsigned char* all_frames(const char* name, int* frames) {
  long length = 0;
  unsigned char* bytes = whole_file(name, &length);
  if (bytes == NULL) return NULL;
  int width = 0, height = 0, channels = 0;
  int* delays = NULL;
  unsigned char* pixels = stbi_load_gif_from_memory(bytes, (int)length, &delays, &width,
                                                    &height, frames, &channels, 0);
  free(bytes);
  stbi_image_free(delays);
  return pixels;
}

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const size_t name_length = strlen(argv[1]);
  const int gif = name_length > 4 && strcasecmp(argv[1] + name_length - 4, ".gif") == 0;
  int width = 0, height = 0, channels = 0, frames = 1;
  unsigned char* pixels =
      gif ? all_frames(argv[1], &frames) : stbi_load(argv[1], &width, &height, &channels, 0);
  if (pixels == NULL) return 1;
  /* The first byte keeps the decoding from being optimised away; it is not the exit code. */
  const int first = pixels[0];
  stbi_image_free(pixels);
  return first == 256 || frames == 0 ? 3 : 0;
}
