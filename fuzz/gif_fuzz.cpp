// The GIF stream reader with its show, the split files and the cut-off copy.
#include "one_run.h"

namespace {

// A wait lets an animation run a few images before the key ends it.
constexpr std::array<fuzz::Variant, 9> variants = {{
    {nullptr, "wait:200 x"},
    {"/o", "wait:200 x"},
    {"/o2", "wait:50 p Esc wait:50 x"},
    {"/p", "wait:200 x"},
    {"/b", "Space Space Space Esc"},
    {"/bp", "Space Space Esc"},
    {"/de", "wait:100 x"},
    {"/d", "wait:100 x"},
    {"/v", "wait:100 x"},
}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::run_picked("PIC.GIF", variants, data, size);
  return 0;
}
