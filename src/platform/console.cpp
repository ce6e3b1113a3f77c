#include "platform/console.h"

#include <iconv.h>
#include <langinfo.h>
#include <strings.h>

#include <algorithm>
#include <array>
#include <clocale>
#include <cstdint>
#include <cstring>
#include <optional>

#include "platform/machine.h"
#include "platform/pc.h"
#include "platform/present/presenter.h"
#include "platform/vga.h"

FILE* dos_stdout = stdout;
FILE* dos_stderr = stderr;
FILE* dos_host_stderr = stderr;

namespace {

// Unicode of the code page 866 bytes 80h..FFh.
constexpr uint16_t cp866_unicode[128] = {
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, 0x0418, 0x0419, 0x041A, 0x041B,
    0x041C, 0x041D, 0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F, 0x0430, 0x0431, 0x0432, 0x0433,
    0x0434, 0x0435, 0x0436, 0x0437, 0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447, 0x0448, 0x0449, 0x044A, 0x044B,
    0x044C, 0x044D, 0x044E, 0x044F, 0x0401, 0x0451, 0x0404, 0x0454, 0x0407, 0x0457, 0x040E, 0x045E,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x2116, 0x00A4, 0x25A0, 0x00A0,
};

// What each byte 80h..FFh becomes; empty: the bytes go out as they are.
std::array<std::string, 128> high_bytes;
std::string charset = "CP866";
// The locale is read, and its converter opened, only for the first byte that needs them:
// most runs print none, and setting up the locale costs a run a good part of its start.
bool locale_pending = false;

// Standard output in binary mode: the program's bytes as they are. And the first error of a
// write to it, reported when the process ends.
bool stdout_binary = false;
int stdout_error = 0;
bool stdout_line_open = false;

void append_utf8(std::string& out, uint16_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | code >> 6);
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | code >> 12);
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// The byte's character in `codeset`, from its UTF-8 form; nothing when the set lacks it.
std::optional<std::string> in_codeset(iconv_t to_codeset, const std::string& utf8) {
  iconv(to_codeset, nullptr, nullptr, nullptr, nullptr);
  char* in = const_cast<char*>(utf8.data());
  size_t in_left = utf8.size();
  char out[16];
  char* at = out;
  size_t out_left = sizeof out;
  if (iconv(to_codeset, &in, &in_left, &at, &out_left) == size_t(-1)) return std::nullopt;
  const size_t ended = iconv(to_codeset, nullptr, nullptr, &at, &out_left);
  if (ended == size_t(-1)) return std::nullopt;
  return std::string(out, size_t(at - out));
}

// The table for the locale's character set when it holds the Cyrillic letters (a character
// it lacks among the rest becomes "?"); false when it holds none of them.
bool table_for_codeset(const char* codeset) {
  iconv_t to_codeset = iconv_open(codeset, "UTF-8");
  if (to_codeset == iconv_t(-1)) return false;
  std::array<std::string, 128> table;
  bool cyrillic = true;
  for (size_t k = 0; k < 128; ++k) {
    std::string utf8;
    append_utf8(utf8, cp866_unicode[k]);
    const auto converted = in_codeset(to_codeset, utf8);
    // 80h..AFh and E0h..EFh: the capital and small letters А..я.
    const bool letter = k < 0x30 || (k >= 0x60 && k < 0x70);
    if (letter && !converted) cyrillic = false;
    table[k] = converted.value_or("?");
  }
  iconv_close(to_codeset);
  if (cyrillic) high_bytes = table;
  return cyrillic;
}

void table_for_utf8() {
  for (size_t k = 0; k < 128; ++k) {
    high_bytes[k].clear();
    append_utf8(high_bytes[k], cp866_unicode[k]);
  }
}

// The cookie of a console stream: its descriptor, and this bit for text that is in the
// host's character set already.
constexpr intptr_t host_text = 0x100;

