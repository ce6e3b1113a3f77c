/*
 * Exercises the platform layer through its own calls: DOS file names on a case-sensitive disk,
 * free space, settings texts, the console's character set and the waiting loops of the machine.
 * Tests that need files make a ScratchDir first, since the relative names they use resolve against
 * the current directory. The settings parsers return an empty optional for a text they accept and
 * an error text otherwise, so ASSERT_FALSE on a parser means success. Free space, the console,
 * LC_ALL and the DOS streams belong to the whole process, so a test that changes them resets them
 * at its end.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "platform/settings.h"
#include "platform/vga.h"
#include "scratch_dir.h"

namespace {

namespace fs = std::filesystem;

// The stream is a temporary, so the file is flushed and closed by the end of the statement and can
// be opened or renamed at once.
void touch(const fs::path& p) {
  std::ofstream(p) << "x";
}

TEST(DosNames, ComponentsMatchInAnyCaseAndExactMatchesWin) {
  ScratchDir scratch;
  fs::create_directory("Pics");
  touch("Pics/cat.bmp");
  touch("Pics/Dog.BMP");
  touch("Pics/dog.bmp");
  EXPECT_EQ(resolve_dos_path("PICS\\CAT.BMP"), "Pics/cat.bmp");
  // Both Dog.BMP and dog.bmp match here without case; the exact spelling wins, although the
  // directory was found only by ignoring case.
  EXPECT_EQ(resolve_dos_path("pics/dog.bmp"), "Pics/dog.bmp");
  // With no exact match, the expected one of the two is the name first in byte order: 'D' (0x44)
  // comes before 'd' (0x64).
  EXPECT_EQ(resolve_dos_path("PICS\\DOG.BMP"), "Pics/Dog.BMP");
  // A last component that matches nothing keeps its spelling, but its directory is still resolved,
  // so a new file lands in the existing Pics.
  EXPECT_EQ(resolve_dos_path("PICS\\new.gif"), "Pics/new.gif");
  EXPECT_EQ(resolve_dos_path("pics\\CAT.bmp"), "Pics/cat.bmp");
  EXPECT_TRUE(dos_same_file("PICS\\CAT.BMP", "pics/cat.bmp"));
  EXPECT_FALSE(dos_same_file("PICS\\CAT.BMP", "PICS\\DOG.BMP"));
  FILE* f = dos_fopen("pics\\cat.BMP", "rb");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
}

TEST(DosNames, OpenStreamsTellAFileMovedOntoTheName) {
  ScratchDir scratch;
  touch("PIC.BMP");
  touch("OTHER.TXT");
  FILE* shown = dos_fopen("pic.bmp", "rb");
  FILE* again = dos_fopen("PIC.BMP", "rb+");
  ASSERT_NE(shown, nullptr);
  ASSERT_NE(again, nullptr);
  EXPECT_TRUE(dos_same_open_file(shown, again));
  std::fclose(again);
  // The rename gives the name to another file, while `shown` still holds the replaced one. It must
  // stay open until the comparison, as an open file's inode number cannot be reused.
  fs::rename("OTHER.TXT", "PIC.BMP");
  FILE* moved = dos_fopen("PIC.BMP", "rb+");
  ASSERT_NE(moved, nullptr);
  EXPECT_FALSE(dos_same_open_file(shown, moved));
  EXPECT_FALSE(dos_same_open_file(shown, nullptr));
  std::fclose(moved);
  std::fclose(shown);
}

TEST(DosFreeSpace, CountsTheSettingInAtMost65535Clusters) {
  for (uint64_t bytes : {uint64_t{100} * 1024, uint64_t{40} << 20, uint64_t{1} << 40}) {
    dos_set_free_bytes(bytes);
    DiskFree free = dos_disk_free(3);
    uint64_t total =
        uint64_t{free.free_clusters} * free.sectors_per_cluster * free.bytes_per_sector;
    EXPECT_LE(total, bytes);
    EXPECT_LE(total, uint64_t{0x7FFFFFFF});
    // Rounding down to whole clusters may lose less than 32768 bytes. The 1 TB case is left out,
    // because its total is held to 0x7FFFFFFF, far below the setting.
    if (bytes < (uint64_t{1} << 31)) {
      EXPECT_GT(total + 32768, bytes);
    }
  }
  // DOS reports a drive that is not there with FFFFh in the place of the sectors per cluster.
  EXPECT_EQ(dos_disk_free(5).sectors_per_cluster, 0xFFFF);
  dos_set_free_bytes(std::nullopt);
}

TEST(Settings, VesaProfiles) {
  Settings s;
  // Entries 0, 1 and 2 are modes 101, 110 and 111. A number after the colon is the granularity in
  // KB, 64 if none is given; a leading minus unlists the mode and "fail" makes its query fail.
  ASSERT_FALSE(parse_vesa("101:4,-110:fail,111", s));
  EXPECT_TRUE(s.vesa.present);
  EXPECT_TRUE(s.vesa.modes[0].listed);
  EXPECT_EQ(s.vesa.modes[0].granularity_kb, 4);
  EXPECT_FALSE(s.vesa.modes[1].listed);
  EXPECT_FALSE(s.vesa.modes[1].query_ok);
  EXPECT_TRUE(s.vesa.modes[2].query_ok);
  EXPECT_EQ(s.vesa.modes[2].granularity_kb, 64);

  // `s` still holds the profile parsed above, so this shows that a new text replaces it whole:
  // mode 101, not named now, is neither listed nor answered.
  ASSERT_FALSE(parse_vesa("110", s));
  EXPECT_FALSE(s.vesa.modes[0].listed);
  EXPECT_FALSE(s.vesa.modes[0].query_ok);
  // A comma at the very end starts no item.
  ASSERT_FALSE(parse_vesa("111:16,", s));
  EXPECT_FALSE(s.vesa.modes[1].listed);
  EXPECT_EQ(s.vesa.modes[2].granularity_kb, 16);
  ASSERT_FALSE(parse_vesa("off", s));
  EXPECT_FALSE(s.vesa.present);

  // One comma at the end is accepted, but an empty item before a comma is not, and 65536 is one
  // more than 16 bits hold.
  for (const char* bad : {"", "junk", "102", "101:", "101:x", "101:65536", "101,,", ",101", ","}) {
    auto error = parse_vesa(bad, s);
    ASSERT_TRUE(error) << bad;
    EXPECT_NE(error->find(std::string("ORNU_VESA=") + bad + ":"), std::string::npos) << *error;
  }
  EXPECT_TRUE(parse_display("fax", s));
  EXPECT_TRUE(parse_ticks("0x1800B0", s));
  ASSERT_FALSE(parse_ticks("0x1800AF", s));
  EXPECT_EQ(*s.ticks, 0x1800AFu);
}

TEST(Settings, WindowScaleIsAWholeNumberFrom1To16) {
  Settings s;
  // The element type is deduced from the first pair alone; the other braces convert to it.
  for (const auto& [text, scale] : {std::pair{"1", 1}, {"3", 3}, {"16", 16}}) {
    ASSERT_FALSE(parse_scale(text, s)) << text;
    EXPECT_EQ(s.window_scale, scale) << text;
  }
  for (const char* bad : {"", "0", "17", "-2", "2.5", "x", "99999999999999999999"}) {
    auto error = parse_scale(bad, s);
    ASSERT_TRUE(error) << bad;
    EXPECT_EQ(*error, std::string("ORNU_SCALE=") + bad + ": expected a whole number from 1 to 16");
  }
}

TEST(Console, Cp866BecomesUtf8UnderAUtf8LocaleAndWhereNoneCanShowCyrillic) {
  for (const char* locale : {"C.UTF-8", "C", "POSIX"}) {
    // LC_ALL overrides LANG and LC_CTYPE, so the result does not hang on the locale of the machine
    // that runs the test.
    setenv("LC_ALL", locale, 1);
    console_start(true);
    EXPECT_EQ(console_charset(), "UTF-8") << locale;
    // The length counts CP866 bytes, one a character: 5 + 1 + 2 + 1 + 2 = 11. The UTF-8 result is
    // longer, at two bytes for each Cyrillic letter.
    EXPECT_EQ(console_transcode("\x82\xeb\xa7\xae\xa2 \xf0\xf1 ok", 11), "Вызов Ёё ok") << locale;
  }
  console_start(false);
  EXPECT_EQ(console_transcode("\x82\xeb", 2), "\x82\xeb");
  unsetenv("LC_ALL");
}

// The presenter's lambdas capture nothing, so they can reach the record only through a global.
std::vector<int> poll_waits;

TEST(Machine, OnlyWaitingLoopsSleepAndTheySleepToTheNextTick) {
  static constexpr Presenter recording = {
      .open = []() -> std::optional<std::string> { return std::nullopt; },
      .poll = [](int wait_ms) { poll_waits.push_back(wait_ms); },
      .console = [](int, const char*, size_t) {},
      .close = [] {},
  };
  Settings settings;
  // The script's key comes after a long wait, so the key tests below find none.
  settings.keys = "wait:100000 x";
  ASSERT_FALSE(machine_start(settings, &recording));
  clock_start(false, 0);  // a real clock, as a window or a terminal has
  bios_video_set_mode(0x13);
  // The poll only notes the wait it was asked for and returns, so no real sleep is measured. The
  // call must poll at least once, as the maximum of an empty list cannot be read.
  const auto longest_wait = [](auto&& call) {
    poll_waits.clear();
    call();
    return *std::max_element(poll_waits.begin(), poll_waits.end());
  };
  // The counter read again and again (first, while the clock is surely still on tick 0): two reads
  // of one count come back at once, the third sleeps until the next tick, at most one tick (55 ms)
  // ahead.
  const auto tick_read = [] { bios_ticks(); };
  const int first = longest_wait(tick_read);
  const int second = longest_wait(tick_read);
  const int third = longest_wait(tick_read);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 0);
  EXPECT_GT(third, 0);
  EXPECT_LE(third, 55);
  // Key tests alone: a few cost nothing, a long run of them with the picture as it was waits.
  const auto key_test = [] { EXPECT_EQ(bios_key_test(), 0); };
  EXPECT_EQ(longest_wait(key_test), 0);
  int waited = 0;
  for (int k = 0; k < 100; ++k) waited = std::max(waited, longest_wait(key_test));
  EXPECT_GT(waited, 0);
  // A loop that draws between its tests never waits.
  for (int k = 0; k < 100; ++k) {
    // Each round writes a nonzero value at a new offset of the screen the mode set has cleared, so
    // the picture really changes before each key test.
    video_write_byte(uint16_t(k), uint8_t(k + 1));
    EXPECT_EQ(longest_wait(key_test), 0);
  }
  machine_stop();
  // The other tests write to the process's own streams.
  std::fclose(dos_stdout);
  std::fclose(dos_stderr);
  // Without this the two pointers would still name closed streams.
  dos_stdout = stdout;
  dos_stderr = stderr;
}

}  // namespace
