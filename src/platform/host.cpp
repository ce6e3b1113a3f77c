#include "platform/host.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/console.h"
#include "platform/dos.h"
#include "platform/keyboard.h"
#include "platform/machine.h"
#include "platform/memory_drive.h"
#include "platform/pc.h"
#include "platform/present/png_encode.h"
#include "platform/present/presenter.h"
#include "platform/present/shots.h"
#include "platform/settings.h"
#include "platform/vga.h"

namespace {

// Runs the program until it returns or ends through dos_exit. A file it left open for
// writing was not finished and does not appear; a machine that failed fails the run.
int enter(std::vector<std::string> words, ProgramEntry entry) {
  // The program may change its arguments in place, as C programs may: it gets its own copy.
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  int code = 0;
  try {
    code = entry(int(words.size()), argv.data());
    machine_end_run();
  } catch (const ProgramExit& exit) {
    code = exit.code;
  }
  dos_discard_open_outputs();
  return machine_failure().empty() ? code : std::max(code, 1);
}

// The faults of the run in memory that wait for the program's key reads.
const std::vector<MemoryRun::Truncation>* truncations = nullptr;
const std::vector<MemoryRun::Replacement>* replacements = nullptr;
unsigned key_reads = 0;

void cut_files_due() {
  ++key_reads;
  for (const MemoryRun::Truncation& cut : *truncations) {
    if (cut.before_key_read == key_reads) memory_drive_truncate(cut.name.c_str(), cut.length);
  }
  for (const MemoryRun::Replacement& moved : *replacements) {
    if (moved.before_key_read == key_reads) memory_drive_replace(moved.name.c_str(), moved.bytes);
  }
}

// The console of a run in memory: kept, not shown.
struct Capture {
  std::string out;
  std::string err;
};
Capture capture;

constexpr Presenter capture_presenter = {
    .open = []() -> std::optional<std::string> { return std::nullopt; },
    .poll = [](int) {},
    .console = [](int fd, const char* bytes,
                  size_t count) { (fd == 2 ? capture.err : capture.out).append(bytes, count); },
    .close = [] {},
};

// An option word: "/" followed by no other "/". /dev is one (its letters d, e and v), a
// path with a second slash is not.
bool shaped_like_option_word(const std::string& word) {
  return !word.empty() && word[0] == '/' && word.find('/', 1) == std::string::npos;
}

// A name with one of the extensions the program shows at its end, in any case.
bool has_picture_extension(const std::string& word) {
  static constexpr const char* extensions[] = {".bmp", ".gif", ".pcx", ".tga", ".rle", ".scn"};
  if (word.size() < 4) return false;
  const std::string end = word.substr(word.size() - 4);
  return std::any_of(std::begin(extensions), std::end(extensions), [&end](const char* extension) {
    return strcasecmp(end.c_str(), extension) == 0;
  });
}

// After the first argument, an input file: an existing regular file, or a picture's name
// not shaped like an option word, missing or not (a missing one is then reported by its
// run, so a typo among several files is named, never taken for the option word).
bool is_input_file(const std::string& word) {
  if (dos_name_is_regular_file(word)) return true;
  return has_picture_extension(word) && !shaped_like_option_word(word);
}

// The command line as runs of the program: the first argument and every other that
// is_input_file takes are input files, each shown by a run of its own with the first
// remaining argument as the option word. Without arguments, the one run of the usage.
std::vector<std::vector<std::string>> runs_of(int argc, char** argv) {
  if (argc < 2) return {{argv[0]}};
  std::vector<std::string> files = {argv[1]};
  std::optional<std::string> option_word;
  for (int k = 2; k < argc; ++k) {
    if (is_input_file(argv[k])) {
      files.emplace_back(argv[k]);
    } else if (!option_word) {
      option_word = argv[k];
    }
  }
  std::vector<std::vector<std::string>> runs;
  for (const std::string& file : files) {
    runs.push_back({argv[0], file});
    if (option_word) runs.back().push_back(*option_word);
  }
  return runs;
}

// Which file comes after run `k`, as the key that ended it says: q none, Backspace and
// PgUp the one before (the first again on the first), any other key the next. A number
// past the last means none.
size_t next_run(size_t k, uint16_t key, size_t count) {
  if (key == key_quit) return count;
  if (key == key_backspace || key == key_page_up) return k == 0 ? 0 : k - 1;
  return k + 1;
}

// "Ornu - PIC.BMP": the file's last component, as the program names it.
std::string title_of(const std::vector<std::string>& run) {
  if (run.size() < 2) return "Ornu";
  std::string name = run[1];
  const size_t slash = name.find_last_of("/\\");
  if (slash != std::string::npos && slash + 1 < name.size()) name.erase(0, slash + 1);
  std::transform(name.begin(), name.end(), name.begin(),
                 [](char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; });
  return "Ornu - " + name;
}

}  // namespace

