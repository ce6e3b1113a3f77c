// Little-endian fields of file records and BIOS blocks.
#pragma once

#include <cstdint>

// Assembling single bytes makes the result independent of host byte order and alignment: 34 12
// gives 0x1234.
constexpr uint16_t load_le16(const uint8_t* bytes) {
  return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}
constexpr uint32_t load_le32(const uint8_t* bytes) {
  // The high half is widened before the shift, so its top bit cannot overflow a signed int.
  return static_cast<uint32_t>(load_le16(bytes)) |
         (static_cast<uint32_t>(load_le16(bytes + 2)) << 16);
}
constexpr void store_le16(uint8_t* bytes, uint16_t value) {
  bytes[0] = static_cast<uint8_t>(value);
  bytes[1] = static_cast<uint8_t>(value >> 8);
}
constexpr void store_le32(uint8_t* bytes, uint32_t value) {
  store_le16(bytes, static_cast<uint16_t>(value));
  store_le16(bytes + 2, static_cast<uint16_t>(value >> 16));
}
