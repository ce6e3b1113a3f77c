// The page presenter: the adapter's picture on the page's canvas, the page's keys through
// the key table, console text into the page. Its waits are the browser's: the program's
// stack is put aside while the page goes on (Asyncify), and a key ends a wait at once.
#pragma once

#include "platform/internal.h"
#include "platform/present/presenter.h"

const Presenter& page_presenter();

// Thrown out of a wait when the page gives the run up (other files were chosen); the host
// catches it where it entered the program.
struct PageRunAbandoned {};
