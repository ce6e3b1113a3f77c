/*
 * Checks how the bytes a terminal sends become BIOS key words, with the scan code in the high byte
 * and the character, or 0, in the low one. terminal_keys_feed() takes input in pieces of any
 * length, appends finished words and keeps an unfinished sequence in TerminalKeys.
 * terminal_keys_timed_out() then settles what is still open, such as a lone ESC. decode() runs
 * both on a fresh state for input that comes in one piece; tests of split input or of pauses call
 * them directly.
 */
#include "platform/present/terminal_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Everything `bytes` gives, with the timeout after the last byte as a person typing sees it.
std::vector<uint16_t> decode(std::string_view bytes) {
  TerminalKeys keys;
  std::vector<uint16_t> words;
  terminal_keys_feed(keys, bytes, words);
  terminal_keys_timed_out(keys, words);
  return words;
}

// In `word`, 0x1970 is scan code 0x19 with the character 'p' (0x70), and 0x3B00 is a key with no
// character.
struct KeyCase {
  const char* what;
  std::string bytes;
  uint16_t word;
};

// The keys the program relies on, in the forms xterm-like terminals, the Linux console and
// rxvt send them.
const KeyCase key_cases[] = {
    {"p", "p", 0x1970},
    {"P", "P", 0x1950},
    {"e", "e", 0x1265},
    {"z", "z", 0x2C7A},
    {"s", "s", 0x1F73},
    {"g", "g", 0x2267},
    {"1", "1", 0x0231},
    {"+ on the main block", "+", 0x0D2B},
    {"- on the main block", "-", 0x0C2D},
    {"space", " ", 0x3920},
    {"Esc", "\x1b", 0x011B},
    {"Enter as CR", "\r", 0x1C0D},
    {"Enter as LF", "\n", 0x1C0D},
    {"Tab", "\t", 0x0F09},
    {"Backspace as DEL", "\x7f", 0x0E08},
    {"Backspace as BS", "\x08", 0x0E08},
    {"F1 (SS3)", "\x1bOP", 0x3B00},
    {"F2 (SS3)", "\x1bOQ", 0x3C00},
    {"F3 (SS3)", "\x1bOR", 0x3D00},
    {"F4 (SS3)", "\x1bOS", 0x3E00},
    {"F1 (VT220)", "\x1b[11~", 0x3B00},
    {"F4 (VT220)", "\x1b[14~", 0x3E00},
    {"F1 (Linux console)", "\x1b[[A", 0x3B00},
    {"F5 (Linux console)", "\x1b[[E", 0x3F00},
    {"F5", "\x1b[15~", 0x3F00},
    {"F6", "\x1b[17~", 0x4000},
    {"F7", "\x1b[18~", 0x4100},
    {"F8", "\x1b[19~", 0x4200},
    {"F9", "\x1b[20~", 0x4300},
    {"F10", "\x1b[21~", 0x4400},
    {"F11", "\x1b[23~", 0x8500},
    {"F12", "\x1b[24~", 0x8600},
    {"Shift+F1", "\x1b[1;2P", 0x5400},
    {"Ctrl+F10", "\x1b[21;5~", 0x6700},
    {"Alt+F4", "\x1b[1;3S", 0x6B00},
    {"Up", "\x1b[A", 0x4800},
    {"Down", "\x1b[B", 0x5000},
    {"Right", "\x1b[C", 0x4D00},
    {"Left", "\x1b[D", 0x4B00},
    {"Up (application mode)", "\x1bOA", 0x4800},
    {"Left (application mode)", "\x1bOD", 0x4B00},
    {"Ctrl+Left", "\x1b[1;5D", 0x7300},
    {"Shift+Up", "\x1b[1;2A", 0x4800},
    {"Home", "\x1b[H", 0x4700},
    {"Home (application mode)", "\x1bOH", 0x4700},
    {"Home (VT220)", "\x1b[1~", 0x4700},
    {"Home (rxvt)", "\x1b[7~", 0x4700},
    {"End", "\x1b[F", 0x4F00},
    {"End (application mode)", "\x1bOF", 0x4F00},
    {"End (VT220)", "\x1b[4~", 0x4F00},
    {"End (rxvt)", "\x1b[8~", 0x4F00},
    {"PgUp", "\x1b[5~", 0x4900},
    {"PgDn", "\x1b[6~", 0x5100},
    {"Ins", "\x1b[2~", 0x5200},
    {"Del", "\x1b[3~", 0x5300},
    {"Shift+Tab", "\x1b[Z", 0x0F00},
    {"Alt+T", "\x1bt", 0x1400},
    {"Alt+T with Shift", "\x1bT", 0x1400},
    {"Alt+D",
     "\x1b"
     "d",
     0x2000},
    {"Alt+X", "\x1bx", 0x2D00},
    {"Alt+V", "\x1bv", 0x2F00},
    {"Alt+O, not the start of SS3", "\x1bO", 0x1800},
    {"Alt+[, not the start of CSI", "\x1b[", 0x1A00},
    {"Alt+1",
     "\x1b"
     "1",
     0x7800},
    {"Alt+=", "\x1b=", 0x8300},
    {"Ctrl+A", "\x01", 0x1E01},
    {"Ctrl+S", "\x13", 0x1F13},
    {"Ctrl+N", "\x0e", 0x310E},
    {"Ctrl+Z", "\x1a", 0x2C1A},
    {"grey + (application keypad)", "\x1bOk", 0x4E2B},
    {"grey - (application keypad)", "\x1bOm", 0x4A2D},
    {"grey * (application keypad)", "\x1bOj", 0x372A},
    {"keypad Enter (application keypad)", "\x1bOM", 0x1C0D},
    {"keypad 7 (application keypad)", "\x1bOw", 0x4737},
};

