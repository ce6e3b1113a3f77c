// The PC as the program sees it: video BIOS, VESA BIOS, VGA ports and memory, keyboard
// BIOS, the BIOS tick counter and the DOS services. Program code reaches the machine only
// through this header; everything behind it is emulated.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// --- Video BIOS (INT 10h) -------------------------------------------------------------

// AH=00h: set mode 03h, 12h or 13h. Clears the screen and loads the mode's default colours.
void bios_video_set_mode(uint8_t mode);
// AX=1012h: load `count` DAC registers from `first` on, from R, G, B bytes of 0..63.
void bios_set_dac_block(uint16_t first, uint16_t count, const uint8_t* table);
// AX=1010h: set one DAC register.
void bios_set_dac_register(uint16_t reg, uint8_t red, uint8_t green, uint8_t blue);
// AX=1007h: the DAC register that attribute palette register `reg` (0..15) selects.
uint8_t bios_read_palette_register(uint8_t reg);
// AH=02h, page 0: where the next console output appears.
void bios_set_cursor(uint8_t row, uint8_t column);

// --- VESA BIOS (INT 10h, AX=4F0xh); each returns AX, 004Fh on success -----------------

constexpr uint16_t vesa_ok = 0x004F;
constexpr size_t vesa_info_bytes = 530;
uint16_t vesa_controller_info(uint8_t* buffer);           // 4F00h
uint16_t vesa_mode_info(uint16_t mode, uint8_t* buffer);  // 4F01h
uint16_t vesa_bios_set_mode(uint16_t mode);               // 4F02h
uint16_t vesa_set_window(uint8_t window,
                         uint16_t position);  // 4F05h, position in granularity units

// Real-mode memory outside video memory (the BIOS areas a far pointer may lead to).
uint16_t pc_peek_word(uint16_t segment, uint16_t offset);

// --- VGA hardware ------------------------------------------------------------------------

// A 16-bit OUT: index in the low byte, value in the high byte (3CEh graphics controller).
void port_out_word(uint16_t port, uint16_t value);
// Video memory at segment A000h. In mode 12h a read loads the four latches.
uint8_t video_read_byte(uint16_t offset);
void video_write_byte(uint16_t offset, uint8_t value);
void video_write_word(uint16_t offset, uint16_t value);  // low byte first
void video_write_block(uint16_t offset, const uint8_t* bytes, size_t count);

// --- Keyboard BIOS (INT 16h) and tick counter ---------------------------------------------

uint16_t bios_key_read();    // AH=00h: waits; scan code high, character low
uint16_t bios_key_test();    // AH=01h: the waiting key's word, left in the buffer, or 0
uint8_t bios_shift_state();  // AH=02h: bit 0 right Shift, bit 1 left Shift, bit 3 Alt
uint32_t bios_ticks();       // 0040:006Ch, about 18.2 a second, 0..1800AFh
// False in a batch run, which has no keyboard: a key test finds nothing and a key read
// gives Esc, so a loop that only a key could end must end by itself.
bool keyboard_attached();

constexpr uint32_t ticks_per_day = 0x1800B0;

// --- DOS (INT 21h) and its files -----------------------------------------------------------

int dos_read_char();  // AH=07h: waits, no echo; an extended key gives 0, then its scan code

struct DiskFree {
  uint16_t sectors_per_cluster;  // FFFFh: invalid drive
  uint16_t free_clusters;
  uint16_t bytes_per_sector;
};
DiskFree dos_disk_free(uint8_t drive);  // AH=36h, drive 1 = A:
uint8_t dos_current_drive();            // 0 = A:

// Opens `name` by the DOS file rules (`\` separates, components match in any case, new
// names keep the spelling given) in a standard library mode. "t" modes translate text as the
// console does; the others are untranslated bytes. A file opened with "w" appears whole or
// not at all: only a close that finds every write good puts it under its name (replacing
// what was there); until then, and after a failure, the name keeps what it held.
FILE* dos_fopen(const char* name, const char* mode);
// Closes a file opened with "w" without making it appear, for a run that fails with its
// output open; any other file is just closed.
void dos_fdiscard(FILE* file);
// AH=41h: deletes the file a DOS name leads to; 0 on success.
int dos_remove(const char* name);
// Whether two DOS names lead to one existing file.
bool dos_same_file(const char* first, const char* second);
// Whether two open streams are on one file (one device and inode): a file that another
// program moved onto a name is not the one opened by that name before.
bool dos_same_open_file(FILE* first, FILE* second);
// Whether a DOS name leads to one of the input files of the whole command line, which holds
// the files of the runs after this one too.
bool dos_is_command_input(const char* name);
// Whether a DOS name leads to something that is not a regular file: a directory, a FIFO, a
// device. Nothing there is no such thing.
bool dos_is_special_file(const char* name);
// A DOS name as the disk spells it, for messages: the file it leads to, or the name a new
// file gets. Valid until a few more calls.
const char* dos_disk_name(const char* name);
// Why the last dos_fopen of a file to read failed, as a user is told it: "No such file or
// directory", "Permission denied", "Is a directory", "not a regular file".
const char* dos_open_failure();

// The console streams; program text is code page 866.
extern FILE* dos_stdout;
extern FILE* dos_stderr;
// The error stream for lines in the host's character set already: the project's own
// messages, which name files as the file system spells them. Nothing is transcoded.
extern FILE* dos_host_stderr;
// AX=4401h on standard output: in binary (raw) mode the bytes written to dos_stdout go out
// as they are, untranslated, until the mode is set back or the run ends.
void dos_stdout_binary(bool binary);

// Ends the program: the presenter closes cleanly, the last shot is written.
[[noreturn]] void dos_exit(int code);
