// Tapwire without its window: the headless service alone, for a build that has no Qt (the
// Windows cross build) or wants none. "tapwire --headless" reads; anything that asks for the
// window is refused with a clear message.
#include "tapwire/app/program.h"

int main(int argc, char **argv) { return tapwire::app::runProgram(argc, argv, nullptr); }