TEST(TerminalKeys, ByteSequencesGiveTheBiosWordsTheProgramReliesOn) {
  for (const auto& c : key_cases) {
    // The whole list is compared, so a sequence that gives its key and then a stray extra word
    // fails too.
    EXPECT_EQ(decode(c.bytes), std::vector<uint16_t>{c.word}) << c.what;
  }
}

TEST(TerminalKeys, EveryLetterAndDigitGivesItsUsWord) {
  const std::string row_letters = "qwertyuiopasdfghjklzxcvbnm";
  // Scan codes in the order of row_letters. They follow the rows of the keyboard: q to p are 0x10
  // to 0x19, a to l start at 0x1E, and z to m at 0x2C.
  const uint8_t row_scans[] = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18,
                               0x19, 0x1E, 0x1F, 0x20, 0x21, 0x22, 0x23, 0x24, 0x25,
                               0x26, 0x2C, 0x2D, 0x2E, 0x2F, 0x30, 0x31, 0x32};
  for (size_t i = 0; i < row_letters.size(); ++i) {
    const char lower = row_letters[i];
    const char upper = static_cast<char>(lower - 'a' + 'A');
    // For 'q' this is 0x1000, so q gives 0x1071 and Q gives 0x1051.
    const uint16_t scan = static_cast<uint16_t>(row_scans[i] << 8);
    EXPECT_EQ(decode(std::string(1, lower)), std::vector<uint16_t>{uint16_t(scan | lower)});
    EXPECT_EQ(decode(std::string(1, upper)), std::vector<uint16_t>{uint16_t(scan | upper)});
    // Alt gives the scan code with a zero character, the same for both cases. The string is built
    // from two characters because in a literal a hex escape goes on through any hex digit after
    // it; the table above splits its literals before "d" and "1" for the same reason.
    EXPECT_EQ(decode(std::string{'\x1b', lower}), std::vector<uint16_t>{scan}) << lower;
    // Letters a to z give 1 to 26: s gives 0x13, and with its scan code the word 0x1F13.
    const uint8_t control = static_cast<uint8_t>(lower - 'a' + 1);
    // Ctrl+H, I, J and M are the bytes of Backspace, Tab, Enter: the terminal sends the same.
    if (lower != 'h' && lower != 'i' && lower != 'j' && lower != 'm') {
      EXPECT_EQ(decode(std::string(1, static_cast<char>(control))),
                std::vector<uint16_t>{uint16_t(scan | control)})
          << "Ctrl+" << lower;
    }
  }
  for (char digit = '0'; digit <= '9'; ++digit) {
    // The 0 key comes after 9 on the keyboard, so its scan code is 0x0B and not one below that of
    // 1. The digit 7 gives 0x08 and the word 0x0837.
    const uint16_t scan = digit == '0' ? 0x0B : 0x02 + (digit - '1');
    EXPECT_EQ(decode(std::string(1, digit)), std::vector<uint16_t>{uint16_t(scan << 8 | digit)});
  }
}

