/*
 * Checks how SDL key events become 16-bit BIOS keyboard words, how the picture and the first
 * window are sized, and what happens to the session bus address at start. Most key tests describe
 * events as Typed records and pass them to type(), which drives a fresh KeyTranslator through
 * key_down, key_text and key_flush and returns the words for comparison. Function keys, fullscreen
 * toggles, shift bits and window sizes go straight to plain functions. The last test changes
 * environment variables of the process, so a SavedVariables object restores them when it ends.
 */
#if ORNU_WITH_SDL

#include "platform/present/window_keys.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/present/window.h"

namespace {

// One key as SDL delivers it: the key-down event, then the text it types, if any.
struct Typed {
  // The position on the keyboard, whatever the layout; keycode is what the layout puts there. The
  // two part company on a German keyboard: SDL_SCANCODE_Y comes with SDLK_z.
  SDL_Scancode scancode;
  SDL_Keycode keycode;
  uint16_t mod;
  const char* text;  // nullptr: SDL sends no text event (control keys, Ctrl+letter)
};

// Each call has its own translator, so no pending key or modifier leaks from one case into the
// next. The flush comes before the return so that a word still held back for text is counted too.
std::vector<uint16_t> type(std::initializer_list<Typed> keys_typed) {
  KeyTranslator keys;
  std::vector<uint16_t> words;
  for (const Typed& t : keys_typed) {
    key_down(keys, t.scancode, t.keycode, t.mod, words);
    if (t.text) key_text(keys, t.text, words);
  }
  key_flush(keys, words);
  return words;
}

// Comparing whole vectors checks the count as well as the value: a key that gives its word twice,
// or not at all, fails.
std::vector<uint16_t> one(uint16_t word) {
  return {word};
}

// The high byte is the scan code and the low byte the character: p is 0x19 and 0x70, hence 0x1970.
// Shift or Caps Lock changes only the low byte, to 0x50. Alt+letter has a zero low byte, and
// Ctrl+letter has the letter's low five bits: s is 0x73, so Ctrl+S ends in 0x13.
TEST(WindowKeys, KeysGiveTheBiosWordsTheProgramReliesOn) {
  const struct {
    Typed key;
    uint16_t word;
  } cases[] = {
      {{SDL_SCANCODE_P, SDLK_p, 0, "p"}, 0x1970},
      {{SDL_SCANCODE_P, SDLK_p, KMOD_LSHIFT, "P"}, 0x1950},
      {{SDL_SCANCODE_P, SDLK_p, KMOD_CAPS, "P"}, 0x1950},
      {{SDL_SCANCODE_E, SDLK_e, 0, "e"}, 0x1265},
      {{SDL_SCANCODE_Z, SDLK_z, 0, "z"}, 0x2C7A},
      {{SDL_SCANCODE_S, SDLK_s, 0, "s"}, 0x1F73},
      {{SDL_SCANCODE_G, SDLK_g, 0, "g"}, 0x2267},
      {{SDL_SCANCODE_EQUALS, SDLK_EQUALS, KMOD_RSHIFT, "+"}, 0x0D2B},
      {{SDL_SCANCODE_SPACE, SDLK_SPACE, 0, " "}, 0x3920},
      {{SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, 0, nullptr}, 0x011B},
      {{SDL_SCANCODE_RETURN, SDLK_RETURN, 0, nullptr}, 0x1C0D},
      {{SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, 0, nullptr}, 0x1C0D},
      {{SDL_SCANCODE_TAB, SDLK_TAB, 0, nullptr}, 0x0F09},
      {{SDL_SCANCODE_UP, SDLK_UP, 0, nullptr}, 0x4800},
      {{SDL_SCANCODE_DOWN, SDLK_DOWN, 0, nullptr}, 0x5000},
      {{SDL_SCANCODE_LEFT, SDLK_LEFT, 0, nullptr}, 0x4B00},
      {{SDL_SCANCODE_RIGHT, SDLK_RIGHT, 0, nullptr}, 0x4D00},
      {{SDL_SCANCODE_HOME, SDLK_HOME, 0, nullptr}, 0x4700},
      {{SDL_SCANCODE_END, SDLK_END, 0, nullptr}, 0x4F00},
      {{SDL_SCANCODE_PAGEUP, SDLK_PAGEUP, 0, nullptr}, 0x4900},
      {{SDL_SCANCODE_PAGEDOWN, SDLK_PAGEDOWN, 0, nullptr}, 0x5100},
      // X11 sends the text of Alt+letter too; that text must not give the letter again.
      {{SDL_SCANCODE_T, SDLK_t, KMOD_LALT, "t"}, 0x1400},
      {{SDL_SCANCODE_D, SDLK_d, KMOD_LALT, nullptr}, 0x2000},
      {{SDL_SCANCODE_X, SDLK_x, KMOD_RALT, "x"}, 0x2D00},
      {{SDL_SCANCODE_V, SDLK_v, KMOD_LALT | KMOD_LSHIFT, "V"}, 0x2F00},
      {{SDL_SCANCODE_S, SDLK_s, KMOD_LCTRL, nullptr}, 0x1F13},
      {{SDL_SCANCODE_N, SDLK_n, KMOD_RCTRL | KMOD_LSHIFT, nullptr}, 0x310E},
      // The keypad's grey keys type text as well; the word comes once.
      {{SDL_SCANCODE_KP_PLUS, SDLK_KP_PLUS, KMOD_NUM, "+"}, 0x4E2B},
      {{SDL_SCANCODE_KP_MINUS, SDLK_KP_MINUS, 0, "-"}, 0x4A2D},
      {{SDL_SCANCODE_KP_MULTIPLY, SDLK_KP_MULTIPLY, KMOD_NUM, "*"}, 0x372A},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(type({c.key}), one(c.word)) << "scancode " << c.key.scancode << " mod " << c.key.mod;
  }
}

TEST(WindowKeys, FunctionKeysAndTheirVariants) {
  for (int n = 0; n < 10; ++n) {
    // SDL numbers F1 to F12 in one run, so adding n walks the keys. Shifting n by 8 steps the scan
    // code byte: F3 has n = 2 and gives 0x3B00 + 0x200 = 0x3D00.
    const auto key = static_cast<SDL_Scancode>(SDL_SCANCODE_F1 + n);
    EXPECT_EQ(physical_key_word(key, 0), 0x3B00 + (n << 8)) << "F" << n + 1;
    EXPECT_EQ(physical_key_word(key, KMOD_LSHIFT), 0x5400 + (n << 8)) << "Shift+F" << n + 1;
    EXPECT_EQ(physical_key_word(key, KMOD_LCTRL), 0x5E00 + (n << 8)) << "Ctrl+F" << n + 1;
    EXPECT_EQ(physical_key_word(key, KMOD_LALT), 0x6800 + (n << 8)) << "Alt+F" << n + 1;
  }
  // F11 and F12 do not continue the run above, which would put F11 at 0x4500, so they are checked
  // by value.
  EXPECT_EQ(physical_key_word(SDL_SCANCODE_F11, 0), 0x8500);
  EXPECT_EQ(physical_key_word(SDL_SCANCODE_F12, 0), 0x8600);
  EXPECT_EQ(physical_key_word(SDL_SCANCODE_F12, KMOD_RALT), 0x8C00);
}

TEST(WindowKeys, ShiftCtrlAndAltVariantsAsAPcGivesThem) {
  // Shift+Tab keeps scan code 0x0F and loses its character, while Ctrl+Left changes the scan code
  // itself, from 0x4B to 0x73.
  EXPECT_EQ(type({{SDL_SCANCODE_TAB, SDLK_TAB, KMOD_LSHIFT, nullptr}}), one(0x0F00));
  EXPECT_EQ(type({{SDL_SCANCODE_LEFT, SDLK_LEFT, KMOD_LCTRL, nullptr}}), one(0x7300));
  EXPECT_EQ(type({{SDL_SCANCODE_RIGHT, SDLK_RIGHT, KMOD_LCTRL, nullptr}}), one(0x7400));
  EXPECT_EQ(type({{SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_LCTRL, nullptr}}), one(0x1C0A));
  EXPECT_EQ(type({{SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, 0, nullptr}}), one(0x0E08));
  // The Alt digits run from 1 to 9 and then 0, so 0 comes last: 0x78 + 9 = 0x81. The text that
  // arrives with them must not add a second word.
  EXPECT_EQ(type({{SDL_SCANCODE_1, SDLK_1, KMOD_LALT, "1"}}), one(0x7800));
  EXPECT_EQ(type({{SDL_SCANCODE_0, SDLK_0, KMOD_LALT, "0"}}), one(0x8100));
  EXPECT_EQ(type({{SDL_SCANCODE_KP_PLUS, SDLK_KP_PLUS, KMOD_LCTRL, nullptr}}), one(0x9000));
  // Ctrl with a key that is no letter types nothing on a PC, whatever text SDL sends.
  EXPECT_EQ(type({{SDL_SCANCODE_EQUALS, SDLK_EQUALS, KMOD_LCTRL, "="}}), std::vector<uint16_t>{});
}

TEST(WindowKeys, KeypadFollowsNumLockInvertedByShift) {
  // A digit comes when exactly one of Num Lock and Shift is on; with both or neither the key acts
  // as the arrow. The scan code 0x48 is the same either way, and only the low byte tells 8 (0x38)
  // from Up (0).
  EXPECT_EQ(type({{SDL_SCANCODE_KP_8, SDLK_KP_8, KMOD_NUM, "8"}}), one(0x4838));
  EXPECT_EQ(type({{SDL_SCANCODE_KP_8, SDLK_KP_8, 0, nullptr}}), one(0x4800));
  EXPECT_EQ(type({{SDL_SCANCODE_KP_8, SDLK_KP_8, KMOD_LSHIFT, "8"}}), one(0x4838));
  EXPECT_EQ(type({{SDL_SCANCODE_KP_8, SDLK_KP_8, KMOD_NUM | KMOD_LSHIFT, nullptr}}), one(0x4800));
  EXPECT_EQ(type({{SDL_SCANCODE_KP_PERIOD, SDLK_KP_PERIOD, KMOD_NUM, "."}}), one(0x532E));
  EXPECT_EQ(type({{SDL_SCANCODE_KP_3, SDLK_KP_3, 0, nullptr}}), one(0x5100));
  // Ctrl gives the same word as Ctrl with the separate Left key.
  EXPECT_EQ(type({{SDL_SCANCODE_KP_4, SDLK_KP_4, KMOD_LCTRL, nullptr}}), one(0x7300));
  EXPECT_EQ(type({{SDL_SCANCODE_KP_5, SDLK_KP_5, 0, nullptr}}), std::vector<uint16_t>{});
}

TEST(WindowKeys, PrintableKeysFollowTheLayout) {
  // German: the key where a US keyboard has Y types z.
  EXPECT_EQ(type({{SDL_SCANCODE_Y, SDLK_z, 0, "z"}}), one(0x2C7A));
  // French: the key where a US keyboard has Q types a, also with Alt.
  EXPECT_EQ(type({{SDL_SCANCODE_Q, SDLK_a, 0, "a"}}), one(0x1E61));
  // The letter to use with Alt comes from the layout's a, so the scan code is 0x1E and not the
  // 0x10 of the US Q position.
  EXPECT_EQ(type({{SDL_SCANCODE_Q, SDLK_a, KMOD_LALT, "a"}}), one(0x1E00));
  // German AltGr+Q types @: SDL reports AltGr as right Alt, the text tells.
  EXPECT_EQ(type({{SDL_SCANCODE_Q, SDLK_q, KMOD_RALT, "@"}}), one(0x0340));
  // The scan code is that of the US key for the typed character: [ is on 0x1A, though the key
  // pressed was 8. Right Alt with a key's own letter is plain Alt instead, as with X in the table
  // of the first test.
  EXPECT_EQ(type({{SDL_SCANCODE_8, SDLK_8, KMOD_RALT, "["}}), one(0x1A5B));
}

TEST(WindowKeys, AnotherAlphabetGivesThePhysicalKey) {
  // Russian: the P key types U+0437, the T key U+0435.
  EXPECT_EQ(type({{SDL_SCANCODE_P, 0x0437, 0, "\xD0\xB7"}}), one(0x1970));
  // The keycode stays that of the small letter while the text is the capital U+0417; the result
  // must be P, 0x50, on the same scan code.
  EXPECT_EQ(type({{SDL_SCANCODE_P, 0x0437, KMOD_LSHIFT, "\xD0\x97"}}), one(0x1950));
  EXPECT_EQ(type({{SDL_SCANCODE_T, 0x0435, KMOD_LALT, "\xD0\xB5"}}), one(0x1400));
  EXPECT_EQ(type({{SDL_SCANCODE_S, 0x044B, KMOD_LCTRL, nullptr}}), one(0x1F13));
}

TEST(WindowKeys, WordsComeInTypingOrder) {
  // All five keys share one translator and a single flush at the end, so a word waiting for its
  // text must come out before the word of the next key.
  EXPECT_EQ(type({{SDL_SCANCODE_P, SDLK_p, 0, "p"},
                  {SDL_SCANCODE_T, SDLK_t, KMOD_LALT, "t"},
                  {SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, 0, nullptr},
                  {SDL_SCANCODE_S, SDLK_s, KMOD_LCTRL, nullptr},
                  {SDL_SCANCODE_G, SDLK_g, 0, "g"}}),
            (std::vector<uint16_t>{0x1970, 0x1400, 0x011B, 0x1F13, 0x2267}));
}

TEST(WindowKeys, TextWithoutItsKeyAndLateText) {
  KeyTranslator keys;
  std::vector<uint16_t> words;
  // With no key to go by, each character gets the word of the US key that types it, and + is found
  // on the = key, 0x0D.
  key_text(keys, "e+", words);  // an input method commits text of its own
  EXPECT_EQ(words, (std::vector<uint16_t>{0x1265, 0x0D2B}));

  words.clear();
  key_down(keys, SDL_SCANCODE_T, SDLK_t, KMOD_LALT, words);
  // Ends the batch between the key and its text. The translator has to remember across this call
  // that Alt+T is already answered, or the late t would add a second word.
  key_flush(keys, words);
  key_text(keys, "t", words);  // the same key's text, one batch of events later
  key_flush(keys, words);
  EXPECT_EQ(words, one(0x1400));

  words.clear();
  key_down(keys, SDL_SCANCODE_LEFT, SDLK_LEFT, 0, words);
  // 0xFF never occurs in UTF-8, and 0xC3 announces a second byte where the string ends. There is
  // no flush here, so the arrow's word must already be present.
  key_text(keys, "\xFF\xC3", words);  // malformed: nothing, and no read past the end
  EXPECT_EQ(words, one(0x4B00));
}

TEST(WindowKeys, FullscreenTogglesAreAltEnterAndF11) {
  EXPECT_TRUE(is_fullscreen_toggle(SDL_SCANCODE_F11, 0));
  // Shift does not stop F11 from toggling, whereas Enter needs an Alt key, left or right.
  EXPECT_TRUE(is_fullscreen_toggle(SDL_SCANCODE_F11, KMOD_LSHIFT));
  EXPECT_TRUE(is_fullscreen_toggle(SDL_SCANCODE_RETURN, KMOD_LALT));
  EXPECT_TRUE(is_fullscreen_toggle(SDL_SCANCODE_KP_ENTER, KMOD_RALT));
  EXPECT_FALSE(is_fullscreen_toggle(SDL_SCANCODE_RETURN, 0));
  EXPECT_FALSE(is_fullscreen_toggle(SDL_SCANCODE_F12, 0));
}

TEST(WindowKeys, ShiftStateBits) {
  EXPECT_EQ(shift_state_for(0), 0);
  EXPECT_EQ(shift_state_for(KMOD_RSHIFT), 0x01);
  EXPECT_EQ(shift_state_for(KMOD_LSHIFT), 0x02);
  EXPECT_EQ(shift_state_for(KMOD_LCTRL), 0x04);
  EXPECT_EQ(shift_state_for(KMOD_RCTRL), 0x04);
  EXPECT_EQ(shift_state_for(KMOD_LALT), 0x08);
  // The bits add up: 0x08 for Alt, 0x02 for left Shift and 0x01 for right Shift. Only the Shift
  // keys are told apart by side.
  EXPECT_EQ(shift_state_for(KMOD_RALT | KMOD_LSHIFT | KMOD_RSHIFT), 0x0B);
  EXPECT_EQ(shift_state_for(KMOD_NUM | KMOD_CAPS), 0);
}

TEST(WindowLayout, PictureIsLetterboxedAt4To3) {
  auto same = [](PictureRect a, PictureRect b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
  };
  EXPECT_TRUE(same(picture_rect(1280, 960), {0, 0, 1280, 960}));
  // The height limits the picture: 1080 * 4 / 3 = 1440, and the 480 columns left over are split
  // into 240 on each side.
  EXPECT_TRUE(same(picture_rect(1920, 1080), {240, 0, 1440, 1080}));
  EXPECT_TRUE(same(picture_rect(800, 800), {0, 100, 800, 600}));
  // Three quarters of one pixel rounds down to 0, so a caller must expect a picture of no height.
  EXPECT_TRUE(same(picture_rect(1, 1), {0, 0, 1, 0}));
}

TEST(WindowLayout, FirstSizeIsTheLargestMultipleThatFitsTwoThirdsOfTheScreen) {
  struct Case {
    // The picture's height is three quarters of picture_width. At 1920x1050 two-thirds is
    // 1280x700, so 320 at scale 3 (960x720) is too high and scale 2 is the answer.
    int picture_width, usable_width, usable_height, scale;
  };
  // 320 is mode 13h at 4:3 (320x240); 640 the 640x480 modes and the text screen.
  static constexpr Case cases[] = {
      {320, 1280, 1024, 2},                        // 640x480 in 853x682
      {320, 1920, 1050, 2},                        // the height decides: 720 > 700
      {320, 2560, 1440, 4},                        // 1280x960 in 1706x960, exactly
      {320, 3840, 2160, 6},                        // 1920x1440
      {640, 1920, 1050, 1}, {640, 2880, 2160, 3},  // exactly two-thirds both ways
      {320, 1024, 768, 2},  {640, 1024, 768, 1},  {640, 600, 400, 1},  // never below one
      {320, 0, 0, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(first_window_scale(c.picture_width, c.usable_width, c.usable_height), c.scale)
        << c.picture_width << " on " << c.usable_width << "x" << c.usable_height;
  }
}

// The environment as the test found it, back at the end.
struct SavedVariables {
  explicit SavedVariables(std::vector<std::string> names) : names(std::move(names)) {
    // The parameter has the same name and has been moved from, so the loop must go through
    // this->names.
    for (const std::string& name : this->names) {
      const char* value = std::getenv(name.c_str());
      // Copies the text, because a later setenv may change or free what getenv points to.
      values.emplace_back(value ? std::optional<std::string>(value) : std::nullopt);
    }
  }
  ~SavedVariables() {
    // Entry k of values belongs to entry k of names. A variable that was not set is removed again
    // and not left behind with a value.
    for (size_t k = 0; k < names.size(); ++k) {
      if (values[k]) {
        setenv(names[k].c_str(), values[k]->c_str(), 1);
      } else {
        unsetenv(names[k].c_str());
      }
    }
  }
  std::vector<std::string> names;
  std::vector<std::optional<std::string>> values;
};

TEST(WindowStart, NoSessionBusIsStartedWhereNoneIsToBeFound) {
  // Must be a named object made before the first setenv: a temporary would restore the variables
  // at once, before the test has begun.
  const SavedVariables saved({"DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR"});
  const auto address_after = [](const char* address, const char* runtime) {
    // Both variables are set or removed on every call, so a "disabled:" left by the previous call
    // cannot pass for the result of this one.
    address ? setenv("DBUS_SESSION_BUS_ADDRESS", address, 1) : unsetenv("DBUS_SESSION_BUS_ADDRESS");
    runtime ? setenv("XDG_RUNTIME_DIR", runtime, 1) : unsetenv("XDG_RUNTIME_DIR");
    leave_session_bus_unstarted();
    const char* now = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    return now ? std::string(now) : std::string("(unset)");
  };
  const std::string with_bus = testing::TempDir() + "with_bus";
  std::filesystem::create_directories(with_bus);
  // An ordinary file named bus stands in for the socket. The temporary stream closes at the end of
  // the statement, so the file exists before the checks.
  std::ofstream(with_bus + "/bus").put('\0');
  const std::string without_bus = testing::TempDir() + "without_bus";
  std::filesystem::create_directories(without_bus);

  EXPECT_EQ(address_after(nullptr, nullptr), "disabled:");
  EXPECT_EQ(address_after(nullptr, ""), "disabled:");
  EXPECT_EQ(address_after(nullptr, without_bus.c_str()), "disabled:");
  // The user's bus where the library looks for it, or an address given: left as it is.
  EXPECT_EQ(address_after(nullptr, with_bus.c_str()), "(unset)");
  EXPECT_EQ(address_after("unix:path=/run/user/1000/bus", nullptr), "unix:path=/run/user/1000/bus");
  EXPECT_EQ(address_after("", nullptr), "");
  // Reached even when a check above fails, since EXPECT_EQ records the failure and carries on.
  std::filesystem::remove_all(with_bus);
  std::filesystem::remove_all(without_bus);
}

}  // namespace

#endif
