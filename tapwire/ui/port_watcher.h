// Notices serial devices being plugged in or out while the window is open: a device node appears
// or goes in /dev, an entry is added to or removed from the port-map folder, or (Windows) the
// system announces a COM port coming or going. The system tells (inotify, through
// QFileSystemWatcher; the device notifications, through rt::ports::PortArrivals), so nothing is
// polled while nothing changes.
#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include "runtime/port_watch.h"
#include "tapwire/core/core.h"

namespace tapwire::ui {

class PortWatcher : public QObject {
    Q_OBJECT
public:
    // Watches the folders that exist of `folders`; empty means /dev, /dev/serial/by-id and the
    // port-map folder. The core must outlive the watcher.
    explicit PortWatcher(Core &core, QStringList folders = {}, QObject *parent = nullptr);

signals:
    // The core's present ports changed.
    void portsChanged();

private:
    void look();

    Core &core_;
    QFileSystemWatcher watcher_;
    QStringList folders_;
    // A plugged device brings several changes in a row (the node, its links, its permissions):
    // one look once they have settled.
    QTimer settle_;
    // Last, so that it stops listening (its thread hands announcements to this object) before the
    // rest goes.
    rt::ports::PortArrivals arrivals_;
};

}  // namespace tapwire::ui
