#include "qel_util/components/component.h"

#include <cerrno>
#include <chrono>
#include <filesystem>

#include "qel/desktop.h"
#include "qel_util/components/component_system.h"
#include "qel_util/files/file_system.h"
#include "runtime/texts.h"

namespace qel::component {

namespace {

namespace fs = std::filesystem;

constexpr auto kSameTime = std::chrono::seconds(10);

// The modification time, or the epoch for a missing file (so that two missing files compare
// equal and a missing one never equals an existing one).
fs::file_time_type modified(const std::string &path) {
    std::error_code ec;
    const auto t = fs::last_write_time(path, ec);
    return ec ? fs::file_time_type{} : t;
}

Outcome outcome(int32_t code, const char *messageKey, std::string_view argument) {
    Outcome o;
    o.code = code;
    o.hasMessage = true;
    o.messageKey = messageKey;
    o.messageArgument = std::string(argument);
    return o;
}

Outcome withErrorNumber(Outcome o, int32_t number) {
    o.hasErrorNumber = true;
    o.errorNumber = std::to_string(number);
    return o;
}

}  // namespace

std::string registeredValue(std::string_view key) {
    return std::string(rt::trim(classValue(std::string(rt::trimRight(key)))));
}

bool setRegisteredValue(std::string_view key, std::string_view value) {
    return setClassValue(std::string(rt::trimRight(key)), value);
}

Outcome install(const std::string &source, const std::string &installed, std::string_view shownSource,
                std::string_view shownInstalled, std::string_view key) {
    const bool registered = !registeredValue(key).empty();
    const auto sourceTime = modified(source), installedTime = modified(installed);
    const auto apart = sourceTime > installedTime ? sourceTime - installedTime : installedTime - sourceTime;
    // Full times, not a date and a time of day apart: two files ten seconds apart across midnight
    // are the same file.
    if (apart <= kSameTime && registered) return {};

    // The new file is staged beside the installed one before anything is unregistered: a missing
    // source or a destination that cannot be written leaves the installed component registered
    // and in place.
    if (!fsys::exists(source)) {
        const std::string folder = fs::path(source).parent_path().string();
        if (!folder.empty() && !fsys::isFolder(folder))
            return outcome(QEL_COMPONENT_FOLDER_MISSING, "MSG:RepertoireSourceInvalide", shownSource);
        return outcome(QEL_COMPONENT_SOURCE_MISSING, "MSG:FileNotFoundX", shownSource);
    }
    const std::string staged = installed + ".qel-new";
    int error = 0;
    if (!fsys::copyFile(source, staged, error)) {
        // By the Windows number, which every system's error has: 2 and 3 the source's folder,
        // 5 and 19 no right to write, 32 the file in use.
        switch (fsys::windowsError(error)) {
            case 2:
            case 3:
            case 267:
                return outcome(QEL_COMPONENT_FOLDER_MISSING, "MSG:RepertoireSourceInvalide", shownSource);
            case 5:
            case 19: return outcome(QEL_COMPONENT_ACCESS_DENIED, "MSG:FileAccessDenied", shownInstalled);
            case 32: return outcome(QEL_COMPONENT_BUSY, "MSG:FileAlreadyOpen", shownInstalled);
            default: {
                Outcome o;
                o.code = fsys::windowsError(error);
                return o;
            }
        }
    }
    const auto discardStaged = [&] {
        int ignored = 0;
        fsys::removeFile(staged, ignored);
    };

    if (fsys::exists(installed) && registered) {
        int32_t result = 0;
        if (callEntry(installed, "DllUnregisterServer", result) == EntryCall::Called) {
            if (result < 0) {
                discardStaged();
                return withErrorNumber(
                    outcome(QEL_COMPONENT_CALL_FAILED, "MSG:CannotUnRegisterObject", shownInstalled), result);
            }
        } else {
            setRegisteredValue(key, "");  // a file without its own entry: the registration is ours
        }
    }

    // The rename replaces the file whole: a process that still maps the old library keeps it.
    std::error_code ec;
    fs::rename(staged, installed, ec);
    if (ec) {
        discardStaged();
        const int e = ec.value();
        if (e == EACCES || e == EPERM || e == EROFS)
            return outcome(QEL_COMPONENT_ACCESS_DENIED, "MSG:FileAccessDenied", shownInstalled);
        if (e == EBUSY || e == ETXTBSY) return outcome(QEL_COMPONENT_BUSY, "MSG:FileAlreadyOpen", shownInstalled);
        Outcome o;
        o.code = fsys::windowsError(e);
        return o;
    }

    int32_t result = 0;
    if (callEntry(installed, "DllRegisterServer", result) == EntryCall::Called) {
        if (result < 0)
            return withErrorNumber(outcome(QEL_COMPONENT_CALL_FAILED, "MSG:CannotRegisterObject", shownInstalled),
                                   result);
    } else {
        setRegisteredValue(key, shownInstalled);
    }
    const Outcome done = outcome(QEL_COMPONENT_INSTALLED, "MSG:OcxEnregistre", rt::trimRight(key));
    if (registeredValue(key).empty())
        return outcome(QEL_COMPONENT_NOT_REGISTERED, "MSG:CannotRegisterObject", shownInstalled);
    return done;
}

}  // namespace qel::component
