#include "tapwire/app/key_output.h"

#include <string>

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

KeyOutput makeKeyBackend(keyboard::BackendKind choice) {
    keyboard::ChosenBackend chosen = keyboard::openKeyBackend(choice);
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
