/*
 * Draws the port list that two tabs share. setPortListHeader sizes the columns once, and
 * showPortRows rebuilds every line from the rows, asking deviceText which present device each
 * right-trimmed port name leads to.
 */
#include "tapwire/ui/port_list.h"

#include <QHeaderView>
#include <QBrush>
#include <QColor>
#include <QFontMetrics>
#include <QTreeWidget>

#include "runtime/texts.h"
#include "tapwire/ui/text_1252.h"

namespace tapwire::ui {

void setPortListHeader(QTreeWidget &list) {
    list.setHeaderLabels({"Port", "Model", "Device"});
    list.header()->setStretchLastSection(true);
    // Wide enough for a port name and the longest model name.
    const QFontMetrics metrics = list.fontMetrics();
    // Each width is the sample text's width in the list's own font plus 24 pixels, so it follows
    // the font in use.
    list.setColumnWidth(0, metrics.horizontalAdvance("COM999") + 24);
    list.setColumnWidth(1, metrics.horizontalAdvance("MC V3 Reader Driver") + 24);
}

QString deviceText(const std::vector<PresentPort> &present, const std::string &portCom) {
    // A blank port name gives an empty cell, not "not present".
    if (rt::isBlank(portCom)) return {};
    const std::string label = deviceLabel(present, std::string(rt::trimRight(portCom)));
    return label.empty() ? QStringLiteral("not present") : QString::fromStdString(label);
}

void showPortRows(QTreeWidget &list, const PortTable &rows, int current,
                  const std::vector<PresentPort> &present) {
    list.clear();
    const QBrush absent{QColor(128, 128, 128)};  // as in the port choice
    for (const PortRow &row : rows) {
        auto *item = new QTreeWidgetItem(
            {ui::fromCp1252(row.portCom), ui::fromCp1252(row.showModele), deviceText(present, row.portCom)});
        // Only a named port with no device turns grey; a blank row keeps the normal colour.
        if (!rt::isBlank(row.portCom) && deviceLabel(present, std::string(rt::trimRight(row.portCom))).empty()) {
            item->setForeground(0, absent);
            item->setForeground(2, absent);
        }
        item->setToolTip(2, item->text(2));
        list.addTopLevelItem(item);
    }
    // topLevelItem gives null for an index out of range (such as -1 or rows.size()), so no line is
    // selected then.
    if (QTreeWidgetItem *item = list.topLevelItem(current)) list.setCurrentItem(item);
}

}  // namespace tapwire::ui
