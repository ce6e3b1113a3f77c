// The palette editor: the shown palette as a grid of swatches, colours copied between
// entries, and the write-back into the BMP file.
#pragma once

// Runs over the picture on screen and returns when the user leaves it.
void palette_editor();
