// Files that appear whole or not at all, on the disk and on the drive in memory; the listings
// that names in any case are matched in; what a termination signal undoes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/dir_cache.h"
#include "platform/memory_drive.h"
#include "platform/termination.h"
#include "scratch_dir.h"

namespace {

namespace fs = std::filesystem;

// The stream is a temporary, so it is flushed and closed by the end of the statement and the bytes
// are there for the next step. An existing file is emptied first.
void write_text(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A file that can't be opened reads as an empty string, so the tests that care whether a name
// exists also check the listing.
std::string read_text(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The order of a directory_iterator is unspecified; sorting lets a test compare the whole listing,
// which also exposes a leftover temporary file.
std::vector<std::string> entries(const fs::path& dir = ".") {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// --- On the disk ----------------------------------------------------------------------------

TEST(AtomicFile, TheNameKeepsWhatItHeldUntilAGoodClose) {
  ScratchDir scratch;
  write_text("OUT", "old");
  FILE* file = atomic_file_open("OUT");
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(std::fputs("new and longer", file), 1);
  // Pushes the text out of the stdio buffer, so that finding "old" next shows the new bytes went
  // elsewhere, not that they are still waiting in memory.
  ASSERT_EQ(std::fflush(file), 0);
  EXPECT_EQ(read_text("OUT"), "old");
  EXPECT_EQ(entries().size(), 2u);  // the file being written beside it
  // A plain fclose is what puts the new contents under the name; the caller makes no separate
  // commit call.
  ASSERT_EQ(std::fclose(file), 0);
  EXPECT_EQ(read_text("OUT"), "new and longer");
  EXPECT_EQ(entries(), std::vector<std::string>{"OUT"});
}

TEST(AtomicFile, ADiscardedStreamLeavesNothing) {
  ScratchDir scratch;
  write_text("OLD", "old");
  FILE* replacing = atomic_file_open("OLD");
  FILE* creating = atomic_file_open("NEW");
  ASSERT_NE(replacing, nullptr);
  ASSERT_NE(creating, nullptr);
  std::fputs("new", replacing);
  std::fputs("new", creating);
  // One stream is dropped by its handle and the other by the call for all that remain, so both
  // ways are covered: over an existing file and for a new name.
  EXPECT_TRUE(atomic_file_discard(replacing));
  atomic_file_discard_all();
  EXPECT_EQ(entries(), std::vector<std::string>{"OLD"});
  EXPECT_EQ(read_text("OLD"), "old");
  // A stream that atomic_file_open did not hand out is refused with false.
  EXPECT_FALSE(atomic_file_discard(stdout));
}

TEST(AtomicFile, AWriteThatFailsFailsTheCloseAndLeavesTheOldFile) {
  ScratchDir scratch;
  write_text("OUT", "old");
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  // By default, a write past the file size limit ends the process with SIGXFSZ. With the signal
  // ignored, the write fails with EFBIG instead.
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);
  FILE* file = atomic_file_open("OUT");
  ASSERT_NE(file, nullptr);
  rlimit limited = before;
  // Only the soft limit is lowered; the hard limit stays, so the old value can be put back without
  // privileges.
  limited.rlim_cur = 100;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  const std::string bytes(100000, 'x');
  // The result is left unchecked on purpose: wherever the 100000 bytes hit the limit of 100, it is
  // the close that has to report it.
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  errno = 0;
  const int closed = std::fclose(file);
  // Copied at once, as the calls that restore the limit and the signal may change errno.
  const int error = errno;
  setrlimit(RLIMIT_FSIZE, &before);
  std::signal(SIGXFSZ, previous);
  EXPECT_EQ(closed, EOF);
  EXPECT_EQ(error, EFBIG);
  EXPECT_EQ(read_text("OUT"), "old");
  EXPECT_EQ(entries(), std::vector<std::string>{"OUT"});
}

TEST(AtomicFile, WhatIsNotARegularFileIsNeverOpened) {
  ScratchDir scratch;
  ASSERT_EQ(mkfifo("FIFO", 0666), 0);  // opening it to write would wait for a reader
  fs::create_directory("DIR");
  // The link itself is harmless; it is refused for the device it leads to.
  fs::create_symlink("/dev/full", "DEVICE");
  for (const char* name : {"FIFO", "DIR", "DEVICE"}) {
    errno = 0;
    EXPECT_EQ(atomic_file_open(name), nullptr) << name;
    // All three kinds give the same error, though only one is a directory.
    EXPECT_EQ(errno, EISDIR) << name;
  }
  EXPECT_EQ(entries(), (std::vector<std::string>{"DEVICE", "DIR", "FIFO"}));
}

TEST(AtomicFile, ALinkStaysAndItsTargetIsReplacedWithItsPermissions) {
  ScratchDir scratch;
  fs::create_directory("sub");
  write_text("sub/TARGET", "old");
  // Owner-only permissions differ from what a new file gets under a common umask (0644 with 022),
  // so a replacement that did not copy them would show.
  fs::permissions("sub/TARGET", fs::perms::owner_read | fs::perms::owner_write);
  fs::create_symlink("sub/TARGET", "LINK");
  // The target does not exist yet: writing through this link has to create sub/NEW and not replace
  // the link.
  fs::create_symlink("sub/NEW", "DANGLING");
  for (const char* name : {"LINK", "DANGLING"}) {
    FILE* file = atomic_file_open(name);
    ASSERT_NE(file, nullptr) << name;
    // Each file receives the name of its link, so the contents tell which link led to which
    // target.
    std::fputs(name, file);
    ASSERT_EQ(std::fclose(file), 0) << name;
  }
  EXPECT_TRUE(fs::is_symlink("LINK"));
  EXPECT_TRUE(fs::is_symlink("DANGLING"));
  EXPECT_EQ(read_text("sub/TARGET"), "LINK");
  EXPECT_EQ(read_text("sub/NEW"), "DANGLING");
  EXPECT_EQ(fs::status("sub/TARGET").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(entries("sub"), (std::vector<std::string>{"NEW", "TARGET"}));
}

// --- Listings -------------------------------------------------------------------------------

// The directory's time moved on, as another program's change moves it a tick later.
void touch_directory(const fs::path& dir) {
  fs::last_write_time(dir, fs::last_write_time(dir) + std::chrono::seconds(1));
}

TEST(DirCache, MatchesInAnyCaseTheFirstInSortedOrder) {
  ScratchDir scratch;
  write_text("b.GIF", "");
  write_text("B.gif", "");
  write_text("other", "");
  // Upper case sorts before lower case in byte order, so "B.gif" comes before "b.GIF" and wins,
  // whatever the case of the name asked for.
  EXPECT_EQ(dir_cache_match("", "B.GIF"), "B.gif");
  EXPECT_EQ(dir_cache_match("./", "b.gif"), "B.gif");
  EXPECT_EQ(dir_cache_match("", "OTHER"), "other");
  EXPECT_EQ(dir_cache_match("", "B.GIFF"), std::nullopt);
  EXPECT_EQ(dir_cache_match("", "B.GI"), std::nullopt);
  EXPECT_EQ(dir_cache_match("missing/", "B.GIF"), std::nullopt);
}

TEST(DirCache, SeesItsOwnFilesAndChangesBehindItsBack) {
  ScratchDir scratch;
  write_text("first", "");
  // Loads the listing before the next file is made, so the later matches test a listing already
  // held.
  ASSERT_EQ(dir_cache_match("", "FIRST"), "first");
  FILE* file = atomic_file_open("Made.By.Us");
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(std::fclose(file), 0);
  // There is no touch_directory before this match: a file made through atomic_file_open has to be
  // found without the directory's time being pushed on.
  EXPECT_EQ(dir_cache_match("", "MADE.BY.US"), "Made.By.Us");
  write_text("Theirs", "");
  fs::remove("first");
  // The two changes may fall in the same tick of the directory's time as the earlier ones, and a
  // comparison of times would then miss them.
  touch_directory(".");
  EXPECT_EQ(dir_cache_match("", "THEIRS"), "Theirs");
  EXPECT_EQ(dir_cache_match("", "FIRST"), std::nullopt);
}

// --- Termination ----------------------------------------------------------------------------

void mark_undone() {
  // Uses bare open and close, which are allowed in a signal handler, where stdio is not. The file
  // is the trace that reaches the parent process.
  const int fd = open("undone", O_WRONLY | O_CREAT, 0666);
  if (fd >= 0) close(fd);
}

TEST(TerminationDeathTest, RemovesTheFilesAndUndoesThenEndsByTheSignal) {
  ScratchDir scratch;
  const fs::path temporary = scratch.dir / "temporary";
  const fs::path kept = scratch.dir / "kept";
  // The block runs in a child process, so only its files can be checked afterwards. The value from
  // termination_add_file withdraws a registration, which is why "kept" survives. KilledBySignal
  // wants death by SIGTERM itself; an exit with some status would not pass.
  EXPECT_EXIT(
      {
        write_text(temporary, "half");
        write_text(kept, "whole");
        termination_add_file(temporary.c_str());
        termination_remove_file(termination_add_file(kept.c_str()));
        termination_add_undo(mark_undone);
        raise(SIGTERM);
      },
      testing::KilledBySignal(SIGTERM), "");
  EXPECT_FALSE(fs::exists(temporary));
  EXPECT_TRUE(fs::exists(kept));
  EXPECT_TRUE(fs::exists(scratch.dir / "undone"));
}

// --- In memory ------------------------------------------------------------------------------

std::string drive_text(const MemoryFiles& files, const std::string& name) {
  const auto found = files.find(name);
  // "(none)" keeps a missing file apart from an empty one.
  return found == files.end() ? "(none)" : std::string(found->second.begin(), found->second.end());
}

TEST(MemoryDrive, AFileWrittenAppearsOnlyAtAGoodClose) {
  memory_drive_mount({{"OLD.TXT", {'o', 'l', 'd'}}}, 1000);
  FILE* replacing = memory_drive_open("old.txt", "wb");
  // Opened before the replacement is closed, so this stream belongs to the old contents.
  FILE* reading = memory_drive_open("OLD.TXT", "rb");
  ASSERT_NE(replacing, nullptr);
  ASSERT_NE(reading, nullptr);
  std::fputs("new", replacing);
  std::fflush(replacing);
  ASSERT_EQ(std::fclose(replacing), 0);
  // A stream still reading keeps the old bytes, as after a rename on a disk.
  char bytes[4] = {};
  EXPECT_EQ(std::fread(bytes, 1, 3, reading), 3u);
  EXPECT_STREQ(bytes, "old");
  FILE* discarded = memory_drive_open("GONE.TXT", "wb");
  std::fputs("never", discarded);
  EXPECT_TRUE(memory_drive_discard(discarded));
  // Never closed or discarded: unmounting has to drop it, just as the discard dropped GONE.TXT,
  // which leaves one file.
  FILE* left_open = memory_drive_open("OPEN.TXT", "wb");
  std::fputs("never", left_open);
  const MemoryFiles files = memory_drive_unmount();
  EXPECT_EQ(files.size(), 1u);
  EXPECT_EQ(drive_text(files, "OLD.TXT"), "new");
}

TEST(MemoryDrive, AFailedWriteFailsTheCloseAndLeavesTheOldFile) {
  memory_drive_mount({{"OLD.TXT", {'o', 'l', 'd'}}}, 1000);
  memory_drive_limit_writes(5);
  FILE* file = memory_drive_open("OLD.TXT", "wb");
  ASSERT_NE(file, nullptr);
  const std::string bytes(100, 'x');
  // 100 bytes may fit in the stream's buffer, so fwrite can seem to succeed; the close is the last
  // point where the failure can show.
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  EXPECT_EQ(std::fclose(file), EOF);
  EXPECT_EQ(drive_text(memory_drive_unmount(), "OLD.TXT"), "old");
}

}  // namespace
