// The message hook Tapwire installs: every message of the core and the library as a Qt message
// box, modal, with the icon and buttons asked for.
#pragma once

#include "runtime/message.h"

namespace tapwire::ui {

rt::Answer showMessageBox(const rt::Message &message);

}  // namespace tapwire::ui
