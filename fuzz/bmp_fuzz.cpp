// The BMP reader and the tools that start from it: the picture, the palette editor with its
// write-back, /F, /M and /L.
#include "one_run.h"

namespace {

constexpr std::array<fuzz::Variant, 10> variants = {{
    {nullptr, "Esc"},
    {nullptr, "p Right g Right p s Esc"},
    {nullptr, "p shift:down alt:down Down alt:up Up shift:up Esc"},
    {"/F7", "Esc"},
    {"/M2", "Esc"},
    {"/M", "p s Esc"},
    {"/L", "Esc"},
    {"/LINFO.TXT", "p s Esc"},
    {"/de", "Esc"},
    {"/vT1", "wait:100 x"},
}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::run_picked("PIC.BMP", variants, data, size);
  return 0;
}
