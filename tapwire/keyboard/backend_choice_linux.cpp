// The choice with Linux's backends.
#include "tapwire/keyboard/backend_choice_linux.h"

#include "tapwire/keyboard/xtest_backend.h"

namespace tapwire::keyboard {

ChosenBackend openKeyBackend(BackendKind kind, const Session &session, const UinputBackend::Options &uinputOptions) {
    // An empty DISPLAY is refused before XtestBackend::open is tried, so the reason names the
    // unset variable.
    const BackendOpener x11 = [&session](std::string &description, std::string &why) -> std::unique_ptr<KeyBackend> {
        if (session.display.empty()) {
            why = "no X display (DISPLAY is not set)";
            return nullptr;
        }
        auto backend = XtestBackend::open(session.display, why);
        if (backend) description = "X11 display " + backend->displayName() + " (XTest)";
        return backend;
    };
    const BackendOpener uinput = [&uinputOptions](std::string &description,
                                                  std::string &why) -> std::unique_ptr<KeyBackend> {
        auto backend = UinputBackend::open(uinputOptions, why);
        if (backend) description = "uinput virtual keyboard, layout " + backend->layoutDescription();
        return backend;
    };
    // Both openers hold references to session and uinputOptions, which stay valid because
    // chooseBackend calls them only before it returns.
    return chooseBackend(kind, session, x11, uinput);
}

}  // namespace tapwire::keyboard
