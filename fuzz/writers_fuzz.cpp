// Every writer on a fuzzed file, each way run twice: on a good drive, and on one that fails
// (full after some bytes, or failing every write after some) while another program may cut
// the input in both. After the two runs these must hold, else the target aborts:
// - the input keeps its length (or the cut's) and changes only where its tool may change it
//   in place: the palette entries of the write-back, the rows of the filter's rectangle;
//   on the failing drive each byte is as it was or as the good run made it;
// - an output of the failing run is the good run's, byte for byte: whole or not at all.
//   Nothing else is new on the drive; a lost output was said (exit code 1, a message), and
//   an output the run says it could not write is not there. A failing run that says what the
//   good run said did what it did;
// - the good run's outputs are bounded by the input, as each writer copies it.
//
// The input's first byte picks the way, the second the drive's fault, the third the cut; the
// rest is the file.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "one_run.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Files = std::map<std::string, Bytes>;

enum class Writer { low_bit_copy, repeated, listing, write_back, cut_off, split, filter };

// The region editor's rectangle as the keys leave it on the screen, and the scale shift that
// takes it into the file.
struct Rect {
  int32_t x1, y1, x2, y2, scale;
};

// What the keys do to the BMP's palette.
enum class Palette { kept, stored, edited_and_stored };

struct Way {
  fuzz::Variant variant;
  Writer writer;
  const char* input;
  int32_t number;  // /F's mask, /M's copies, the GIF reader's passes, the filter's kind
  Palette palette;
  Rect rect;  // the filter's
};

constexpr Way bmp(const char* option, const char* keys, Writer writer, int32_t number = 0,
                  Palette palette = Palette::kept) {
  return {{option, keys}, writer, "PIC.BMP", number, palette, {}};
}
constexpr Way gif(const char* option, const char* keys, Writer writer, int32_t passes) {
  return {{option, keys}, writer, "PIC.GIF", passes, Palette::kept, {}};
}
constexpr Way filter(const char* keys, int32_t kind, Rect rect) {
  return {{nullptr, keys}, Writer::filter, "PIC.SCN", kind, Palette::kept, rect};
}

constexpr Rect start_rect = {10, 10, 50, 50, 0};

// A pass of the GIF reader starts again after the palette editor (p), behind what the open
// file holds.
constexpr std::array<Way, 19> ways = {{
    bmp("/F7", "Esc", Writer::low_bit_copy, 7),
    bmp("/F", "Esc", Writer::low_bit_copy, 0),
    bmp("/M2", "Esc", Writer::repeated, 2),
    bmp("/M3", "p s Esc", Writer::repeated, 3, Palette::stored),
    bmp("/LINFO.TXT", "Esc", Writer::listing),
    bmp("/LINFO.TXT", "p s Esc", Writer::listing, 0, Palette::stored),
    bmp(nullptr, "p s Esc", Writer::write_back, 0, Palette::stored),
    bmp(nullptr, "p Right g Right p s Esc", Writer::write_back, 0, Palette::edited_and_stored),
    gif("/o", "wait:200 x", Writer::cut_off, 1),
    gif("/o2", "wait:50 p Esc wait:50 x", Writer::cut_off, 2),
    gif("/p", "wait:200 x", Writer::split, 1),
    gif("/p", "wait:50 p Esc wait:50 x", Writer::split, 2),
    filter("e Enter", 0, start_rect),
    filter("z e Enter", 0, {10, 10, 50, 50, 1}),
    filter("z z z e Enter", 0, {10, 10, 50, 50, 3}),
    // The first corner moved up and left by two steps of 4.
    filter("e Tab Up Up Left Left Enter", 0, {2, 2, 50, 50, 0}),
    // The second corner moved left past the first: the corners swap at the next drawing.
    filter("e Left Left Left Left Left Left Left Left Left Left Left Enter", 0, {6, 10, 10, 50, 0}),
    filter("e Down Down Right Grey+ Right F1", 1, {10, 10, 59, 58, 0}),
    filter("z e F2", 2, {10, 10, 50, 50, 1}),
}};

[[noreturn]] void broken(const char* property, const std::string& detail = "") {
  std::fprintf(stderr, "writers_fuzz: %s %s\n", property, detail.c_str());
  std::abort();
}

void expect(bool holds, const char* property, const std::string& detail = "") {
  if (!holds) broken(property, detail);
}

uint32_t le32(const Bytes& bytes, size_t at) {
  uint32_t value = 0;
  for (size_t k = 0; k < 4; ++k) {
    if (at + k < bytes.size()) value |= uint32_t{bytes[at + k]} << (8 * k);
  }
  return value;
}

