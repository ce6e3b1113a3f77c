// Runs many cases of the program in this one process, each on a fresh emulated PC with its
// files in memory, and prints what each did. The end-to-end tests use it for their long
// tables of damaged files.
//
//   ornu_cases MANIFEST
//
// Each line of the manifest is one case: its name, then fields separated by tabs:
//   file:DOSNAME=PATH   the drive holds the bytes of PATH as DOSNAME
//   set:VARIABLE=VALUE  a setting of the emulated PC (ORNU_KEYS, ORNU_VESA, ...)
//   arg:WORD            the next command-line argument
//   capacity:N          the drive holds N bytes in all: writes beyond fail, the disk full
//   writelimit:N        after N bytes written, every write fails
//   truncate:DOSNAME=LENGTH@K  the file is cut to LENGTH bytes before the program's K-th
//                       key read
//   replace:DOSNAME=PATH@K  before the program's K-th key read a new file with the bytes of
//                       PATH is moved onto DOSNAME; streams open on the old one keep it
// For each case one line goes to standard output: the name, the exit code, the console's
// standard output and error stream in hexadecimal, and the drive's files afterwards as
// NAME:HEX separated by commas, separated by tabs. The name of the case
// about to run goes to the error stream first, so that a sanitizer's report can be placed.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "app/startup.h"
#include "platform/host.h"

namespace {

std::string hex(const std::string& bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string text;
  text.reserve(2 * bytes.size());
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    text += digits[b >> 4];
    text += digits[b & 15];
  }
  return text;
}

bool read_bytes(const std::string& path, std::vector<uint8_t>& bytes) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  return true;
}

// Fills `run` from the fields of one manifest line; false with `error` set on a bad field.
bool parse_case(std::istringstream& fields, MemoryRun& run, std::string& error) {
  std::string field;
  while (std::getline(fields, field, '\t')) {
    const size_t colon = field.find(':');
    const std::string kind = field.substr(0, colon == std::string::npos ? 0 : colon);
    const std::string value = colon == std::string::npos ? "" : field.substr(colon + 1);
    const size_t equals = value.find('=');
    if (kind == "arg") {
      run.args.push_back(value);
    } else if (kind == "capacity") {
      run.capacity_bytes = std::stoull(value);
    } else if (kind == "writelimit") {
      run.write_limit_bytes = std::stoull(value);
    } else if (kind == "truncate" && equals != std::string::npos &&
               value.find('@') != std::string::npos) {
      const size_t at = value.find('@');
      run.truncations.push_back({value.substr(0, equals),
                                 std::stoull(value.substr(equals + 1, at - equals - 1)),
                                 unsigned(std::stoul(value.substr(at + 1)))});
    } else if (kind == "replace" && equals != std::string::npos &&
               value.rfind('@') != std::string::npos && value.rfind('@') > equals) {
      const size_t at = value.rfind('@');
      MemoryRun::Replacement moved{
          value.substr(0, equals), {}, unsigned(std::stoul(value.substr(at + 1)))};
      const std::string path = value.substr(equals + 1, at - equals - 1);
      if (!read_bytes(path, moved.bytes)) {
        error = "cannot read " + path;
        return false;
      }
      run.replacements.push_back(std::move(moved));
    } else if ((kind == "file" || kind == "set") && equals != std::string::npos) {
      const std::string name = value.substr(0, equals);
      const std::string rest = value.substr(equals + 1);
      if (kind == "set") {
        run.settings[name] = rest;
      } else if (!read_bytes(rest, run.files[name])) {
        error = "cannot read " + rest;
        return false;
      }
    } else {
      error = "bad field '" + field + "'";
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: ornu_cases MANIFEST\n";
    return 2;
  }
  std::ifstream manifest(argv[1]);
  if (!manifest) {
    std::cerr << "ornu_cases: cannot read " << argv[1] << "\n";
    return 2;
  }
  std::string line;
  while (std::getline(manifest, line)) {
    if (line.empty()) continue;
    std::istringstream fields(line);
    std::string name;
    std::getline(fields, name, '\t');
    MemoryRun run;
    std::string error;
    if (!parse_case(fields, run, error)) {
      std::cerr << "ornu_cases: case " << name << ": " << error << "\n";
      return 2;
    }
    std::cerr << "case " << name << "\n";
    const MemoryRunResult result = run_in_memory(run, ornu_main, ornu_begin_command);
    std::string files;
    for (const auto& [file_name, bytes] : result.files) {
      if (!files.empty()) files += ',';
      files += file_name + ':' + hex(std::string(bytes.begin(), bytes.end()));
    }
    std::cout << name << '\t' << result.code << '\t' << hex(result.out) << '\t' << hex(result.err)
              << '\t' << files << '\n';
  }
  return 0;
}