TEST(TerminalKeys, EscWaitsForTheTimeoutAndSequencesDoNot) {
  TerminalKeys keys;
  std::vector<uint16_t> words;
  terminal_keys_feed(keys, "\x1b", words);
  EXPECT_TRUE(words.empty());
  // While this is true the ESC can still be the Esc key, Alt with the next key, or the start of a
  // sequence; only more bytes or the timeout decide.
  EXPECT_TRUE(terminal_keys_waiting(keys));
  // The rest of a sequence may come in a later read.
  terminal_keys_feed(keys, "[", words);
  // No timeout falls between the three reads, so they join into one Up key and not Esc, '[' and
  // 'A'.
  terminal_keys_feed(keys, "A", words);
  EXPECT_EQ(words, std::vector<uint16_t>{0x4800});
  EXPECT_FALSE(terminal_keys_waiting(keys));

  // Both calls append to `words`, so the Up key has to be cleared away first.
  words.clear();
  terminal_keys_feed(keys, "p\x1b", words);
  // Without the timeout here, the ESC and the p that follows would be read together as Alt+P,
  // 0x1900.
  terminal_keys_timed_out(keys, words);
  terminal_keys_feed(keys, "p", words);
  EXPECT_EQ(words, (std::vector<uint16_t>{0x1970, 0x011B, 0x1970}));
}

TEST(TerminalKeys, KeysInOneReadComeInOrder) {
  // The two ESC bytes at the end stand for two presses of Esc; the second does not turn the first
  // into an Alt combination.
  EXPECT_EQ(decode("p\x1b[B\x1bOk\r\x1b\x1b"),
            (std::vector<uint16_t>{0x1970, 0x5000, 0x4E2B, 0x1C0D, 0x011B, 0x011B}));
  // ESC before a control byte is Esc and then that key.
  EXPECT_EQ(decode("\x1b\x13"), (std::vector<uint16_t>{0x011B, 0x1F13}));
}

TEST(TerminalKeys, WhatIsNoKeyIsDropped) {
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"an unknown CSI final", "\x1b[42x"},
      {"an unknown VT220 number", "\x1b[99~"},
      {"a focus report", "\x1b[I"},
      {"a mouse report", "\x1b[<0;10;5M"},
      {"a cursor position report", "\x1b[?12;40R"},
      {"an unfinished sequence", "\x1b[12;"},
      {"a Cyrillic letter in UTF-8", "\xd0\xb7"},
      {"a character beyond the BMP", "\xf0\x9f\x98\x80"},
      {"a stray continuation byte", "\x80"},
      {"an overlong parameter list", "\x1b[" + std::string(40, '1') + "~"},
  };
  // Each case is followed by a timeout and a plain p. Getting just that p shows that the dropped
  // bytes gave no word and left no open state. For the unfinished sequence the timeout is what
  // counts: otherwise p, a valid final byte, would end the sequence and vanish with it.
  for (const auto& c : cases) {
    TerminalKeys keys;
    std::vector<uint16_t> words;
    terminal_keys_feed(keys, c.bytes, words);
    terminal_keys_timed_out(keys, words);
    terminal_keys_feed(keys, "p", words);
    EXPECT_EQ(words, std::vector<uint16_t>{0x1970}) << c.what;
  }
  // An overlong sequence is dropped up to its final byte, not typed as digits.
  EXPECT_EQ(decode("\x1b[" + std::string(40, '1') + "~p"), std::vector<uint16_t>{0x1970});
}

TEST(TerminalKeys, ABrokenSequenceLeavesTheByteThatBrokeIt) {
  // The carriage return cannot belong to a CSI sequence. The sequence is dropped, but the byte
  // that broke it still counts as Enter.
  EXPECT_EQ(decode("\x1b[1\rp"), (std::vector<uint16_t>{0x1C0D, 0x1970}));
  // An ESC inside a sequence abandons it and starts a new one, so only the Up key comes out.
  EXPECT_EQ(decode("\x1b[1\x1b[A"), (std::vector<uint16_t>{0x4800}));
}

}  // namespace
