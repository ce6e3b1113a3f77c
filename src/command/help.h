// What the ornu command answers as Linux programs do, before any picture: --help and
// --version, on standard output.
#pragma once

// Each returns the exit code, 0: what standard output could not take is reported when the
// process ends (host_process_end).
int print_help();
int print_version();
