// The dash options of the ornu command and the words they leave to the program.
#include "command/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Lays out argv as main receives it: the program's name first and a null pointer last, which the
// count leaves out. For {"a.bmp"} the count is 2 and argv holds 3 pointers.
CommandLine parsed(std::vector<std::string> words) {
  words.insert(words.begin(), "ornu");
  std::vector<char*> argv;
  // Pointers are taken only after the insert above, which may move the strings.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  return parse_command_line(int(words.size()), argv.data());
}

using Action = CommandLine::Action;

struct Case {
  std::vector<std::string> line;
  Action action;
  std::vector<std::string> words;  // after the program's name
  // The whole message, empty unless the action is refuse.
  std::string refusal;
};

// Help wins over version even when it comes later. A lone dash is a plain word, and so is
// everything after a double dash. A refusal keeps just the words before the option at fault:
// "a.bmp -x" leaves a.bmp, "--xyz a.bmp" leaves none.
const Case cases[] = {
    {{"a.bmp", "/T5"}, Action::run, {"a.bmp", "/T5"}, ""},
    {{"a.bmp", "--help"}, Action::help, {"a.bmp"}, ""},
    {{"-h"}, Action::help, {}, ""},
    {{"--version", "x.gif"}, Action::version, {"x.gif"}, ""},
    {{"--version", "--help"}, Action::help, {}, ""},
    {{"--", "-odd.bmp", "--help"}, Action::run, {"-odd.bmp", "--help"}, ""},
    {{"a.bmp", "-", "/d"}, Action::run, {"a.bmp", "-", "/d"}, ""},
    {{"--xyz", "a.bmp"}, Action::refuse, {}, "unknown option '--xyz' (see ornu --help)"},
    {{"a.bmp", "-x"}, Action::refuse, {"a.bmp"}, "unknown option '-x' (see ornu --help)"},
    {{"--shots"}, Action::refuse, {}, "option '--shots' needs a directory (see ornu --help)"},
    {{"--shots", "out", "a.bmp", "/v"}, Action::run, {"a.bmp", "/v"}, ""},
    {{"--thumbnail", "128", "a.bmp", "a.png"}, Action::thumbnail, {}, ""},
    {{"--thumbnail", "0", "a.bmp", "a.png"},
     Action::refuse,
     {},
     "option '--thumbnail' needs SIZE (1 to 4096), FILE and OUT.png (see ornu --help)"},
    {{"--thumbnail", "128", "a.bmp"},
     Action::refuse,
     {},
     "option '--thumbnail' needs SIZE (1 to 4096), FILE and OUT.png (see ornu --help)"},
    {{"b.bmp", "--thumbnail", "64", "a.bmp", "a.png"},
     Action::refuse,
     {"b.bmp"},
     "option '--thumbnail' makes one picture, and 'b.bmp' is a word too many (see ornu --help)"},
};

TEST(CommandLine, DashOptionsAnywhereUpToTheirEnd) {
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& word : c.line) shown += word + " ";
    SCOPED_TRACE(shown);
    const CommandLine line = parsed(c.line);
    EXPECT_EQ(line.action, c.action);
    // The program's name must stay in front of the words, even on a refusal, or begin() + 1 would
    // skip a real word or run past an empty list.
    EXPECT_EQ(std::vector<std::string>(line.words.begin() + 1, line.words.end()), c.words);
    EXPECT_EQ(line.refusal, c.refusal);
  }
  const CommandLine shots = parsed({"--shots", "out dir", "a.bmp"});
  EXPECT_EQ(shots.shots_dir, "out dir");
  // 4096 is the largest size accepted; the 0 in the table lies just below the smallest.
  const CommandLine thumbnail = parsed({"--thumbnail", "4096", "pic.pcx", "out.png"});
  EXPECT_EQ(thumbnail.thumbnail_size, 4096u);
  EXPECT_EQ(thumbnail.thumbnail_file, "pic.pcx");
  EXPECT_EQ(thumbnail.thumbnail_out, "out.png");
}

}  // namespace
