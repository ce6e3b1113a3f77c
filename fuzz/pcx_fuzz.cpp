// The PCX reader, in every adapter it can meet.
#include "one_run.h"

namespace {

constexpr std::array<fuzz::Variant, 3> variants = {{
    {nullptr, "x Esc"},
    {"/v", "x Esc"},
    {"/e", "x Esc"},
}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::run_picked("PIC.PCX", variants, data, size);
  return 0;
}
