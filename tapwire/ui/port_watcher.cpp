#include "tapwire/ui/port_watcher.h"

#include <QDir>

#include "runtime/port_map.h"

namespace tapwire::ui {

namespace {
constexpr int kSettleMs = 250;
}

PortWatcher::PortWatcher(Core &core, QStringList folders, QObject *parent)
    : QObject(parent),
      core_(core),
      folders_(std::move(folders)),
      // On the listener's thread: the look is the window thread's (a queued call to this object
      // is dropped if the object is gone).
      arrivals_([this](const std::string &, bool) {
          QMetaObject::invokeMethod(this, [this] { settle_.start(); }, Qt::QueuedConnection);
      }) {
    if (folders_.isEmpty())
        for (const std::string &folder : rt::ports::watchFolders()) folders_ << QString::fromStdString(folder);
    settle_.setSingleShot(true);
    settle_.setInterval(kSettleMs);
    connect(&settle_, &QTimer::timeout, this, &PortWatcher::look);
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, [this] { settle_.start(); });
    for (const QString &folder : folders_)
        if (QDir(folder).exists()) watcher_.addPath(folder);
}

void PortWatcher::look() {
    // A folder made after the start (the first USB serial device makes one on Linux) joins.
    for (const QString &folder : folders_)
        if (!watcher_.directories().contains(folder) && QDir(folder).exists()) watcher_.addPath(folder);
    if (core_.refreshPorts()) emit portsChanged();
}

}  // namespace tapwire::ui
