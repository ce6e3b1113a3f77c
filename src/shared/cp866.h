// Russian texts written in UTF-8 source, turned into code page 866 bytes at compile time.
//
//   std::fputs(cp866<"Вызов: Ornu Infile [/Options]\n">(), dos_stdout);
//
// ASCII passes through unchanged; the Cyrillic letters А..я, Ё and ё take their code page
// 866 places. Any other character stops the compilation, so no text can lose a letter.
#pragma once

#include <cstddef>
#include <cstdint>

namespace cp866_detail {

// Not constexpr on purpose: reaching it while the text is converted at compile time makes the
// conversion ill-formed, and the compiler names this function in its message.
void character_not_in_code_page_866();

// The code page 866 byte of one Unicode code point.
consteval char cp866_byte(uint32_t code_point) {
  if (code_point < 0x80) return static_cast<char>(code_point);
  // А..Я and а..п stand in one run from 80h; р..я follow the box-drawing block at E0h.
  if (code_point >= 0x0410 && code_point <= 0x043F) {
    return static_cast<char>(0x80 + (code_point - 0x0410));
  }
  if (code_point >= 0x0440 && code_point <= 0x044F) {
    return static_cast<char>(0xE0 + (code_point - 0x0440));
  }
  if (code_point == 0x0401) return static_cast<char>(0xF0);  // Ё
  if (code_point == 0x0451) return static_cast<char>(0xF1);  // ё
  character_not_in_code_page_866();
  return 0;
}

}  // namespace cp866_detail

// A text converted from UTF-8; usable as a template argument. N is the size of the UTF-8
// literal, which bounds the converted length since every character takes at least one byte.
template <size_t N>
struct Cp866Text {
  char bytes[N] = {};
  size_t length = 0;

  consteval Cp866Text(const char (&utf8)[N]) {
    size_t in = 0;
    while (in + 1 < N) {
      const auto lead = static_cast<uint8_t>(utf8[in]);
      uint32_t code_point = lead;
      size_t continuation_bytes = 0;
      if (lead >= 0xC0 && lead < 0xE0) {
        code_point = lead & 0x1Fu;
        continuation_bytes = 1;
      } else if (lead >= 0x80) {
        // Every character we accept takes one or two UTF-8 bytes.
        cp866_detail::character_not_in_code_page_866();
      }
      ++in;
      for (size_t k = 0; k < continuation_bytes; ++k, ++in) {
        const auto next = static_cast<uint8_t>(utf8[in]);
        if (in + 1 >= N || (next & 0xC0u) != 0x80u) {
          cp866_detail::character_not_in_code_page_866();
        }
        code_point = (code_point << 6) | (next & 0x3Fu);
      }
      bytes[length++] = cp866_detail::cp866_byte(code_point);
    }
  }
};

// The converted text as a NUL-terminated string with static storage.
template <Cp866Text T>
constexpr const char* cp866() {
  return T.bytes;
}

// Its length in bytes, without the terminating NUL.
template <Cp866Text T>
constexpr size_t cp866_length() {
  return T.length;
}
