// The peer of the GIF benchmark: Debian's giflib decoding every image of a file row by row
// into one row buffer, the quickest way it offers, then exiting.
#include <gif_lib.h>

#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  int error = 0;
  GifFileType* gif = DGifOpenFileName(argv[1], &error);
  if (gif == nullptr) return 1;
  std::vector<GifPixelType> row(65536);
  unsigned long checksum = 0;
  GifRecordType type = UNDEFINED_RECORD_TYPE;
  do {
    if (DGifGetRecordType(gif, &type) != GIF_OK) return 1;
    if (type == IMAGE_DESC_RECORD_TYPE) {
      if (DGifGetImageDesc(gif) != GIF_OK) return 1;
      for (int y = 0; y < gif->Image.Height; ++y) {
        if (DGifGetLine(gif, row.data(), gif->Image.Width) != GIF_OK) return 1;
        checksum += row[0];
      }
    } else if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* extension = nullptr;
      if (DGifGetExtension(gif, &code, &extension) != GIF_OK) return 1;
      while (extension != nullptr) {
        if (DGifGetExtensionNext(gif, &extension) != GIF_OK) return 1;
      }
    }
  } while (type != TERMINATE_RECORD_TYPE);
  DGifCloseFile(gif, &error);
  // The checksum keeps the rows from being optimised away; it is not the exit code.
  return checksum == 0xFFFFFFFFFFFFFFFFul ? 3 : 0;
}
