/*
 * A presenter with no display: its open, poll and close do no work, and console bytes go straight
 * to the given descriptor.
 */
#include <unistd.h>

#include <cerrno>

#include "platform/console.h"
#include "platform/present/presenter.h"

namespace {

void write_all(int fd, const char* bytes, size_t count) {
  while (count > 0) {
    ssize_t written = write(fd, bytes, count);
    if (written < 0 && errno == EINTR) continue;
    // A write of zero bytes sets no `errno`, so EIO stands in; the bytes left are dropped.
    if (written <= 0) {
      console_note_write_error(fd, written < 0 ? errno : EIO);
      return;
    }
    bytes += written;
    count -= static_cast<size_t>(written);
  }
}

constexpr Presenter none = {
    .open = []() -> std::optional<std::string> { return std::nullopt; },
    .poll = [](int) {},
    .console = write_all,
    .close = [] {},
};

}  // namespace

const Presenter& none_presenter() {
  return none;
}
