// Tapwire's entry linked without the window: the headless service as a build without Qt Widgets
// would ship it. It links tapwire_app alone, so a call from there into the window would not link.
#include "tapwire/app/program.h"

int main(int argc, char **argv) { return tapwire::app::runProgram(argc, argv, nullptr); }
