#include "tapwire/app/key_output.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "tapwire/keyboard/backend_choice.h"

namespace tapwire::app {

namespace {

// Stands in when nothing can type. useKeyOutput() takes the readings off the key queue, so none of
// this is ever asked; if it were, every entry would be reported as untypable, never dropped unseen.
class NoKeyBackend : public KeyBackend {
public:
    std::optional<KeyStroke> resolveCharacter(unsigned char) override { return std::nullopt; }
    Key resolveVirtualKey(uint8_t, bool) override { return Key{}; }
    void sendKey(Key, bool) override {}
    void sendModifier(ModifierKeys, bool) override {}
    bool capsLock() override { return false; }
    ModifierKeys physicalModifiers() override { return ModifierKeys::None; }
};

KeyOutput noKeyboard(std::string why) {
    return KeyOutput{std::make_unique<NoKeyBackend>(), KeyStatus{false, std::move(why)}};
}

}  // namespace

std::optional<KeyboardChoice> keyboardChoiceFromText(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (lower == "auto") return KeyboardChoice::Automatic;
    if (lower == "x11") return KeyboardChoice::X11;
    if (lower == "uinput") return KeyboardChoice::Uinput;
    if (lower == "none") return KeyboardChoice::None;
    return std::nullopt;
}

KeyOutput makeKeyBackend(KeyboardChoice choice) {
    if (choice == KeyboardChoice::None) return noKeyboard("keyboard output switched off (--keyboard=none)");
    using keyboard::BackendKind;
    const BackendKind kind = choice == KeyboardChoice::X11      ? BackendKind::X11
                             : choice == KeyboardChoice::Uinput ? BackendKind::Uinput
                                                                : BackendKind::Automatic;
    keyboard::ChosenBackend chosen = keyboard::openKeyBackend(kind);
    if (chosen.backend) return KeyOutput{std::move(chosen.backend), KeyStatus{true, chosen.description}};
    return noKeyboard(chosen.error.empty() ? "no keyboard backend could be opened" : chosen.error);
}

std::string keyStatusLine(const KeyStatus &status) {
    if (status.typing) return "Keyboard output: " + status.description;
    return "No keyboard output, readings are logged but not typed: " + status.description;
}

void useKeyOutput(Core &core, const KeyStatus &status) {
    if (!status.typing) core.setTyping(false);
    core.log().showAndLog(keyStatusLine(status));
}

}  // namespace tapwire::app
