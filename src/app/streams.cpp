/*
 * Holds the shared output stream; clearing the pointer makes a repeated close do nothing.
 */
#include "app/streams.h"

#include "platform/pc.h"

FILE* output_file = nullptr;

void close_output_file() {
  if (output_file != nullptr && output_file != dos_stdout) std::fclose(output_file);
  output_file = nullptr;
}
