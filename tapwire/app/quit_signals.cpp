/*
 * Forwards each signal that the system watcher delivers to onSignal_, and skips the call when
 * onSignal_ is empty.
 */
#include "tapwire/app/quit_signals.h"

namespace tapwire::app {

QuitSignals::QuitSignals(std::function<void(int)> onSignal, QObject *parent)
    : QObject(parent), onSignal_(std::move(onSignal)), watcher_(watchQuitRequests([this](int signal) {
          if (onSignal_) onSignal_(signal);
      })) {}

QuitSignals::~QuitSignals() = default;

}  // namespace tapwire::app
