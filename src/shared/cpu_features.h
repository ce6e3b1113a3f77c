// Instructions beyond the build's baseline that a routine may use where the processor has
// them, as the C library found them at start: asking the processor again costs a trap into
// the hypervisor on a virtual machine, a good part of a short run.
#pragma once

#if defined(__x86_64__) && __has_include(<sys/platform/x86.h>)
// A C header: its _Bool is a type that g++ knows in C++ and clang does not.
#if defined(__clang__)
#define _Bool bool
#include <sys/platform/x86.h>
#undef _Bool
#else
#include <sys/platform/x86.h>
#endif
#define ORNU_X86_FEATURES 1
#endif

inline bool cpu_has_ssse3() {
#if ORNU_X86_FEATURES
  return CPU_FEATURE_ACTIVE(SSSE3);
#else
  return false;
#endif
}

inline bool cpu_has_avx2() {
#if ORNU_X86_FEATURES
  return CPU_FEATURE_ACTIVE(AVX2);
#else
  return false;
#endif
}
