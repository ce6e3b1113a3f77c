// What a terminal answers and what it is sent: arbitrary bytes as the terminal's answers to
// the start's question, read in pieces of any size, then a picture of any size and colours
// encoded for kitty and for sixel on a terminal of any size. Every answer must be used up
// or passed on, and every image must be whole.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/present/terminal_answers.h"
#include "platform/present/terminal_pixels.h"

namespace {

bool ends_with(const std::string& text, std::string_view end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8) return 0;
  const int width = data[0] % 96 + 1, height = data[1] % 96 + 1;
  // Small terminals: a frame's time grows with its pixels, and its faults do not.
  const int columns = data[2] % 48 + 1, rows = data[3] % 24 + 1;
  const size_t piece = data[4] % 7 + 1;
  // Up to 64 colours, or up to 512 (more than a register each).
  const unsigned colours = data[5] & 1 ? data[5] % 64 + 1 : (data[5] << 1) + 257;
  const size_t answer_bytes = std::min<size_t>(data[6] * 4, size - 8);
  const std::string_view answer(reinterpret_cast<const char*>(data + 8), answer_bytes);
  const uint8_t* picture_bytes = data + 8 + answer_bytes;
  const size_t picture_size = size - 8 - answer_bytes;

  TerminalAnswers answers;
  for (size_t at = 0; at < answer.size(); at += piece) {
    terminal_answers_feed(answers, answer.substr(at, piece));
  }
  terminal_answers_flush(answers);
  if (!answers.pending.empty() || answers.typed.size() > answer.size()) std::abort();

  const int cell_width = answers.cell_width > 0 ? answers.cell_width % 24 + 1 : data[7] % 16 + 1;
  const int cell_height = answers.cell_height > 0 ? answers.cell_height % 24 + 1 : data[7] / 16 + 1;
  const PixelLayout layout =
      terminal_pixel_layout(width, height, columns, rows, cell_width, cell_height);
  std::vector<uint8_t> rgb(size_t(width) * size_t(height) * 3);
  for (size_t k = 0; k < rgb.size() / 3; ++k) {
    const uint8_t byte = picture_size > 0 ? picture_bytes[k % picture_size] : 0;
    const uint32_t colour = (byte + uint32_t(k / 7)) % colours * 0x9E3779u;
    rgb[3 * k] = uint8_t(colour >> 16);
    rgb[3 * k + 1] = uint8_t(colour >> 8);
    rgb[3 * k + 2] = uint8_t(colour);
  }
  PixelScratch scratch;
  std::string out;
  kitty_frame(rgb, width, height, layout, scratch, out);
  if (layout.width > 0 && !ends_with(out, "\x1b\\")) std::abort();
  out.clear();
  sixel_frame(rgb, width, height, layout, scratch, out);
  if (layout.width > 0 && !ends_with(out, "\x1b\\")) std::abort();
  return 0;
}
