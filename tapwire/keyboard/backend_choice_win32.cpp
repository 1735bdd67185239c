// The choice on Windows.
#include "tapwire/keyboard/backend_choice_win32.h"

#include "tapwire/keyboard/sendinput_backend_win32.h"

namespace tapwire::keyboard {

ChosenBackend openKeyBackend(BackendKind kind) {
    if (kind == BackendKind::Automatic) {
        auto backend = std::make_unique<SendInputBackend>();
        std::string description = "Windows SendInput, layout of the window in front (now " +
                                  backend->layoutDescription() + ")";
        return ChosenBackend{std::move(backend), std::move(description), ""};
    }
    // "x11" and "uinput" keep their meaning; on Windows they are refused with the reason, through
    // the same choice as on Linux so that the error reads the same way.
    const BackendOpener linuxOnly = [](std::string &, std::string &why) -> std::unique_ptr<KeyBackend> {
        why = "exists only on Linux; on Windows keys are typed with SendInput (--keyboard=auto)";
        return nullptr;
    };
    return chooseBackend(kind, Session{}, linuxOnly, linuxOnly);
}

}  // namespace tapwire::keyboard
