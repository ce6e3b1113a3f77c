#include "tools/region_filters.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>

#include "display/mode_set.h"
#include "display/pixel.h"
#include "display/vesa.h"
#include "display/video_modes.h"
#include "platform/pc.h"
#include "shared/files.h"
#include "shared/headers.h"
#include "shared/keys.h"
#include "shared/scn.h"

Region region = {};
int16_t active_corner = 1;
int16_t region_step = 4;

namespace {

constexpr Region starting_region = {10, 10, 50, 50};
constexpr size_t chunk_bytes = 64000;
constexpr int16_t largest_step = 10;

enum class FilterKey { leave, toggle_corner, up, down, left, right, bigger, smaller, filter };

struct KeyAction {
  uint16_t key;
  FilterKey action;
  int16_t filter_kind;
};

constexpr KeyAction key_actions[] = {
    {key::esc, FilterKey::leave, 0},          {key::tab, FilterKey::toggle_corner, 0},
    {key::enter, FilterKey::filter, 0},       {key::f1, FilterKey::filter, 1},
    {key::f2, FilterKey::filter, 2},          {key::up, FilterKey::up, 0},
    {key::down, FilterKey::down, 0},          {key::left, FilterKey::left, 0},
    {key::right, FilterKey::right, 0},        {key::grey_plus, FilterKey::bigger, 0},
    {key::grey_minus, FilterKey::smaller, 0},
};

const KeyAction* action_for(uint16_t key) {
  for (const KeyAction& action : key_actions) {
    if (action.key == key) return &action;
  }
  return nullptr;
}

int16_t& active_x() {
  return active_corner ? region.x2 : region.x1;
}
int16_t& active_y() {
  return active_corner ? region.y2 : region.y1;
}

// A move that would reach a limit is not made at all.
void move_back(int16_t& coordinate) {
  if (coordinate - region_step > 0) coordinate = int16_t(coordinate - region_step);
}
void move_on(int16_t& coordinate, uint16_t limit) {
  if (uint16_t(coordinate + region_step) < limit) coordinate = int16_t(coordinate + region_step);
}

// --- The filter run ---------------------------------------------------------------------------

// A filter that cannot finish ends the run over the picture and says what the file holds:
// whole rows, as they were or filtered, or, when even a row could not be put back, the
// offset up to which the rectangle is filtered.
[[noreturn]] void fail(const char* what, int64_t filtered_up_to = -1) {
  bios_set_mode(video_mode::text);
  if (filtered_up_to < 0) {
    std::fprintf(dos_stderr,
                 "Cannot filter %s: %s; the file holds only whole rows, filtered or as they "
                 "were.\n",
                 dos_disk_name(input_name), what);
  } else {
    std::fprintf(dos_stderr,
                 "Cannot filter %s: %s; the rectangle is filtered up to offset %lld, the rest "
                 "is as it was.\n",
                 dos_disk_name(input_name), what, static_cast<long long>(filtered_up_to));
  }
  close_input_file();
  dos_exit(1);
}

// The rectangle in file coordinates, inclusive, clipped to the image: its width, and the
// rows that the header counts and the file holds whole. Empty when x1 > x2 or y1 > y2.
struct FileRect {
  int32_t x1, y1, x2, y2;
};

FileRect clipped_to_image(const Region& r) {
  const int32_t width = scn_header.width;
  const int32_t rows_in_file = width == 0 ? 0 : (file_length - scn_data_offset) / width;
  const int32_t rows = std::min<int32_t>(scn_header.height, std::max(rows_in_file, 0));
  return {r.x1, r.y1, std::min<int32_t>(r.x2, width - 1), std::min<int32_t>(r.y2, rows - 1)};
}

void apply(int16_t kind, uint8_t* bytes, size_t rows, size_t length) {
  switch (kind) {
    case 0:
      brighten(bytes, rows * length);
      break;
    case 1:
      average_2x2(bytes, rows, length);
      break;
    default:
      level_pairs(bytes, rows, length);
      break;
  }
}

// A row whose write failed part way (a full disk, a file size limit) may hold filtered bytes
// up to some point. They are found by reading the row back: the last byte that the filter
// changed and that now holds its filtered value ends the part written. Only that part is
// written again with the row's own bytes, which needs no more room than it took. Returns
// -1 when the row is whole again, else the offset up to which it is filtered.
int64_t restore_row(int64_t pos, const uint8_t* filtered, const uint8_t* original, uint32_t length,
                    uint8_t* scratch) {
  std::clearerr(input_file);
  if (std::fseek(input_file, long(pos), SEEK_SET) != 0) return pos;
  const size_t got = std::fread(scratch, 1, length, input_file);
  uint32_t written = 0;
  for (uint32_t k = 0; k < got; ++k) {
    if (filtered[k] != original[k] && scratch[k] == filtered[k]) written = k + 1;
  }
  if (written == 0) return -1;
  if (std::fseek(input_file, long(pos), SEEK_SET) != 0 ||
      std::fwrite(original, 1, written, input_file) != written || std::fflush(input_file) != 0) {
    return pos + written;
  }
  return -1;
}

// Whole rows of the rectangle, as many as fit the work buffer, read, filtered and written
// back one seek and one read or write a row. Each row written is flushed, and one that fails
// part way is put back, so a failure leaves only whole rows changed.
void filter_rows(int16_t kind, const FileRect& rect, uint8_t* buffer) {
  const auto length = uint32_t(rect.x2 - rect.x1 + 1);
  const uint32_t width = scn_header.width;
  const uint32_t per_chunk = uint32_t(chunk_bytes) / length;
  uint32_t rows = uint32_t(rect.y2 - rect.y1 + 1);
  int64_t pos = scn_data_offset + int64_t{rect.y1} * width + rect.x1;
  while (rows > 0) {
    const uint32_t n = std::min(per_chunk, rows);
    for (uint32_t j = 0; j < n; ++j) {
      if (std::fseek(input_file, long(pos + int64_t{j} * width), SEEK_SET) != 0 ||
          std::fread(buffer + size_t{j} * length, 1, length, input_file) != length) {
        fail("a row could not be read");
      }
    }
    uint8_t* const original = buffer + chunk_bytes;
    std::copy_n(buffer, size_t{n} * length, original);
    apply(kind, buffer, n, length);
    for (uint32_t j = 0; j < n; ++j) {
      const int64_t row_pos = pos + int64_t{j} * width;
      uint8_t* const row = buffer + size_t{j} * length;
      if (std::fseek(input_file, long(row_pos), SEEK_SET) != 0 ||
          std::fwrite(row, 1, length, input_file) != length || std::fflush(input_file) != 0) {
        fail("a row could not be written", restore_row(row_pos, row, original + size_t{j} * length,
                                                       length, buffer + 2 * chunk_bytes));
      }
    }
    rows -= n;
    pos += int64_t{n} * width;
  }
}

void shift_region(bool into_file) {
  for (int16_t* c : {&region.x1, &region.y1, &region.x2, &region.y2}) {
    *c = into_file ? int16_t(uint16_t(*c) << scn_scale) : int16_t(*c >> scn_scale);
  }
}

}  // namespace

