// What is undone when a termination signal (SIGINT, SIGTERM, SIGHUP, SIGQUIT) ends the
// process, whatever presenter is in use: the files being written are removed and whoever
// changed the terminal gives it back. Then the signal's default action ends the process, so
// the shell sees how it ended. A signal that was ignored when the process started stays
// ignored (nohup, a background job).
#pragma once

#include "platform/internal.h"

// An async-signal-safe routine to run at a termination signal, until it is taken back. The
// handlers are installed at the first registration.
void termination_add_undo(void (*undo)());
void termination_remove_undo(void (*undo)());

// A file to remove at a termination signal. The path is copied into storage the handler
// reads; returns the slot that takes it back, or -1 when the path is too long or every slot
// is taken. Added before the file is made and taken back once it is renamed or removed, a
// file is never without its slot; a signal in between finds no file, which is no harm.
int termination_add_file(const char* path);
void termination_remove_file(int slot);
