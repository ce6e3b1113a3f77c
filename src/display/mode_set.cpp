#include "display/mode_set.h"

#include "display/vesa.h"
#include "platform/pc.h"

void vesa_set_mode(uint16_t mode) {
  vesa_bios_set_mode(mode);
  use_mode_window(mode);
}

void bios_set_mode(uint8_t mode) {
  bios_video_set_mode(mode);
}

void select_write_mode_2() {
  // Graphics mode register (index 05h) = 02h: write mode 2, read mode 0.
  port_out_word(0x3CE, 0x0205);
}
