/*
 * Rebuilds the BMP header record for copying and ends tool runs that cannot go on.
 */
#include "tools/bmp_output.h"

#include <algorithm>
#include <cstdio>

#include "platform/pc.h"
#include "shared/bmp_records.h"
#include "shared/files.h"
#include "shared/headers.h"

namespace {

constexpr uint32_t info_size_core = 12;

}  // namespace

std::array<uint8_t, bmp_header_bytes> bmp_header_as_stored() {
  std::array<uint8_t, bmp_header_bytes> raw = encode(bmp_header);
  if (bmp_header.info_size == info_size_core) {
    // Must follow encode, which leaves these last four bytes zero for this layout.
    std::copy(bmp_core_tail.begin(), bmp_core_tail.end(), raw.end() - bmp_core_tail.size());
  }
  return raw;
}

void refuse_input_as_output(const char* output_name) {
  const char* reason = output_refusal(output_name);
  // A null reason means the name is acceptable.
  if (reason == nullptr) return;
  std::fprintf(dos_stderr, "Output file %s %s; nothing is written.\n", dos_disk_name(output_name),
               reason);
  // Does not return, so the caller never reaches the open that would create the file.
  end_failed_tool();
}

void end_failed_tool() {
  close_input_file();
  discard_output_file();
  dos_exit(1);
}
