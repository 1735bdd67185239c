#include "tapwire/ui/tray.h"

#include <QMenu>

namespace tapwire::ui {

Tray::Tray(const QIcon &icon, std::function<bool()> available, QObject *parent)
    : QObject(parent), available_(std::move(available)), icon_(icon), menu_(new QMenu) {
    icon_.setToolTip("Left-click to restore");
    // Both items leave the tray: the icon goes before the window comes back or closes.
    connect(menu_->addAction("&Restore"), &QAction::triggered, this, [this] {
        remove();
        emit restoreRequested();
    });
    menu_->addSeparator();
    connect(menu_->addAction("&Close"), &QAction::triggered, this, [this] {
        remove();
        emit closeRequested();
    });
    icon_.setContextMenu(menu_);
    connect(&icon_, &QSystemTrayIcon::activated, this, &Tray::activate);
}

Tray::~Tray() {
    icon_.hide();
    delete menu_;  // a context menu is not owned by the icon
}

bool Tray::show() {
    if (shown_) return true;
    if (!available_ || !available_()) return false;
    icon_.show();
    shown_ = true;
    return true;
}

void Tray::remove() {
    if (!shown_) return;
    icon_.hide();
    shown_ = false;
}

void Tray::activate(QSystemTrayIcon::ActivationReason reason) {
    // A single left click restores, as the tip says; a double-click (whose first click has done
    // it already) and a middle click do too. The context menu has its own entry.
    const bool restore = reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick ||
                         reason == QSystemTrayIcon::MiddleClick;
    if (restore && shown_) emit restoreRequested();
}

}  // namespace tapwire::ui
