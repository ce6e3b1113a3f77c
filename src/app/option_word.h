// Reading the option word: letter switches found anywhere in it, and one positional option
// told by its first two characters. The values land in the run's options.
#pragma once

// Takes the option word from the command line (arguments after it are ignored).
void select_option_word(int argc, char** argv);
// Sets the letter switches from the option word. Returns whether the VESA set-up is to run:
// false when the word holds the letter v.
bool apply_letter_switches();
// Sets the positional values from the option word.
void apply_positional_options();
