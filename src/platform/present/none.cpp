#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/present/presenter.h"

namespace {

void write_all(int fd, const char* bytes, size_t count) {
  while (count > 0) {
    ssize_t written = write(fd, bytes, count);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      console_note_write_error(fd, written < 0 ? errno : EIO);
      return;
    }
    bytes += written;
    count -= static_cast<size_t>(written);
  }
}

// A run without a display keeps its console text here until a good piece has gathered, the
// other stream is written or the run ends: its clock is virtual, it never waits, so nobody
// could see the text sooner, and a write for every piece the program flushes (the slow
// palette's counters after each merge) would cost more than all the rest of its work. The
// window's console text, which comes here too, goes out at once.
struct Pending {
  int fd = -1;
  std::string bytes;
};
Pending pending;
constexpr size_t pending_limit = 1 << 16;

void write_pending() {
  write_all(pending.fd, pending.bytes.data(), pending.bytes.size());
  pending.bytes.clear();
}

void console(int fd, const char* bytes, size_t count) {
  if (fd != pending.fd) {
    write_pending();
    pending.fd = fd;
  }
  pending.bytes.append(bytes, count);
  if (!clock_state.is_virtual || pending.bytes.size() >= pending_limit) write_pending();
}

constexpr Presenter none = {
    .open = []() -> std::optional<std::string> { return std::nullopt; },
    .poll = [](int) {},
    .console = console,
    .close = write_pending,
};

}  // namespace

const Presenter& none_presenter() {
  return none;
}
