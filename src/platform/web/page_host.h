// How the page runs the program: the browser's host, in place of run_command. The page
// gives the files chosen and the option word through the functions page_host.cpp exports;
// each choice is one command line, its files shown in turn on one emulated PC.
#pragma once

#include "platform/host.h"

// Keeps `entry` for the runs the page asks for. main calls it and returns; the page's
// runtime stays for as long as the page.
void page_serve(ProgramEntry entry);
