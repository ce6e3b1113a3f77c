#include "platform/present/key_table.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace {

// One key-down as the page gives it: the browser's code name, the layout's character for
// the key without Shift, the shift flags, and the text it types (empty for none).
struct PageKey {
  std::string_view code;
  char32_t layout_char;
  uint8_t flags;
  const char* text;
};

std::vector<uint16_t> press(const PageKey& key) {
  KeyTranslator keys;
  std::vector<uint16_t> words;
  key_down(keys, key.code, key.layout_char, key.flags, words);
  if (*key.text) key_text(keys, key.text, words);
  key_flush(keys, words);
  return words;
}

constexpr uint8_t left_shift = key_flags::left_shift, ctrl = key_flags::ctrl, alt = key_flags::alt,
                  num_lock = key_flags::num_lock;

TEST(KeyTable, ThePagesKeysGiveTheBiosWords) {
  const struct {
    PageKey key;
    uint16_t word;
  } cases[] = {
      {{"KeyP", 'p', 0, "p"}, 0x1970},
      {{"KeyP", 'p', left_shift, "P"}, 0x1950},
      {{"Digit1", '1', left_shift, "!"}, 0x0221},
      {{"Space", ' ', 0, " "}, 0x3920},
      {{"Escape", 0, 0, ""}, 0x011B},
      {{"Enter", 0, 0, ""}, 0x1C0D},
      {{"F5", 0, 0, ""}, 0x3F00},
      {{"F5", 0, left_shift, ""}, 0x5800},
      {{"F12", 0, alt, ""}, 0x8C00},
      {{"ArrowLeft", 0, ctrl, ""}, 0x7300},
      {{"PageUp", 0, 0, ""}, 0x4900},
      {{"NumpadAdd", '+', num_lock, "+"}, 0x4E2B},
      {{"NumpadSubtract", '-', 0, "-"}, 0x4A2D},
      {{"NumpadDivide", '/', 0, "/"}, 0x352F},
      {{"NumpadEnter", 0, 0, ""}, 0x1C0D},
      {{"Numpad8", '8', num_lock, "8"}, 0x4838},
      {{"Numpad8", 0, 0, ""}, 0x4800},
      {{"NumpadDecimal", '.', num_lock | left_shift, ""}, 0x5300},
      {{"KeyS", 's', ctrl, "s"}, 0x1F13},
      {{"KeyT", 't', alt, "t"}, 0x1400},
      {{"Digit0", '0', alt, "0"}, 0x8100},
      // French: the key where a US keyboard has Q types a, also with Alt.
      {{"KeyQ", 'a', 0, "a"}, 0x1E61},
      {{"KeyQ", 'a', alt, "a"}, 0x1E00},
      // AltGr reaches the table as the character it types, neither Alt nor Ctrl held.
      {{"KeyQ", '@', 0, "@"}, 0x0340},
      // Russian: the P key types U+0437; with Alt, the T key types U+0435.
      {{"KeyP", 0x0437, 0, "\xD0\xB7"}, 0x1970},
      {{"KeyT", 0x0435, alt, "\xD0\xB5"}, 0x1400},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(press(c.key), std::vector<uint16_t>{c.word})
        << c.key.code << " flags " << int(c.key.flags) << " text " << c.key.text;
  }
}

TEST(KeyTable, KeysThatGiveNothing) {
  for (const PageKey& key : {PageKey{"ShiftLeft", 0, left_shift, ""}, PageKey{"MetaLeft", 0, 0, ""},
                             PageKey{"Numpad5", 0, 0, ""}, PageKey{"Equal", '=', ctrl, "="},
                             PageKey{"Dead", 0, 0, ""}, PageKey{"", 0, 0, ""}}) {
    EXPECT_EQ(press(key), std::vector<uint16_t>{}) << key.code;
  }
}

}  // namespace
