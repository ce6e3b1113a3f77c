// Text-mode streams: the console and files opened with a "t" mode. The program writes code
// page 866; the host gets the locale's character set when it can show Cyrillic (UTF-8,
// KOI8-R, CP1251, ...), UTF-8 when it cannot (C, POSIX, ASCII), or, asked for, the bytes
// as they are.
#pragma once

#include <cstdio>
#include <string>

#include "platform/internal.h"

// Opens dos_stdout and dos_stderr; with `follow_locale` decides the transcoding from the
// locale (LC_CTYPE), else the bytes go out as the program writes them.
void console_start(bool follow_locale);
// The character set the console's text goes out in.
const std::string& console_charset();
// CP866 bytes as the host's text.
std::string console_transcode(const char* bytes, size_t count);
// Wraps a file opened for writing in the same text convention as the console.
FILE* text_stream(FILE* file);

// Whether the last console byte the program wrote to standard output (since the console
// started) was anything but a line end, so that a prompt after it would not start a line.
bool console_stdout_line_open();

// A write of console text to `fd` failed with `error`; the first for standard output is kept.
void console_note_write_error(int fd, int error);
// That first error of standard output since the console started; 0 when there was none.
int console_stdout_error();
