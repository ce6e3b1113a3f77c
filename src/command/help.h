// What the ornu command answers as Linux programs do, before any picture: --help and
// --version, on standard output.
#pragma once

// Each returns the exit code: 0, or 1 when standard output cannot take the text.
int print_help();
int print_version();
