// The palette write-back: the shown palette stored into the BMP file on display, in place.
#pragma once

// Writes `palette` over the file's palette entries where the BMP reader found them, keeping
// the file's length and every other byte, and reopens the file as `input_file` for reading.
// Does nothing when the reader recorded no palette. Ends the program with exit code 1, the
// picture left on screen, when the file cannot be reopened.
void write_back_palette();
