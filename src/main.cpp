// The ornu process: the program on the emulated PC, set up from the ORNU_* environment.
#include "app/startup.h"
#include "platform/host.h"

int main(int argc, char** argv) {
  return run_program(argc, argv, ornu_main);
}
