// Sets the emulated PC up from its settings, then runs the program on it.
#include <cstdio>

#include "app/startup.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "platform/settings.h"

int main(int argc, char** argv) {
  Settings settings;
  auto error = read_settings(settings);
  if (!error) error = machine_start(settings);
  if (error) {
    std::fprintf(stderr, "ornu: %s\n", error->c_str());
    return 1;
  }
  dos_exit(ornu_main(argc, argv));
}
