// Text-mode streams: the console and files opened with a "t" mode. The program writes code
// page 866; the host gets UTF-8 under a UTF-8 locale and the bytes as they are otherwise.
#pragma once

#include <cstdio>
#include <string>

#include "platform/internal.h"

// Opens dos_stdout and dos_stderr; with `follow_locale` decides the transcoding from the
// locale (LC_CTYPE), else the bytes go out as the program writes them.
void console_start(bool follow_locale);
bool console_is_utf8();
// CP866 bytes as the host's text: UTF-8, or unchanged.
std::string console_transcode(const char* bytes, size_t count);
// Wraps a file opened for writing in the same text convention as the console.
FILE* text_stream(FILE* file);
