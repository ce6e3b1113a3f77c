// The program's state as a whole, for a run that does not start in a fresh process.
#pragma once

// Puts every global of the program back to its value at program start, so that a run starts
// as it would in a process of its own. Open files are the host's to close.
void reset_program_state();
