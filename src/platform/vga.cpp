// The adapter's memory side: video memory at A000h in each memory model, the four plane
// latches, the graphics controller's read and write modes, and the register ports.
#include "platform/vga.h"

#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

#include "platform/pc.h"

// --- Video memory ----------------------------------------------------------------------------

namespace {

uint8_t* map_zeroed() {
  void* bytes =
      mmap(nullptr, vga_memory_bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (bytes == MAP_FAILED) throw std::bad_alloc();
  return static_cast<uint8_t*>(bytes);
}

}  // namespace

VideoMemory::VideoMemory() : bytes_(map_zeroed()) {}

VideoMemory::VideoMemory(const VideoMemory& other) : bytes_(map_zeroed()) {
  std::memcpy(bytes_, other.bytes_, size());
  written_.set();
}

VideoMemory::VideoMemory(VideoMemory&& other) noexcept
    : bytes_(other.bytes_), written_(other.written_) {
  other.bytes_ = nullptr;
}

VideoMemory& VideoMemory::operator=(VideoMemory other) noexcept {
  std::swap(bytes_, other.bytes_);
  std::swap(written_, other.written_);
  return *this;
}

VideoMemory::~VideoMemory() {
  if (bytes_ != nullptr) munmap(bytes_, vga_memory_bytes);
}

void VideoMemory::note_written(size_t begin, size_t end) {
  if (begin >= end) return;
  const size_t last = std::min(end - 1, size() - 1) / page_bytes;
  for (size_t page = begin / page_bytes; page <= last; ++page) written_.set(page);
}

void VideoMemory::clear() {
  if (written_.none()) return;
#ifndef __EMSCRIPTEN__
  // Most of the memory is written either never or all over: a small part is cheaper zeroed
  // in place, a large one goes back to the kernel, which hands out zeroed pages at the next
  // touch. (WebAssembly's memory has no kernel behind it: madvise does nothing there.)
  if (written_.count() > written_.size() / 2 &&
      madvise(bytes_, vga_memory_bytes, MADV_DONTNEED) == 0) {
    written_.reset();
    return;
  }
#endif
  for (size_t page = 0; page < written_.size(); ++page) {
    if (written_[page]) std::memset(bytes_ + page * page_bytes, 0, page_bytes);
  }
  written_.reset();
}

namespace {

// How many of the bytes there are up to the last that is not zero.
size_t nonzero_length(const uint8_t* bytes, size_t count) {
  for (uint64_t word = 0; count >= sizeof word; count -= sizeof word) {
    std::memcpy(&word, bytes + count - sizeof word, sizeof word);
    if (word != 0) break;
  }
  while (count > 0 && bytes[count - 1] == 0) --count;
  return count;
}

}  // namespace

bool VideoMemory::store(size_t at, const uint8_t* bytes, size_t count) {
  bool changed = false;
  for (size_t done = 0; done < count;) {
    const size_t page = (at + done) / page_bytes;
    const size_t piece = std::min(count - done, (page + 1) * page_bytes - (at + done));
    uint8_t* target = bytes_ + at + done;
    const uint8_t* from = bytes + done;
    if (written_[page]) {
      if (std::memcmp(target, from, piece) != 0) {
        std::memcpy(target, from, piece);
        changed = true;
      }
    } else if (const size_t length = nonzero_length(from, piece); length != 0) {
      std::memcpy(target, from, length);
      written_.set(page);
      changed = true;
    }
    done += piece;
  }
  return changed;
}

bool VideoMemory::operator==(const VideoMemory& other) const {
  return std::memcmp(bytes_, other.bytes_, size()) == 0;
}

bool VideoMemory::operator==(const std::vector<uint8_t>& other) const {
  return other.size() == size() && std::memcmp(bytes_, other.data(), size()) == 0;
}

namespace {

// Graphics controller register numbers (3CEh index).
constexpr uint8_t gc_set_reset = 0x00;
constexpr uint8_t gc_enable_set_reset = 0x01;
constexpr uint8_t gc_color_compare = 0x02;
constexpr uint8_t gc_data_rotate = 0x03;
constexpr uint8_t gc_read_map_select = 0x04;
constexpr uint8_t gc_mode = 0x05;
constexpr uint8_t gc_color_dont_care = 0x07;
constexpr uint8_t gc_bit_mask = 0x08;

constexpr uint8_t sequencer_map_mask = 0x02;

// The four planes side by side, plane p in byte p, so that the graphics controller's
// per-plane steps run on all planes at once.
using PlaneBytes = uint32_t;

constexpr PlaneBytes replicate(uint8_t byte) {
  return byte * PlaneBytes{0x01010101};
}

// Bit p of a 4-bit plane set becomes a full byte of ones in plane p.
constexpr PlaneBytes expand_planes(uint8_t bits) {
  PlaneBytes result = 0;
  for (int plane = 0; plane < 4; ++plane) {
    if (bits & (1 << plane)) result |= PlaneBytes{0xFF} << (8 * plane);
  }
  return result;
}

PlaneBytes latches_packed() {
  PlaneBytes packed = 0;
  for (int plane = 0; plane < 4; ++plane) packed |= PlaneBytes{vga.latches[plane]} << (8 * plane);
  return packed;
}

uint8_t rotate_right(uint8_t value, uint8_t count) {
  count &= 7;
  return static_cast<uint8_t>((value >> count) | (value << ((8 - count) & 7)));
}

// Data rotate bits 4-3: how the new data meets the latches.
PlaneBytes apply_logical_operation(PlaneBytes data, PlaneBytes latches) {
  switch ((vga.graphics[gc_data_rotate] >> 3) & 3) {
    case 1:
      return data & latches;
    case 2:
      return data | latches;
    case 3:
      return data ^ latches;
    default:
      return data;
  }
}

void store_byte(uint32_t address, uint8_t value) {
  if (address >= vga.memory.size()) return;
  uint8_t& cell = vga.memory[address];
  if (cell == value) return;
  cell = value;
  vga.memory.note_written(address, size_t{address} + 1);
  ++vga.generation;
}

uint8_t load_byte(uint32_t address) {
  // Nothing answers beyond the adapter's memory; the data bus floats high.
  return address < vga.memory.size() ? vga.memory[address] : 0xFF;
}

// --- Mode 12h: four planes behind the graphics controller ---------------------------------

uint8_t planar_read(uint16_t offset) {
  for (uint32_t plane = 0; plane < 4; ++plane) {
    vga.latches[plane] = load_byte(plane * plane_bytes + offset);
  }
  // Mode register bit 3: read mode 1 answers which pixels match the colour compare
  // register in the planes that colour don't care selects.
  if (vga.graphics[gc_mode] & 0x08) {
    const PlaneBytes care = expand_planes(vga.graphics[gc_color_dont_care]);
    const PlaneBytes differ =
        (latches_packed() ^ expand_planes(vga.graphics[gc_color_compare])) & care;
    return static_cast<uint8_t>(~(differ | differ >> 8 | differ >> 16 | differ >> 24));
  }
  return vga.latches[vga.graphics[gc_read_map_select] & 3];
}

void planar_write(uint16_t offset, uint8_t data) {
  const auto& gc = vga.graphics;
  const PlaneBytes latches = latches_packed();
  const uint8_t rotated = rotate_right(data, gc[gc_data_rotate] & 7);
  uint8_t bit_mask = gc[gc_bit_mask];
  PlaneBytes value = 0;
  switch (gc[gc_mode] & 3) {
    case 0: {
      // Planes enabled for set/reset take the set/reset colour, the others the data.
      const PlaneBytes enabled = expand_planes(gc[gc_enable_set_reset]);
      value = (replicate(rotated) & ~enabled) | (expand_planes(gc[gc_set_reset]) & enabled);
      value = apply_logical_operation(value, latches);
      break;
    }
    case 1:
      // The latches go back unchanged: a fast copy within video memory.
      value = latches;
      bit_mask = 0xFF;
      break;
    case 2:
      // The low four bits are a colour, one bit for each plane.
      value = apply_logical_operation(expand_planes(data & 0x0F), latches);
      break;
    default:
      // Write mode 3: the rotated data narrows the bit mask over the set/reset colour.
      bit_mask &= rotated;
      value = apply_logical_operation(expand_planes(gc[gc_set_reset]), latches);
      break;
  }
  const PlaneBytes keep = replicate(static_cast<uint8_t>(~bit_mask));
  const PlaneBytes result = (value & ~keep) | (latches & keep);
  for (uint32_t plane = 0; plane < 4; ++plane) {
    if (vga.map_mask & (1 << plane)) {
      store_byte(plane * plane_bytes + offset, static_cast<uint8_t>(result >> (8 * plane)));
    }
  }
}

// --- Mode 13h and text: one byte array from offset 0 ---------------------------------------

uint8_t linear_read(uint16_t offset) {
  return load_byte(offset);
}
void linear_write(uint16_t offset, uint8_t value) {
  store_byte(offset, value);
}

// --- VESA modes: window A shows 64 KB from window_base on ---------------------------------

uint8_t banked_read(uint16_t offset) {
  return load_byte(vga.window_base + offset);
}

void banked_write(uint16_t offset, uint8_t value) {
  // window_base may lie anywhere a window position puts it; widen before adding.
  const uint64_t address = uint64_t{vga.window_base} + offset;
  if (address < vga.memory.size()) store_byte(static_cast<uint32_t>(address), value);
}

uint8_t (*read_handler)(uint16_t) = linear_read;
void (*write_handler)(uint16_t, uint8_t) = linear_write;

// What each mode looks like to the program and to the scan-out. A mode the adapter does not
// know shows nothing and reaches memory as the text mode does.
enum class MemoryModel { linear, planar, banked };

struct ModeShape {
  uint16_t mode;
  uint16_t width;  // 0: no picture
  uint16_t height;
  MemoryModel memory;
};

constexpr std::array<ModeShape, 6> mode_shapes = {{
    {video_mode::text, 0, 0, MemoryModel::linear},
    {video_mode::planar16, 640, 480, MemoryModel::planar},
    {video_mode::linear256, 320, 200, MemoryModel::linear},
    {video_mode::vesa256, 640, 480, MemoryModel::banked},
    {video_mode::vesa32k, 640, 480, MemoryModel::banked},
    {video_mode::vesa64k, 640, 480, MemoryModel::banked},
}};

const ModeShape& current_shape() {
  for (const ModeShape& shape : mode_shapes) {
    if (shape.mode == vga.mode) return shape;
  }
  return mode_shapes[0];
}

}  // namespace

void vga_select_memory_model() {
  switch (current_shape().memory) {
    case MemoryModel::planar:
      read_handler = planar_read;
      write_handler = planar_write;
      break;
    case MemoryModel::banked:
      read_handler = banked_read;
      write_handler = banked_write;
      break;
    case MemoryModel::linear:
      read_handler = linear_read;
      write_handler = linear_write;
      break;
  }
}

bool vga_is_graphics() {
  return vga_width() != 0;
}

uint16_t vga_width() {
  return current_shape().width;
}

uint16_t vga_height() {
  return current_shape().height;
}

void port_out_word(uint16_t port, uint16_t value) {
  const auto index = static_cast<uint8_t>(value);
  const auto data = static_cast<uint8_t>(value >> 8);
  switch (port) {
    case 0x3CE:
      vga.graphics_index = index;
      if (index < vga.graphics.size()) vga.graphics[index] = data;
      break;
    case 0x3C4:
      // Of the sequencer only the map mask matters to what memory writes do.
      if (index == sequencer_map_mask) vga.map_mask = data & 0x0F;
      break;
    default:
      break;
  }
}

uint8_t video_read_byte(uint16_t offset) {
  return read_handler(offset);
}

void video_write_byte(uint16_t offset, uint8_t value) {
  write_handler(offset, value);
}

void video_write_word(uint16_t offset, uint16_t value) {
  write_handler(offset, static_cast<uint8_t>(value));
  write_handler(static_cast<uint16_t>(offset + 1), static_cast<uint8_t>(value >> 8));
}

void video_write_block(uint16_t offset, const uint8_t* bytes, size_t count) {
  if (write_handler == planar_write) {
    for (size_t i = 0; i < count; ++i) write_handler(static_cast<uint16_t>(offset + i), bytes[i]);
    return;
  }
  // Linear and banked memory take the block in runs: offsets wrap within the segment as a
  // real-mode string move does, and nothing lies beyond the adapter's memory.
  const uint32_t base = write_handler == banked_write ? vga.window_base : 0;
  for (size_t done = 0; done < count;) {
    const auto at = static_cast<uint16_t>(offset + done);
    const size_t run = std::min(count - done, size_t{0x10000} - at);
    const uint64_t address = uint64_t{base} + at;
    if (address < vga.memory.size()) {
      const size_t stored = size_t(std::min<uint64_t>(run, vga.memory.size() - address));
      if (vga.memory.store(size_t(address), bytes + done, stored)) ++vga.generation;
    }
    done += run;
  }
}
