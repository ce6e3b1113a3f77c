// Every header of the emulated PC but pc.h and host.h includes this first. Program code
// reaches the machine through pc.h alone: the build lets only the platform itself, its
// tests and its benchmarks see the machine's insides.
#pragma once

#ifndef ORNU_PLATFORM_INTERNALS
#error \
    "a header of the emulated PC's insides: program code reaches the machine through platform/pc.h"
#endif