uint32_t le16(const Bytes& bytes, size_t at) {
  return le32(bytes, at) & 0xFFFF;
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// --- The input file ---------------------------------------------------------------------------

// What the input was when the run changed it in place: the original, or its cut.
struct Input {
  const Way& way;
  Bytes original;
  size_t cut_length;  // the original's size when nothing cuts it
};

const Bytes& input_after(const Input& input, const MemoryRunResult& run) {
  const auto found = run.files.find(input.way.input);
  if (found == run.files.end()) broken("the input is gone");
  return found->second;
}

// The input as it was before the run wrote into it, as long as it is now.
Bytes base_of(const Input& input, const Bytes& now) {
  expect(now.size() == input.original.size() || now.size() == input.cut_length,
         "the input changed its length", std::to_string(now.size()));
  return Bytes(input.original.begin(), input.original.begin() + ptrdiff_t(now.size()));
}

// The palette the write-back stores lies behind the info header (and its bit-field masks),
// 256 entries of 4 bytes at most, each component's two low bits 0 and the reserved byte 0.
// A palette stored as it was read is the file's own cut to 6 bits.
void check_written_back(const Way& way, const Bytes& base, const Bytes& now) {
  const uint64_t start = 14 + uint64_t{le32(base, 14)};
  const uint64_t end = start + 12 + 256 * 4;
  for (size_t k = 0; k < now.size(); ++k) {
    if (now[k] == base[k]) continue;
    expect(k >= start && k < end, "the write-back changed a byte outside the palette",
           std::to_string(k));
    expect((now[k] & 3) == 0, "the write-back stored more than 6 bits", std::to_string(k));
    expect(way.palette == Palette::edited_and_stored || now[k] == (base[k] & 0xFC) || now[k] == 0,
           "the write-back changed a palette that was not edited", std::to_string(k));
  }
}

// The rectangle in the file, clipped to the image: the rows the header counts and the file
// held whole when it was identified.
struct FileRect {
  int64_t x1, y1, x2, y2, width;
  bool empty() const { return x1 > x2 || y1 > y2; }
};

FileRect file_rect(const Rect& r, const Bytes& original) {
  const int64_t width = le16(original, 8), height = le16(original, 10);
  const int64_t held = width == 0 ? 0 : (int64_t(original.size()) - 12) / width;
  const int64_t rows = std::min(height, std::max<int64_t>(held, 0));
  return {int64_t{r.x1} << r.scale, int64_t{r.y1} << r.scale,
          std::min((int64_t{r.x2} << r.scale), width - 1),
          std::min((int64_t{r.y2} << r.scale), rows - 1), width};
}

uint8_t brightened(uint8_t value) {
  return uint8_t(std::min(255, 16 * value / 12));
}

// The viewer shows an SCN file, and its keys reach the filter, when the header has the
// signature and a width of 4096 at most.
bool shown_as_scn(const Bytes& original) {
  return original.size() >= 12 && std::memcmp(original.data(), "Scan1.0 ", 8) == 0 &&
         le16(original, 8) <= 4096;
}

// Filter 0 brightens every byte of a row it writes: a row holds its old bytes or all of
// them brightened (a row written in part only where the run says so), and every row is
// brightened after a run that reports no failure. The others leave the rectangle's last
// row as it was.
void check_rows(const Way& way, const FileRect& r, const Bytes& original, const Bytes& base,
                const Bytes& now, const std::string& err) {
  for (int64_t y = r.y1; y <= r.y2; ++y) {
    const auto start = size_t(12 + y * r.width + r.x1), length = size_t(r.x2 - r.x1 + 1);
    if (start + length > now.size()) break;
    const auto row = now.begin() + ptrdiff_t(start), old = base.begin() + ptrdiff_t(start);
    const bool as_it_was = std::equal(row, row + ptrdiff_t(length), old);
    if (way.number != 0) {
      expect(y < r.y2 || as_it_was, "a filter changed the rectangle's last row");
      continue;
    }
    const bool filtered = std::equal(row, row + ptrdiff_t(length), old,
                                     [](uint8_t a, uint8_t b) { return a == brightened(b); });
    if (shown_as_scn(original) && !contains(err, "Cannot filter")) {
      expect(filtered, "a row is not brightened after a run that reports no failure",
             std::to_string(y));
    } else {
      expect(filtered || as_it_was || contains(err, "up to offset"),
             "a row is neither as it was nor brightened", std::to_string(y));
    }
  }
}

void check_filtered(const Way& way, const Bytes& original, const Bytes& base, const Bytes& now,
                    const std::string& err) {
  const FileRect r = file_rect(way.rect, original);
  for (size_t k = 0; k < now.size(); ++k) {
    if (now[k] == base[k]) continue;
    const int64_t at = int64_t(k) - 12;
    const int64_t x = r.width == 0 ? -1 : at % r.width, y = r.width == 0 ? -1 : at / r.width;
    expect(at >= 0 && !r.empty() && x >= r.x1 && x <= r.x2 && y >= r.y1 && y <= r.y2,
           "the filter changed a byte outside its rectangle", std::to_string(k));
  }
  if (!r.empty()) check_rows(way, r, original, base, now, err);
}

// The input of one run: unchanged but by the cut, or changed where its tool may.
void check_input(const Input& input, const MemoryRunResult& run) {
  const Bytes& now = input_after(input, run);
  const Bytes base = base_of(input, now);
  if (input.way.writer == Writer::filter) {
    check_filtered(input.way, input.original, base, now, run.err);
  } else if (input.way.palette != Palette::kept) {
    check_written_back(input.way, base, now);
  } else {
    expect(now == base, "the input changed");
  }
}

// On the failing drive every byte of the input is as it was or as the good run made it.
void check_in_place(const Input& input, const MemoryRunResult& good,
                    const MemoryRunResult& failing) {
  const Bytes& done = input_after(input, good);
  const Bytes& now = input_after(input, failing);
  for (size_t k = 0; k < std::min(done.size(), now.size()); ++k) {
    expect(now[k] == input.original[k] || now[k] == done[k],
           "the failing drive left an input byte that the good run did not make",
           std::to_string(k));
  }
}

// --- The outputs ------------------------------------------------------------------------------

bool is_split_name(const std::string& name) {
  const size_t digits = name.size() >= 8 ? name.size() - 6 : 0;
  return digits >= 2 && name[0] == 'z' && name.compare(1 + digits, 5, "z.gif") == 0 &&
         std::all_of(name.begin() + 1, name.begin() + 1 + ptrdiff_t(digits),
                     [](char c) { return c >= '0' && c <= '9'; });
}

bool is_output_of(const Way& way, const std::string& name) {
  switch (way.writer) {
    case Writer::low_bit_copy:
      return name == "PIC.BM";
    case Writer::repeated:
      return name == "PI!.BMP";
    case Writer::listing:
      return name == "INFO.TXT";
    case Writer::cut_off:
      return name == "PIC.GIT";
    case Writer::split:
      return is_split_name(name);
    default:
      return false;
  }
}

// The copy is the input to its real end, the mask's bits cleared from the pixel offset on
// (never in the 30 bytes of the header record).
void check_low_bit_copy(const Way& way, const Bytes& in, const Bytes& copy) {
  expect(copy.size() == in.size(), "/F's copy is not as long as the input",
         std::to_string(copy.size()));
  const int64_t offset = int32_t(le32(in, 10));
  const auto keep = uint8_t(~way.number);
  for (size_t k = 0; k < copy.size(); ++k) {
    const bool pixel = k >= 30 && int64_t(k) >= offset;
    expect(copy[k] == (pixel ? in[k] & keep : in[k]), "/F's copy differs", std::to_string(k));
  }
}

// The header record with the sizes it writes, the bytes between it and the pixel offset and
// the pixel data the header gives, copied only as far as the file holds them: copies of the
// pixels (or one, when the disk is too small for them) and never more than copies of the
// whole input besides the record. The sizes are the header's as it was read (`header`), the
// bytes the file's when the picture has been shown (`in`: written back, or cut).
void check_repeated(const Way& way, const Bytes& header, const Bytes& in, const Bytes& image) {
  expect(image.size() >= 30 && image.size() <= 30 + size_t(way.number) * in.size(),
         "/M's size is not bounded by its copies of the input", std::to_string(image.size()));
  expect(le32(image, 2) == uint32_t(image.size()), "/M's header does not say its size");
  const auto length = int64_t(in.size()), offset = int64_t(int32_t(le32(header, 10)));
  const int64_t head_start = std::min<int64_t>(30, length);
  const int64_t head_end = std::max(head_start, std::min(offset, length));
  const int64_t pixel_end = std::clamp<int64_t>(int32_t(le32(header, 2)), 0, length);
  const int64_t pixel_start = offset < 0 ? pixel_end : std::min(offset, pixel_end);
  Bytes once(in.begin() + head_start, in.begin() + head_end);
  Bytes body = once;
  for (int32_t copy = 0; copy < way.number; ++copy) {
    body.insert(body.end(), in.begin() + pixel_start,
                in.begin() + std::max(pixel_start, pixel_end));
    if (copy == 0) once = body;
  }
  const Bytes written(image.begin() + 30, image.end());
  expect(written == body || written == once, "/M's copies are not the input's bytes");
}

// A palette line for each entry the file holds, 256 at most, of 10 bytes, then nine lines
// of a label (18 characters, 3 bytes each at most in any console convention), a value of
// 14 characters at most (or the input's name) and ".\n".
void check_listing(const Way& way, const Bytes& original, const Bytes& listing) {
  const size_t palette_lines = std::min<size_t>(256, original.size() / 3);
  const size_t bound = 10 * palette_lines + 9 * (18 * 3 + 14 + 2) + std::strlen(way.input);
  expect(listing.size() <= bound, "/L's listing is longer than the file can give",
         std::to_string(listing.size()));
}

// A pass copies blocks of the file, and the cut-off copy adds a trailer; a split file has
// the header and tables once each pass, one image and a trailer. Every image takes at least
// its descriptor's 10 bytes of the file.
void check_gif_output(const Way& way, const Bytes& original, const Bytes& output) {
  const size_t passes = size_t(way.number);
  const size_t bound =
      way.writer == Writer::cut_off ? passes * (original.size() + 1) : passes * original.size() + 1;
  expect(output.size() <= bound, "a GIF output is longer than its passes over the file",
         std::to_string(output.size()));
}

void check_outputs(const Input& input, const MemoryRunResult& good) {
  const Way& way = input.way;
  size_t count = 0;
  for (const auto& [name, bytes] : good.files) {
    if (name == way.input) continue;
    expect(is_output_of(way, name), "a file that no writer of the way names", name);
    ++count;
    if (way.writer == Writer::low_bit_copy) check_low_bit_copy(way, input.original, bytes);
    if (way.writer == Writer::repeated)
      check_repeated(way, input.original, input_after(input, good), bytes);
    if (way.writer == Writer::listing) check_listing(way, input.original, bytes);
    if (way.writer == Writer::cut_off || way.writer == Writer::split) {
      check_gif_output(way, input.original, bytes);
    }
  }
  const size_t images = input.original.size() / 10 + 1;
  expect(way.writer != Writer::split || count <= size_t(way.number) * images + 1,
         "more split files than the passes met images");
}

// Whole or not at all, and never lost without a word.
void check_failing_outputs(const Input& input, const MemoryRunResult& good,
                           const MemoryRunResult& failing) {
  const bool said_the_same =
      failing.code == good.code && failing.out == good.out && failing.err == good.err;
  expect(!said_the_same || failing.files == good.files,
         "a run on the failing drive that said what the good run said left other files");
  for (const auto& [name, bytes] : failing.files) {
    if (name == input.way.input) continue;
    const auto found = good.files.find(name);
    expect(found != good.files.end() && found->second == bytes,
           "an output on the failing drive is not the good run's", name);
  }
  for (const auto& [name, bytes] : good.files) {
    if (name == input.way.input) continue;
    const bool there = failing.files.count(name) != 0;
    expect(there || (failing.code == 1 && !said_the_same), "an output was lost without a word",
           name);
    expect(!there || !contains(failing.err, "Cannot write " + name + ":"),
           "an output the run could not write is there", name);
  }
}

// --- The runs ---------------------------------------------------------------------------------

// The fault's low bits pick the drive's: full, failing its writes after some bytes, both, or
// failing them after a few; the others give the point as 64ths of what the good run wrote.
void add_fault(MemoryRun& run, uint8_t fault, const Input& input, const MemoryRunResult& good) {
  size_t outputs = 0;
  for (const auto& [name, bytes] : good.files) {
    if (name != input.way.input) outputs += bytes.size();
  }
  const size_t point = fault >> 2;
  const size_t room = input.original.size() + outputs * point / 64;
  const size_t writes = (input.original.size() + outputs) * point / 64;
  switch (fault & 3) {
    case 0:
      run.capacity_bytes = room;
      break;
    case 1:
      run.write_limit_bytes = writes;
      break;
    case 2:
      run.capacity_bytes = room;
      run.write_limit_bytes = writes;
      break;
    default:
      run.write_limit_bytes = point;
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const Way& way = ways[data[0] % ways.size()];
  Input input{way, Bytes(data + 3, data + size), size - 3};
  MemoryRun run = fuzz::run_on(way.input, way.variant, data + 3, size - 3);
  // Another program cuts the input before one of the first key reads.
  if (data[2] != 0) {
    input.cut_length = input.original.size() * (data[2] & 63) / 64;
    run.truncations.push_back({way.input, input.cut_length, 1u + (data[2] >> 6)});
  }
  const MemoryRunResult good = run_in_memory(run, ornu_main, ornu_begin_command);
  check_input(input, good);
  check_outputs(input, good);

  add_fault(run, data[1], input, good);
  const MemoryRunResult failing = run_in_memory(run, ornu_main, ornu_begin_command);
  check_input(input, failing);
  check_in_place(input, good, failing);
  check_failing_outputs(input, good, failing);
  return 0;
}
