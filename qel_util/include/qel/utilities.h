/* QEL_UTIL — general utilities. Calling rules: see qel/export.h.
 * This subsystem's exports (parameter lists, item identifiers, transaction formulas, files,
 * media, windows and colours) are added here as they are built; none is exported yet. */
#ifndef QEL_UTILITIES_H
#define QEL_UTILITIES_H

#include "qel/export.h"

#endif
