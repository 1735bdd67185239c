// The system's requests to quit (app/quit_requests.h) as events of the Qt event loop: the window
// closes as its "Close" button closes it.
#pragma once

#include <QObject>
#include <functional>

#include "tapwire/app/quit_requests.h"

namespace tapwire::ui {

class QuitSignals : public QObject {
    Q_OBJECT
public:
    // One at a time in a process. onSignal runs in the event loop of the thread that made the
    // object, with the request's signal number. Restores the default handling when destroyed.
    explicit QuitSignals(std::function<void(int signal)> onSignal, QObject *parent = nullptr);
    ~QuitSignals() override;

private:
    std::function<void(int)> onSignal_;
    app::QuitRequests requests_;  // destroyed first: no request is posted after that
};

}  // namespace tapwire::ui
