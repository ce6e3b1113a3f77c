/*
 * Holds the state of one run's input and output files, with the calls that close and clear it.
 */
#include "run/files.h"

#include "platform/pc.h"

uint16_t file_kind = 0;
FILE* input_file = nullptr;
char input_name[input_name_bytes] = {};
int32_t file_length = 0;
int32_t bytes_left = 0;

FILE* output_file = nullptr;

void close_input_file() {
  if (input_file != nullptr) std::fclose(input_file);
  input_file = nullptr;
}

void close_output_file() {
  if (output_file != nullptr && output_file != dos_stdout) std::fclose(output_file);
  output_file = nullptr;
}

// Only forgets the streams: close them first, or their handles are lost.
void reset_files() {
  file_kind = 0;
  input_file = nullptr;
  input_name[0] = '\0';
  file_length = 0;
  bytes_left = 0;
  output_file = nullptr;
}