void brighten(uint8_t* bytes, size_t count) {
  for (size_t p = 0; p < count; ++p) bytes[p] = uint8_t(std::min(255, 16 * bytes[p] / 12));
}

// Every term but b[p] lies ahead of p, so each average takes unfiltered values. The last
// position's fourth term would lie past the chunk: the position's own value stands in.
void average_2x2(uint8_t* bytes, size_t rows, size_t length) {
  if (rows < 2) return;
  const size_t positions = (rows - 1) * length;
  for (size_t p = 0; p < positions; ++p) {
    const uint8_t fourth = p + length + 1 < rows * length ? bytes[p + length + 1] : bytes[p];
    const auto sum = uint16_t(bytes[p] + bytes[p + 1] + bytes[p + length] + fourth);
    bytes[p] = uint8_t(sum >> 2);
  }
}

void level_pairs(uint8_t* bytes, size_t rows, size_t length) {
  if (rows < 2) return;
  const size_t end = (rows - 1) * length;
  for (size_t p = 0; p < end;) {
    if (std::abs(bytes[p] - bytes[p + 1]) <= 1) {
      bytes[p] = bytes[p + 1];
      p += 2;
    } else {
      p += 1;
    }
  }
}

void region_draw(int16_t& corner) {
  if (region.x1 > region.x2) {
    std::swap(region.x1, region.x2);
    corner = int16_t(1 - corner);
  }
  if (region.y1 > region.y2) {
    std::swap(region.y1, region.y2);
    corner = int16_t(1 - corner);
  }
  for (int16_t x = region.x1; x < region.x2; ++x) {
    invert_pixel(uint16_t(x), uint16_t(region.y1));
    invert_pixel(uint16_t(x), uint16_t(region.y2));
  }
  for (int16_t y = region.y1; y < region.y2; ++y) {
    invert_pixel(uint16_t(region.x1), uint16_t(y));
    invert_pixel(uint16_t(region.x2), uint16_t(y));
  }
}

void region_filter(int16_t kind) {
  if (scn_read_only) fail("it is open for reading only");
  // The rows filtered, the same rows as they were, and one row read back after a failure.
  const std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[3 * chunk_bytes]);
  if (!buffer) return;
  shift_region(true);
  const FileRect rect = clipped_to_image(region);
  if (rect.x1 <= rect.x2 && rect.y1 <= rect.y2) filter_rows(kind, rect, buffer.get());
  shift_region(false);
}

void region_edit() {
  region = starting_region;
  active_corner = 1;
  region_step = 4;
  for (;;) {
    region_draw(active_corner);
    const uint16_t key = bios_key_read();
    region_draw(active_corner);
    const KeyAction* action = action_for(key);
    if (action == nullptr) continue;
    switch (action->action) {
      case FilterKey::leave:
        return;
      case FilterKey::toggle_corner:
        active_corner = int16_t(1 - active_corner);
        break;
      case FilterKey::filter:
        region_filter(action->filter_kind);
        return;
      case FilterKey::up:
        move_back(active_y());
        break;
      case FilterKey::down:
        move_on(active_y(), screen_height);
        break;
      case FilterKey::left:
        move_back(active_x());
        break;
      case FilterKey::right:
        move_on(active_x(), screen_width);
        break;
      case FilterKey::bigger:
        if (region_step < largest_step) ++region_step;
        break;
      case FilterKey::smaller:
        if (region_step > 1) --region_step;
        break;
    }
  }
}

void reset_region_filters() {
  region = {};
  active_corner = 1;
  region_step = 4;
}
