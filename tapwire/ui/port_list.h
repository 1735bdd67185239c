// The list of port rows that the "RS-232 Interface" and "Troubleshooting" tabs both show: the
// columns "Port" and "Model", one line per row of the working copy, and a third column with the
// device each port name leads to now, so that a user can tell which name is the scanner.
#pragma once

#include <vector>

#include "tapwire/core/port_discovery.h"
#include "tapwire/core/settings.h"

class QComboBox;
class QString;
class QTreeWidget;

namespace tapwire::ui {

// The header of both lists.
void setPortListHeader(QTreeWidget &list);

// Redraws the list from `rows` and selects the line `current` (none when it is out of range). The
// name of a port that is not present is grey. The list's selection signals fire meanwhile: the
// caller ignores them while it draws.
void showPortRows(QTreeWidget &list, const PortTable &rows, int current,
                  const std::vector<PresentPort> &present);

// The text beside a port name: its device's label, or the reason there is none.
QString deviceText(const std::vector<PresentPort> &present, const std::string &portCom);

}  // namespace tapwire::ui
