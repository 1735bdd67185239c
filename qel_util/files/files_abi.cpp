// The file exports: Windows-1252 texts in and out, native paths to the C++ API.
#include <cerrno>
#include <string>

#include "qel/files.h"
#include "qel_util/files/file_system.h"
#include "qel_util/files/files.h"
#include "qel_util/text/os_text.h"
#include "runtime/message.h"
#include "runtime/text_1252.h"
#include "runtime/texts.h"

namespace {

// A path text as the file system names it: clipped of its padding, in UTF-8.
std::string nativePath(std::string_view text) { return rt::utf8From1252(rt::trimRight(text)); }

std::string quantityName(const char *text, int32_t len) {
    return rt::toUpper1252(rt::trimRight(rt::argText(text, len)));
}

}  // namespace

extern "C" {

QEL_API uint8_t QEL_COPIE(const char *source, int32_t sourceLen, const char *destination,
                          int32_t destinationLen) {
    const auto from = qel::pathArgument(source, sourceLen), to = qel::pathArgument(destination, destinationLen);
    if (!from || !to) return 0;
    return qel::files::copyFile(nativePath(*from), nativePath(*to)) ? 1 : 0;
}

QEL_API void QEL_COPIE_REPERTOIRE(char *source, int32_t sourceCapacity, char *destination,
                                  int32_t destinationCapacity, uint32_t mode) {
    const std::string_view from = rt::trimRight(rt::argCString(source, sourceCapacity));
    const std::string_view to = rt::trimRight(rt::argCString(destination, destinationCapacity));
    if (mode == qel::files::kPlainCopy && !qel::fsys::isFolder(nativePath(from)))
        rt::showMessage({"R\xE9pertoire source invalide :" + std::string(from), "Erreur", rt::Icon::Error,
                         rt::Buttons::Ok});
    qel::files::copyTree(nativePath(from), nativePath(to), mode);
}

QEL_API uint8_t QEL_CREATEDIRECTORYTREE(const char *path, int32_t len) {
    const auto given = qel::pathArgument(path, len);
    return given && qel::files::createFolderTree(nativePath(*given)) ? 1 : 0;
}

QEL_API int32_t QEL_SUPPRIMER_REPERTOIRE(const char *path, int32_t len) {
    const auto given = qel::pathArgument(path, len);
    return given ? qel::files::deleteFolder(nativePath(*given)) : QEL_DELETE_INVALID_NAME;
}

QEL_API int32_t QEL_ENVOIECORBEILLE(const char *path, int32_t len, uint8_t confirm, int32_t) {
    const auto given = qel::pathArgument(path, len);
    if (!given) return QEL_TRASH_FAILED;
    const std::string_view shown = rt::trimRight(*given);
    const std::string native = nativePath(shown);
    if (native.empty() || !qel::fsys::exists(native)) return QEL_TRASH_FAILED;
    if (confirm == 1 &&
        rt::showMessage({"Are you sure you want to move \"" + std::string(shown) + "\" to the trash?",
                         "Delete", rt::Icon::Question, rt::Buttons::YesNo}) != rt::Answer::Yes)
        return QEL_TRASH_DECLINED;
    std::string why;
    return qel::fsys::moveToTrash(native, why);
}

QEL_API void QEL_EXTRACT_DIRECTORY_FILE(const char *path, int32_t len, char *folder,
                                        int32_t folderCapacity, char *file, int32_t fileCapacity) {
    // Split on the Windows-1252 text itself: "/" is the same byte in both encodings.
    const auto given = qel::pathArgument(path, len);
    if (!given) return;
    const auto parts = qel::files::splitPath(rt::trimRight(*given));
    if (!parts) return;
    rt::putCString(folder, folderCapacity, parts->first);
    rt::putCString(file, fileCapacity, parts->second);
}

QEL_API void QEL_GET_PATH_UNIVERSAL_CONVENTION_NAME(char *local, int32_t localCapacity, char *universal,
                                                    int32_t universalCapacity) {
    // Read whole before anything is written: the two buffers may be one.
    const std::string path(rt::trimRight(rt::argCString(local, localCapacity)));
    std::string result = path;
    if (const auto name = qel::fsys::networkName(nativePath(path))) {
        const auto bytes = rt::cp1252FromUtf8(*name);
        if (!bytes) return;  // a name the host's code page cannot hold: left unchanged
        result = *bytes;
    }
    rt::putCString(universal, universalCapacity, result);
}

QEL_API int32_t QEL_TRONQUE_REPERTOIRE(const char *path, int32_t len, char *result, int32_t capacity) {
    const std::string_view given = rt::trimRight(rt::argText(path, len));
    // A path that names no file is no path below the current folder: it comes back as given.
    if (!qel::pathArgument(path, len)) return rt::putResult(result, capacity, given);
    const std::string relative = qel::files::relativeToCurrent(nativePath(given));
    // A remainder that the host's code page cannot hold (a folder name met through a link) is
    // not returned mangled: the path comes back as given.
    const auto bytes = rt::cp1252FromUtf8(relative);
    return rt::putResult(result, capacity, bytes ? std::string_view(*bytes) : given);
}

QEL_API int32_t QEL_GETDISKFREESPACE(const char *folder, int32_t folderLen, const char *quantity,
                                     int32_t quantityLen) {
    int error = qel::fsys::invalidNameError();
    const auto given = qel::pathArgument(folder, folderLen);
    const auto space = given ? qel::fsys::diskSpace(nativePath(*given), error) : std::nullopt;
    if (!space) {
        rt::showMessage({"GetDiskFreeSpaceEx Failed " + std::to_string(error), "", rt::Icon::Error,
                         rt::Buttons::Ok});
        return 0;
    }
    return qel::files::diskQuantity({space->availableToCaller, space->total, space->free},
                                    quantityName(quantity, quantityLen))
        .value_or(0);
}

QEL_API int32_t QEL_GLOBALMEMORY(const char *quantity, int32_t len) {
    int error = 0;
    const std::optional<qel::files::Memory> memory = qel::fsys::memoryStatus(error);
    if (!memory) {
        rt::showMessage({"GlobalMemoryStatusEx Failed " + std::to_string(error), "", rt::Icon::Error,
                         rt::Buttons::Ok});
        return 0;
    }
    return qel::files::memoryQuantity(*memory, quantityName(quantity, len)).value_or(0);
}

QEL_API void QEL_FIX_CHM_NETWORKFILE(void) { qel::fsys::allowNetworkHelpFiles(); }

}  // extern "C"
