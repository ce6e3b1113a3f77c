#include "app/option_word.h"

#include <cstring>

#include "shared/options.h"

namespace {

// The longest run of decimal digits at `text`, 0 for none. The 16-bit accumulation wraps on
// long runs, so the value is the low 16 bits of the number, taken as signed.
int16_t read_digits(const char* text) {
  int16_t value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) value = int16_t(value * 10 + (*text - '0'));
  return value;
}

// An optional sign, then digits; the low 16 bits of the number.
int16_t read_signed_number(const char* text) {
  const bool negative = *text == '-';
  if (*text == '-' || *text == '+') ++text;
  const int16_t magnitude = read_digits(text);
  return negative ? int16_t(-magnitude) : magnitude;
}

// Letters are found anywhere in the word, also inside the value of a positional option.
bool word_has(char letter) {
  return std::strchr(option_word, letter) != nullptr;
}

// One 8-bit left shift per count. The 16-bit counter runs down to 0, so a negative count
// goes round through 65535 and also leaves no bit.
void shift_keep_mask(int16_t count) {
  for (auto remaining = uint16_t(count); remaining != 0; --remaining) {
    palette_keep_mask = uint8_t(palette_keep_mask << 1);
  }
}

}  // namespace

void select_option_word(int argc, char** argv) {
  option_word = (argc > 2 && argv[2][0] == '/') ? argv[2] : nullptr;
}

bool apply_letter_switches() {
  if (option_word == nullptr) return true;
  if (word_has('s')) opt_fast_palette = false;
  if (word_has('d')) opt_dither = true;
  if (word_has('e')) opt_ega = true;
  if (word_has('x')) opt_explore = true;
  // v disables VESA and also hides the letters searched after it.
  if (word_has('v')) return false;
  if (word_has('p')) opt_gif_write = true;
  if (word_has('b')) opt_debug = true;
  if (const char* o = std::strchr(option_word, 'o')) {
    opt_gif_write = true;
    opt_gif_cutoff = true;
    // Nothing or a non-digit after the o reads as 0: the mask stays whole.
    shift_keep_mask(read_signed_number(o + 1));
  }
  return true;
}

void apply_positional_options() {
  if (option_word == nullptr) return;
  const char* value = option_word + 2;
  switch (option_word[1]) {
    case 'M':
      repeat_count = read_digits(value);
      break;
    case 'T':
      if (*value == 'S') {
        keep_picture = true;
        ++value;
      }
      hold_seconds = read_digits(value);
      // A hold is at least one second.
      if (hold_seconds == 0) hold_seconds = 1;
      break;
    case 'F':
      opt_clear_mask = uint16_t(read_signed_number(value));
      break;
    case 'L':
      listing_name = value;
      break;
    default:
      return;
  }
  positional_option = option_word[1];
}
