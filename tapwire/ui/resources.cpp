/*
 * Loads the icon and the ASCII chart from compiled-in Qt resources.
 */
#include "tapwire/ui/resources.h"

namespace tapwire::ui {

QIcon tapwireIcon() { return QIcon(QStringLiteral(":/tapwire/tapwire.png")); }

QPixmap asciiChart() { return QPixmap(QStringLiteral(":/tapwire/ascii.png")); }

}  // namespace tapwire::ui
