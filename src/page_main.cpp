// The page's program: the program on the emulated PC, run by the page for each choice of
// files (platform/web). main only hands the program to the page's host.
#include "app/startup.h"
#include "platform/web/page_host.h"

int main() {
  page_serve(ornu_main, ornu_begin_command);
  return 0;
}
