// How a host program runs the program on the emulated PC: once, as the ornu process does,
// or many times in one process on files held in memory, as tests and fuzz targets do.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// The program's entry, as main's.
using ProgramEntry = int (*)(int argc, char** argv);
// What the program does once before the runs of one command: it resets what lasts across
// them (the numbers of the GIF split files go on from one input file to the next).
using CommandStart = void (*)();

// What dos_exit throws once the presenter is closed; caught where the program was entered.
struct ProgramExit {
  int code;
};

// What a process that runs the program sets up first: descriptors 0 to 2 open (on /dev/null
// where they were closed), and a file size limit that fails writes instead of killing.
void host_process_start();
// Sets the machine up from the ORNU_* environment and runs `entry` on it. Returns the exit
// code; a setting the machine cannot use gives one line on the error stream and 1.
int run_command(int argc, char** argv, ProgramEntry entry, CommandStart start);
// Flushes and closes standard output and returns the process's exit code: `code`, or 1 with
// one line on the error stream when something written there was lost (a full disk).
int host_process_end(int code);

// One run on files held in memory. The settings are given by their variable names
// ("ORNU_KEYS", "ORNU_VESA", "ORNU_TICKS", "ORNU_FREE_KB") and mean what they mean in the
// environment; nothing is shown and no shots are taken, so the clock is virtual.
struct MemoryRun {
  std::vector<std::string> args;  // after the program's name
  std::map<std::string, std::string> settings;
  std::map<std::string, std::vector<uint8_t>> files;  // the drive, by DOS name
  size_t capacity_bytes = 64u << 20;                  // writes beyond it fail: a full disk

  // Faults, for tests of what the program does when its files fail it.
  // After so many bytes, writes fail as on a bad disk; the write that reaches the limit is
  // taken in part, as a file size limit takes it.
  size_t write_limit_bytes = SIZE_MAX;
  struct Truncation {
    std::string name;
    size_t length;
    unsigned before_key_read;  // 1: before the program's first key read
  };
  std::vector<Truncation> truncations;  // files cut by "another program" while it waits
  struct Replacement {
    std::string name;
    std::vector<uint8_t> bytes;
    unsigned before_key_read;  // 1: before the program's first key read
  };
  std::vector<Replacement> replacements;  // files "another program" moves onto a name
};

struct MemoryRunResult {
  int code = 0;
  std::string out;  // console bytes as the program wrote them, code page 866
  std::string err;
  std::map<std::string, std::vector<uint8_t>> files;  // the drive afterwards
};

// Starts a fresh machine on the run's drive, runs `entry` and returns what it did. Streams
// the run left open are closed; the host's files are never touched.
MemoryRunResult run_in_memory(const MemoryRun& run, ProgramEntry entry, CommandStart start);

// The first picture a run of the program shows, as the screen held it at the run's first
// key wait in a graphics mode: the mode's size, 8-bit RGB. The run has no display and no
// keyboard but one that answers Esc at once, so it ends at its first wait; its console text
// is kept from the streams. `shown` is false when the run showed no picture (a file it
// refuses); `console` then holds what it said.
struct FirstPicture {
  bool shown = false;
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  std::string console;
};
FirstPicture first_picture(const std::string& file, ProgramEntry entry, CommandStart start);

// RGB pixels as a PNG file, a palette PNG when they hold at most 256 colours, written whole
// or not at all; false with errno set when the file cannot be written.
bool write_png_file(const std::string& path, int width, int height,
                    const std::vector<uint8_t>& rgb);
