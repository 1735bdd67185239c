// The tray icon Tapwire hides into when its window is minimised: tip "Left-click to restore", a
// left click (single or double) or a middle click restores the window, and the right button
// opens the menu "&Restore" / "&Close".
#pragma once

#include <QIcon>
#include <QObject>
#include <QSystemTrayIcon>
#include <functional>

class QMenu;

namespace tapwire::ui {

class Tray : public QObject {
    Q_OBJECT
public:
    // available: whether a tray host is there to take the icon, asked at every show().
    Tray(const QIcon &icon, std::function<bool()> available, QObject *parent = nullptr);
    ~Tray() override;

    // Adds the icon. False (and nothing shown) when no tray host is there.
    bool show();
    void remove();
    bool shown() const { return shown_; }

    QMenu *menu() const { return menu_; }
    QSystemTrayIcon &icon() { return icon_; }

signals:
    void restoreRequested();
    void closeRequested();

public slots:
    // What the icon reports of the mouse. The menu itself is opened by the icon on the right button.
    void activate(QSystemTrayIcon::ActivationReason reason);

private:
    std::function<bool()> available_;
    QSystemTrayIcon icon_;
    QMenu *menu_;
    bool shown_ = false;
};

}  // namespace tapwire::ui
