// Swapwick's entry point: prepares the console and hands its arguments to the applier.
#include "applier/applier.h"
#include "platform/arguments.h"
#include "platform/console.h"

int main(int argc, char** argv) {
  platform::setup_console();
  return swapwick::run_applier(platform::command_line_arguments(argc, argv));
}
