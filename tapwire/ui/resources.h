// Pictures compiled into the program: its icon and the ASCII chart, both drawn at build time by
// the scripts in scripts/.
#pragma once

#include <QIcon>
#include <QPixmap>

namespace tapwire::ui {

QIcon tapwireIcon();
QPixmap asciiChart();

}  // namespace tapwire::ui
