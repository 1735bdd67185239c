#include "tapwire/ui/quit_signals.h"

#include <QMetaObject>

namespace tapwire::ui {

QuitSignals::QuitSignals(std::function<void(int)> onSignal, QObject *parent)
    : QObject(parent), onSignal_(std::move(onSignal)), requests_([this](int signal) {
          // From the requests' own thread: only a queued call, run by the event loop.
          QMetaObject::invokeMethod(
              this, [this, signal] {
                  if (onSignal_) onSignal_(signal);
              },
              Qt::QueuedConnection);
      }) {}

QuitSignals::~QuitSignals() = default;

}  // namespace tapwire::ui
