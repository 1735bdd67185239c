// The splash window shown before the main window: the icon, the name and the version. It closes
// itself after five seconds, on a click (left, right or double), or when it loses the focus.
#pragma once

#include <QTimer>
#include <QWidget>
#include <chrono>

namespace tapwire::ui {

class Splash : public QWidget {
    Q_OBJECT
public:
    explicit Splash(std::chrono::milliseconds timeout = std::chrono::seconds(5), QWidget *parent = nullptr);

    bool done() const { return done_; }

signals:
    void finished();

public slots:
    void finish();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QTimer timer_;
    bool wasActive_ = false;
    bool done_ = false;
};

// Shows the splash and returns once it has closed.
void runSplash();

}  // namespace tapwire::ui
