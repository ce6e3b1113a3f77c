// A fresh directory under /tmp made the current one for a test's files, and removed with
// them when the test ends.
#pragma once

#include <stdlib.h>

#include <filesystem>

struct ScratchDir {
  std::filesystem::path old = std::filesystem::current_path();
  std::filesystem::path dir;
  ScratchDir() {
    char name[] = "/tmp/ornu-unit-XXXXXX";
    dir = mkdtemp(name);
    std::filesystem::current_path(dir);
  }
  ~ScratchDir() {
    std::filesystem::current_path(old);
    std::filesystem::remove_all(dir);
  }
};
