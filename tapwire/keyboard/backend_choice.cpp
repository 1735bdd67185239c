/*
 * Turns the user's keyboard choice into a kind, reads what the choice needs from the session's
 * environment, and opens backends in an order set by kind and session. chooseBackend takes the
 * openers as callables, so the order and the messages can be tried with any openers. The first
 * opener that returns a backend wins; each failure's reason is kept and ends up in the error, or
 * in the description when a Wayland session falls back to X11.
 */
#include "tapwire/keyboard/backend_choice.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <vector>

namespace tapwire::keyboard {

std::optional<BackendKind> backendKindFromText(std::string_view text) {
    // Each byte goes through unsigned char, so bytes above 0x7F never reach tolower as negative
    // values; "AUTO" and "Auto" both give Automatic.
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (lower == "auto") return BackendKind::Automatic;
    if (lower == "x11") return BackendKind::X11;
    if (lower == "uinput") return BackendKind::Uinput;
    if (lower == "none") return BackendKind::None;
    return std::nullopt;
}

Session Session::fromEnvironment() {
    Session s;
    if (const char *d = std::getenv("DISPLAY")) s.display = d;
    const char *wayland = std::getenv("WAYLAND_DISPLAY");
    const char *type = std::getenv("XDG_SESSION_TYPE");
    // A set but empty WAYLAND_DISPLAY alone does not count; XDG_SESSION_TYPE must be exactly
    // "wayland".
    s.wayland = (wayland && *wayland) || (type && std::string_view(type) == "wayland");
    return s;
}

ChosenBackend chooseBackend(BackendKind kind, const Session &session, const BackendOpener &openX11,
                            const BackendOpener &openUinput) {
    struct Attempt {
        const char *name;
        const BackendOpener *open;
    };
    std::vector<Attempt> order;
    switch (kind) {
        case BackendKind::X11: order = {{"X11", &openX11}}; break;
        case BackendKind::Uinput: order = {{"uinput", &openUinput}}; break;
        // No opener runs: the backend is null and the message is in error, not description.
        case BackendKind::None: return ChosenBackend{nullptr, "", "keyboard output switched off (--keyboard=none)"};
        case BackendKind::Automatic:
            if (session.wayland) {
                order = {{"uinput", &openUinput}, {"X11", &openX11}};
            } else {
                order = {{"X11", &openX11}, {"uinput", &openUinput}};
            }
            break;
    }
    ChosenBackend chosen;
    std::string reasons;
    for (const Attempt &a : order) {
        std::string description, why;
        chosen.backend = (*a.open)(description, why);
        if (chosen.backend) {
            chosen.description = description;
            // Only an automatic choice in Wayland that reached X11 gets the note, and reasons then
            // holds the uinput failure.
            if (kind == BackendKind::Automatic && session.wayland && std::string_view(a.name) == "X11")
                chosen.description += "; in this Wayland session only X11 programs receive its keys (" + reasons + ")";
            return chosen;
        }
        // Joined with "; ", two failures read "X11: ...; uinput: ..."; an explicit choice gives
        // just its own.
        if (!reasons.empty()) reasons += "; ";
        reasons += std::string(a.name) + ": " + why;
    }
    chosen.error = reasons;
    return chosen;
}

}  // namespace tapwire::keyboard
