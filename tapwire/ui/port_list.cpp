#include "tapwire/ui/port_list.h"

#include <QTreeWidget>

#include "tapwire/app/text_1252.h"

namespace tapwire::ui {

void showPortRows(QTreeWidget &list, const PortTable &rows, int current) {
    list.clear();
    for (const PortRow &row : rows)
        list.addTopLevelItem(new QTreeWidgetItem({app::fromCp1252(row.portCom), app::fromCp1252(row.showModele)}));
    if (QTreeWidgetItem *item = list.topLevelItem(current)) list.setCurrentItem(item);
}

}  // namespace tapwire::ui
