// The ornu process: the program on the emulated PC, set up from the ORNU_* environment.
#include "app/startup.h"
#include "command/help.h"
#include "platform/host.h"

int main(int argc, char** argv) {
  if (const auto code = answer_help_or_version(argc, argv)) return *code;
  return run_command(argc, argv, ornu_main, ornu_begin_command);
}
