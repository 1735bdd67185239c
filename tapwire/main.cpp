// Tapwire: the entry with its window. The entry, the headless loop and the signal handling live in
// tapwire/app/; only the window comes from tapwire/ui/.
#include "tapwire/app/program.h"
#include "tapwire/ui/window_program.h"

int main(int argc, char **argv) { return tapwire::app::runProgram(argc, argv, &tapwire::ui::runWindow); }
