// The list of port rows that the "RS-232 Interface" and "Troubleshooting" tabs both show: the
// columns "Port" and "Model", one line per row of the working copy.
#pragma once

#include "tapwire/core/settings.h"

class QTreeWidget;

namespace tapwire::ui {

// Redraws the list from `rows` and selects the line `current` (none when it is out of range). The
// list's selection signals fire meanwhile: the caller ignores them while it draws.
void showPortRows(QTreeWidget &list, const PortTable &rows, int current);

}  // namespace tapwire::ui