int run_command(int argc, char** argv, ProgramEntry entry, CommandStart start) {
  Settings settings;
  auto error = read_settings(settings);
  if (!error) error = machine_start(settings);
  if (error) {
    std::fprintf(stderr, "ornu: %s\n", error->c_str());
    return 1;
  }
  std::vector<std::vector<std::string>> runs = runs_of(argc, argv);
  for (const auto& run : runs) {
    if (run.size() > 1) dos_note_typed_name(run[1]);
  }
  start();
  // Before any run writes: an output of the first run must not replace the input of the next.
  for (const auto& run : runs) {
    if (run.size() > 1) dos_note_input_file(run[1]);
  }
  int highest = 0;
  for (size_t k = 0; k < runs.size();) {
    machine_begin_run(title_of(runs[k]).c_str(), runs.size() == 1);
    highest = std::max(highest, enter(runs[k], entry));
    // Files the run left open for update keep their data, as they would when a process ends.
    std::fflush(nullptr);
    // Closing the window, a terminal gone or a machine that failed ends every run to come.
    if (keyboard_ended() || !machine_failure().empty()) break;
    k = next_run(k, keyboard_take_deciding_key(), runs.size());
  }
  machine_stop();
  // Said once the presenter has given the terminal back.
  if (!machine_failure().empty()) std::fprintf(stderr, "ornu: %s\n", machine_failure().c_str());
  return highest;
}

void host_process_start() {
  // A descriptor of 0 to 2 that the process was started without would be taken by the
  // first file the program opens, and console text would land in it.
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int null_fd = open("/dev/null", O_RDWR);
    if (null_fd >= 0 && null_fd != fd) {
      dup2(null_fd, fd);
      close(null_fd);
    }
  }
  // Past a file size limit a write then fails with EFBIG, which the writers report, instead
  // of the signal killing the process with an incomplete file.
  signal(SIGXFSZ, SIG_IGN);
}

namespace {

// The process's memory goes back to the system when it ends anyway; giving back the adapter's
// megabyte and the readers' large buffers one by one before that costs a short run a good
// part of its time. A build with a leak checker wants the orderly end, which it checks.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool orderly_end = true;
#elif defined(__has_feature)
constexpr bool orderly_end = __has_feature(address_sanitizer);
#else
constexpr bool orderly_end = false;
#endif

int process_end(int code) {
  if (orderly_end) return code;
  std::fflush(nullptr);
  _exit(code);
}

}  // namespace

int host_process_end(int code) {
  // The C library's stream carries what was written before the console started.
  errno = 0;
  int error = std::fflush(stdout) != 0 || std::ferror(stdout) ? (errno != 0 ? errno : EIO) : 0;
  if (dos_stdout != stdout) std::fflush(dos_stdout);
  if (error == 0) error = console_stdout_error();
  // The last write may fail only at the close, on a file system that writes late.
  if (close(STDOUT_FILENO) != 0 && error == 0) error = errno;
  if (error == 0) return process_end(code);
  std::fprintf(stderr, "ornu: standard output: %s\n", std::strerror(error));
  return process_end(std::max(code, 1));
}

MemoryRunResult run_in_memory(const MemoryRun& run, ProgramEntry entry, CommandStart start) {
  MemoryRunResult result;
  Settings settings;
  const auto lookup = [&run](const char* variable) -> const char* {
    const auto found = run.settings.find(variable);
    return found != run.settings.end() ? found->second.c_str() : nullptr;
  };
  auto error = read_settings(settings, lookup);
  settings.shots_dir.clear();
  memory_drive_mount(run.files, run.capacity_bytes);
  capture = {};
  if (!error) error = machine_start(settings, &capture_presenter);
  if (error) {
    result.code = 1;
    result.err = "ornu: " + *error + "\n";
    result.files = memory_drive_unmount();
    return result;
  }

  std::vector<std::string> words = {"ornu"};
  words.insert(words.end(), run.args.begin(), run.args.end());

  memory_drive_limit_writes(run.write_limit_bytes);
  truncations = &run.truncations;
  replacements = &run.replacements;
  key_reads = 0;
  machine_set_key_read_hook(cut_files_due);
  start();
  result.code = enter(std::move(words), entry);
  machine_set_key_read_hook(nullptr);
  result.out = std::move(capture.out);
  result.err = std::move(capture.err);
  result.files = memory_drive_unmount();
  return result;
}

namespace {

// The picture at the first key wait in a graphics mode, for first_picture.
FirstPicture* taking = nullptr;

void take_first_picture() {
  if (taking == nullptr || taking->shown || !vga_is_graphics()) return;
  taking->shown = true;
  taking->width = vga_width();
  taking->height = vga_height();
  vga_render_rgb(taking->rgb);
}

}  // namespace

FirstPicture first_picture(const std::string& file, ProgramEntry entry, CommandStart start) {
  FirstPicture picture;
  Settings settings;
  if (auto error = read_settings(settings)) {
    picture.console = "ornu: " + *error + "\n";
    return picture;
  }
  // No display, no shots, and a key timeline used up from the start: every wait ends at once.
  settings.display = DisplayKind::none;
  settings.shots_dir.clear();
  settings.keys = "";
  capture = {};
  if (auto error = machine_start(settings, &capture_presenter)) {
    picture.console = "ornu: " + *error + "\n";
    return picture;
  }
  taking = &picture;
  machine_set_key_read_hook(take_first_picture);
  start();
  dos_note_typed_name(file);
  enter({"ornu", file}, entry);
  machine_set_key_read_hook(nullptr);
  taking = nullptr;
  machine_stop();
  picture.console = capture.out + capture.err;
  return picture;
}

bool write_png_file(const std::string& path, int width, int height,
                    const std::vector<uint8_t>& rgb) {
  ShotPicture picture;
  picture.width = uint16_t(width);
  picture.height = uint16_t(height);
  if (!png_index_colours(rgb.data(), size_t(width) * size_t(height), picture.palette,
                         picture.pixels)) {
    picture.palette.clear();
    picture.pixels = rgb;
  }
  errno = EINVAL;  // what a picture the encoder refuses reports
  return write_png(path, picture);
}
