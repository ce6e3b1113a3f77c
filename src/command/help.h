// What the ornu command answers as Linux programs do, before any picture: --help, -h and
// --version.
#pragma once

#include <optional>

// The exit code when the command line asks for help or the version (printed on standard
// output); nothing when it names pictures.
std::optional<int> answer_help_or_version(int argc, char** argv);
