// The program's entry: usage, options, VESA set-up, identification and dispatch to the
// reader of the file kind.
#pragma once

// Returns the exit code; most runs end inside a reader instead.
int ornu_main(int argc, char** argv);
// Before the first run of a command: what lasts across its runs starts afresh.
void ornu_begin_command();
