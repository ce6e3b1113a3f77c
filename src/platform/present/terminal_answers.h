// What the terminal says it can draw. At start the presenter asks (the kitty graphics
// query, the cell size in pixels, and the device attributes, which every terminal answers,
// last) and reads the answers out of its input, so that none of their bytes is taken for
// a key: everything else that comes is passed on as typed. Pure.
#pragma once

#include <string>
#include <string_view>

#include "platform/internal.h"

constexpr char terminal_query[] = "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\\x1b[16t\x1b[c";

struct TerminalAnswers {
  bool kitty = false;                   // the graphics query was answered OK
  bool sixel = false;                   // the device attributes name sixel graphics (4)
  bool answered = false;                // the device attributes came: no answer is still on its way
  int cell_width = 0, cell_height = 0;  // the cell size in pixels, when the terminal told
  std::string pending;                  // the start of an answer, or of a key sequence
  std::string typed;                    // bytes that were no answer, in order
};

// Reads `bytes` from the terminal's input.
void terminal_answers_feed(TerminalAnswers& answers, std::string_view bytes);
// Input went quiet: what is pending is no answer after all.
void terminal_answers_flush(TerminalAnswers& answers);
