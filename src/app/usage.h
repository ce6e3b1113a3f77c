// The two-screen usage text shown when no input file is named.
#pragma once

// Prints the first screen, waits for a key, prints the second screen.
void print_usage();
