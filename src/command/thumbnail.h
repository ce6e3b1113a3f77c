// ornu --thumbnail SIZE FILE OUT.png: the first picture of FILE as the PC showed it, cut to
// the part of the screen the picture covers, scaled to fit SIZE, with no key waits.
#pragma once

#include "command/command_line.h"

// The exit code: 0, or 1 with one line on the error stream.
int make_thumbnail(const CommandLine& line);
