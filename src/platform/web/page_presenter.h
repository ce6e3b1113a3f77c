// The page presenter: the adapter's picture on the page's canvas, the page's keys through
// the key table, console text into the page. Its waits are the browser's: the program's
// stack is put aside while the page goes on (Asyncify), and a key ends a wait at once.
#pragma once

#include <string>

#include "platform/internal.h"
#include "platform/present/presenter.h"

const Presenter& page_presenter();

// The program reads a key: what it shows is put on the canvas now, the text screen in text
// mode, and the page learns that the program waits.
void page_presenter_key_read();
// A mode set is about to replace the picture: it goes on the canvas first, so that the
// canvas ends with the last picture of a run, as the last shot does.
void page_presenter_before_mode_set();
// A line of the host's own for the error stream, when no run could start.
void page_presenter_error(const std::string& line);

// Thrown out of a wait when the page gives the run up (other files were chosen); the host
// catches it where it entered the program.
struct PageRunAbandoned {};
