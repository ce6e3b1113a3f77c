// The option word: which letters and positional values each word sets.
#include "shared/options.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include "app/option_word.h"

namespace {

// Every value the option word can change; the defaults are those of a run without one.
struct Effects {
  bool vesa_setup_runs = true;
  bool fast_palette = true;
  bool dither = false;
  bool ega = false;
  bool explore = false;
  bool gif_write = false;
  bool gif_cutoff = false;
  bool debug = false;
  uint8_t keep_mask = 0xFF;
  int16_t repeat = 0;
  int16_t hold = -1;
  bool keep = false;
  uint16_t clear_mask = 0;
  char positional = 0;
  std::optional<std::string> listing = std::nullopt;

  bool operator==(const Effects&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Effects& e) {
  return out << "{vesa " << e.vesa_setup_runs << ", s " << e.fast_palette << ", d " << e.dither
             << ", e " << e.ega << ", x " << e.explore << ", p " << e.gif_write << ", o "
             << e.gif_cutoff << ", b " << e.debug << ", mask " << int{e.keep_mask} << ", M "
             << e.repeat << ", T " << e.hold << ", TS " << e.keep << ", F " << e.clear_mask
             << ", positional '" << (e.positional ? e.positional : '-') << "', L "
             << e.listing.value_or("(none)") << "}";
}

// Runs the option handling of start-up on "ornu PIC.BMP <word>", or without a second
// argument when `word` is null.
Effects effects_of(const char* word) {
  reset_options();
  std::string program = "ornu", input = "PIC.BMP", option = word ? word : "";
  char* argv[] = {program.data(), input.data(), option.data(), nullptr};
  select_option_word(word ? 3 : 2, argv);
  Effects e;
  e.vesa_setup_runs = apply_letter_switches();
  apply_positional_options();
  e.fast_palette = opt_fast_palette;
  e.dither = opt_dither;
  e.ega = opt_ega;
  e.explore = opt_explore;
  e.gif_write = opt_gif_write;
  e.gif_cutoff = opt_gif_cutoff;
  e.debug = opt_debug;
  e.keep_mask = palette_keep_mask;
  e.repeat = repeat_count;
  e.hold = hold_seconds;
  e.keep = keep_picture;
  e.clear_mask = opt_clear_mask;
  e.positional = positional_option;
  if (listing_name) e.listing = listing_name;
  EXPECT_FALSE(opt_info_file) << "only opening the listing sets it";
  return e;
}

struct Case {
  const char* word;
  Effects expected;
};

const Case cases[] = {
    {nullptr, {}},
    // A second word without "/" is ignored, letters and positional options alike.
    {"d", {}},
    {"T5", {}},
    {"/", {}},
    {"/s", {.fast_palette = false}},
    {"/x", {.explore = true}},
    {"/p", {.gif_write = true}},
    // v stops the search: b after it or before it is not looked at.
    {"/vb", {.vesa_setup_runs = false}},
    {"/bv", {.vesa_setup_runs = false}},
    {"/dv", {.vesa_setup_runs = false, .dither = true}},
    {"/vpo3", {.vesa_setup_runs = false}},
    {"/e", {.ega = true}},
    {"/o", {.gif_write = true, .gif_cutoff = true}},
    {"/o3", {.gif_write = true, .gif_cutoff = true, .keep_mask = 0xF8}},
    {"/o7", {.gif_write = true, .gif_cutoff = true, .keep_mask = 0x80}},
    {"/o8", {.gif_write = true, .gif_cutoff = true, .keep_mask = 0}},
    {"/o9", {.gif_write = true, .gif_cutoff = true, .keep_mask = 0}},
    {"/o-1", {.gif_write = true, .gif_cutoff = true, .keep_mask = 0}},
    {"/o+2", {.gif_write = true, .gif_cutoff = true, .keep_mask = 0xFC}},
    // The count is taken in 16 bits: 65539 is 3, 65536 is 0.
    {"/o65539", {.gif_write = true, .gif_cutoff = true, .keep_mask = 0xF8}},
    {"/o65536", {.gif_write = true, .gif_cutoff = true}},
    // Only the first o counts; here it is followed by another o.
    {"/oo3", {.gif_write = true, .gif_cutoff = true}},
    {"/T", {.hold = 1, .positional = 'T'}},
    {"/T0", {.hold = 1, .positional = 'T'}},
    {"/T5", {.hold = 5, .positional = 'T'}},
    {"/TS", {.hold = 1, .keep = true, .positional = 'T'}},
    {"/TS12", {.hold = 12, .keep = true, .positional = 'T'}},
    {"/T12x", {.explore = true, .hold = 12, .positional = 'T'}},
    // 40000 wraps in 16 bits; 65536 wraps to 0, which becomes 1.
    {"/T40000", {.hold = -25536, .positional = 'T'}},
    {"/T65536", {.hold = 1, .positional = 'T'}},
    {"/t5", {}},
    {"/M", {.positional = 'M'}},
    {"/M0", {.positional = 'M'}},
    {"/Mx3", {.explore = true, .positional = 'M'}},
    {"/M12", {.repeat = 12, .positional = 'M'}},
    {"/M70000", {.repeat = 4464, .positional = 'M'}},
    {"/F", {.positional = 'F'}},
    {"/F7", {.clear_mask = 7, .positional = 'F'}},
    {"/F+3", {.clear_mask = 3, .positional = 'F'}},
    {"/F-1", {.clear_mask = 0xFFFF, .positional = 'F'}},
    {"/F65543", {.clear_mask = 7, .positional = 'F'}},
    {"/F12z", {.clear_mask = 12, .positional = 'F'}},
    // The letters of a listing name act as switches too.
    {"/Lview.txt",
     {.vesa_setup_runs = false,
      .ega = true,
      .explore = true,
      .positional = 'L',
      .listing = "view.txt"}},
    {"/Lbmp.txt",
     {.explore = true, .gif_write = true, .debug = true, .positional = 'L', .listing = "bmp.txt"}},
    {"/L", {.positional = 'L', .listing = ""}},
    {"/sdexpbo2M3",
     {.fast_palette = false,
      .dither = true,
      .ega = true,
      .explore = true,
      .gif_write = true,
      .gif_cutoff = true,
      .debug = true,
      .keep_mask = 0xFC}},
};

TEST(OptionWord, SetsTheSwitchesAndValuesOfEachWord) {
  for (const Case& c : cases) {
    EXPECT_EQ(effects_of(c.word), c.expected) << "option word " << (c.word ? c.word : "(none)");
  }
}

TEST(OptionWord, ArgumentsAfterTheOptionWordAreIgnored) {
  reset_options();
  std::string program = "ornu", input = "PIC.BMP", first = "/T3", second = "/e";
  char* argv[] = {program.data(), input.data(), first.data(), second.data(), nullptr};
  select_option_word(4, argv);
  EXPECT_TRUE(apply_letter_switches());
  apply_positional_options();
  EXPECT_FALSE(opt_ega);
  EXPECT_EQ(hold_seconds, 3);
}

}  // namespace
