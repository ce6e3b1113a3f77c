// The Targa reader with both ways of making a palette, dithering and the header dump.
#include "one_run.h"

namespace {

constexpr std::array<fuzz::Variant, 7> variants = {{
    {nullptr, "Esc"},
    {"/s", "wait:2000 x"},
    {"/s", "wait:3 Esc"},
    {"/d", "Esc"},
    {"/de", "Esc"},
    {"/x", "Esc"},
    {"/v", "Esc"},
}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::run_picked("PIC.TGA", variants, data, size);
  return 0;
}