ssize_t console_write(void* cookie, const char* bytes, size_t count) {
  const auto value = reinterpret_cast<intptr_t>(cookie);
  const int fd = static_cast<int>(value & ~host_text);
  if (fd == 1 && count > 0) stdout_line_open = bytes[count - 1] != '\n';
  // DOS sends console output through the BIOS, which draws it into a graphics picture.
  vga_teletype(bytes, count);
  const bool as_is = (value & host_text) != 0 || (fd == 1 && stdout_binary);
  std::string text = as_is ? std::string(bytes, count) : console_transcode(bytes, count);
  active_presenter().console(fd, text.data(), text.size());
  return static_cast<ssize_t>(count);
}

FILE* console_stream(int fd, intptr_t kind = 0) {
  cookie_io_functions_t io{};
  io.write = console_write;
  FILE* stream = fopencookie(reinterpret_cast<void*>(intptr_t{fd} | kind), "w", io);
  if (!stream) return fd == 1 ? stdout : stderr;
  setvbuf(stream, nullptr, fd == 1 ? _IOLBF : _IONBF, BUFSIZ);
  return stream;
}

ssize_t file_write(void* cookie, const char* bytes, size_t count) {
  std::string text = console_transcode(bytes, count);
  if (std::fwrite(text.data(), 1, text.size(), static_cast<FILE*>(cookie)) != text.size()) {
    return -1;
  }
  return static_cast<ssize_t>(count);
}

int file_close(void* cookie) {
  return std::fclose(static_cast<FILE*>(cookie));
}

void follow_locale_now() {
  if (!locale_pending) return;
  locale_pending = false;
  std::setlocale(LC_CTYPE, "");
  const char* codeset = nl_langinfo(CODESET);
  const bool is_utf8 =
      codeset && (strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "utf8") == 0);
  if (!is_utf8 && codeset && table_for_codeset(codeset)) {
    charset = codeset;
  } else {
    table_for_utf8();
    charset = "UTF-8";
  }
}

}  // namespace

void console_start(bool follow_locale) {
  high_bytes = {};
  charset = "CP866";
  stdout_binary = false;
  stdout_error = 0;
  stdout_line_open = false;
  locale_pending = follow_locale;
  // A machine started again replaces the streams of the one before.
  if (dos_stdout != stdout) std::fclose(dos_stdout);
  if (dos_stderr != stderr) std::fclose(dos_stderr);
  if (dos_host_stderr != stderr) std::fclose(dos_host_stderr);
  dos_stdout = console_stream(1);
  dos_stderr = console_stream(2);
  dos_host_stderr = console_stream(2, host_text);
}

const std::string& console_charset() {
  follow_locale_now();
  return charset;
}

std::string console_transcode(const char* bytes, size_t count) {
  if (locale_pending && std::any_of(bytes, bytes + count, [](char c) { return c & 0x80; })) {
    follow_locale_now();
  }
  if (high_bytes[0].empty()) return std::string(bytes, count);
  std::string out;
  out.reserve(count * 2);
  for (size_t i = 0; i < count; ++i) {
    const auto b = static_cast<uint8_t>(bytes[i]);
    if (b < 0x80) {
      out += static_cast<char>(b);
    } else {
      out += high_bytes[b - 0x80];
    }
  }
  return out;
}

FILE* text_stream(FILE* file) {
  follow_locale_now();
  if (high_bytes[0].empty() || !file) return file;
  cookie_io_functions_t io{};
  io.write = file_write;
  io.close = file_close;
  FILE* stream = fopencookie(file, "w", io);
  if (!stream) std::fclose(file);
  return stream;
}

void dos_stdout_binary(bool binary) {
  // What is buffered goes out in the mode it was written in.
  std::fflush(dos_stdout);
  stdout_binary = binary;
}

bool console_stdout_line_open() {
  return stdout_line_open;
}

void console_note_write_error(int fd, int error) {
  if (fd == 1 && stdout_error == 0) stdout_error = error;
}

int console_stdout_error() {
  return stdout_error;
}
