// How the page runs the program: as the ornu command does (run_command), on the files of a
// choice that the page has put into the current directory of emscripten's file system in
// memory, with the option word typed and the settings of the page's address.
#pragma once

#include "platform/host.h"

// Keeps the program for the runs the page asks for (page_input, page_run). main calls it and
// returns; the page's runtime stays for as long as the page.
void page_serve(ProgramEntry entry, CommandStart start);
