// The settings of the emulated PC, read from ORNU_* environment variables.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

#include "platform/internal.h"
#include "platform/vga.h"

enum class DisplayKind { window, terminal, none };
// How the terminal presenter draws: character cells, or pixels by one of two protocols.
enum class TerminalDrawing { cells, kitty, sixel };

struct Settings {
  std::optional<DisplayKind> display;  // unset: chosen by what the machine can show
  VesaProfile vesa{};
  std::optional<std::string> keys;  // the key timeline, parsed by the keyboard; unset: none
  std::string shots_dir;            // empty: no shots
  std::optional<uint32_t> ticks;
  std::optional<uint64_t> free_bytes;  // ORNU_FREE_KB: the free disk space DOS reports
  bool console_cp866 = false;          // ORNU_CONSOLE=cp866: the program's bytes as they are
  std::optional<TerminalDrawing> terminal_drawing;  // ORNU_TERMINAL; unset: ask the terminal
  std::optional<uint8_t>
      window_scale;  // ORNU_SCALE: the window's first factor; unset: by the screen
};

// Parses one variable's value; on a bad value returns a one-line error naming both.
std::optional<std::string> parse_display(const char* value, Settings& settings);
std::optional<std::string> parse_vesa(const char* value, Settings& settings);
std::optional<std::string> parse_ticks(const char* value, Settings& settings);
std::optional<std::string> parse_free(const char* value, Settings& settings);
std::optional<std::string> parse_console(const char* value, Settings& settings);
std::optional<std::string> parse_terminal(const char* value, Settings& settings);
std::optional<std::string> parse_scale(const char* value, Settings& settings);

// The value of a variable, or nullptr when it is not set.
using SettingLookup = std::function<const char*(const char* variable)>;

// Reads every ORNU_* variable, from the environment unless told otherwise. The key timeline
// and the shots directory are checked by their owners when the machine starts.
std::optional<std::string> read_settings(Settings& settings,
                                         const SettingLookup& lookup = std::getenv);
