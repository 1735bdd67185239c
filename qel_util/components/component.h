// Installing a component file when it changed, and its registration: on Windows the registry
// itself; elsewhere the registry stand-in $XDG_CONFIG_HOME/qel/registry.ini (else
// ~/.config/qel/registry.ini), section "HKEY_CLASSES_ROOT\<key>", the key's default value under
// the name "@". A component counts as registered when the default value of
// HKEY_CLASSES_ROOT\<key> is not blank.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qel::component {

// The registry stand-in's file (not used on Windows).
std::string registryFile();
// The default value of HKEY_CLASSES_ROOT\<key>, or empty.
std::string registeredValue(std::string_view key);
bool setRegisteredValue(std::string_view key, std::string_view value);

struct Outcome {
    int32_t code = 0;  // QEL_COMPONENT_UNCHANGED (0) unless set
    bool hasMessage = false;  // the three texts below are set only then
    std::string messageKey, messageArgument;
    bool hasErrorNumber = false;
    std::string errorNumber;
};

// `source` and `installed` are native paths; `shownSource`, `shownInstalled` and `key` the
// host's texts for the messages. See QEL_REGISTER_COMOBJECT (qel/desktop.h) for the codes.
Outcome install(const std::string &source, const std::string &installed, std::string_view shownSource,
                std::string_view shownInstalled, std::string_view key);

}  // namespace qel::component
