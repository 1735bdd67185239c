/*
 * Pairs each French message with its English text and looks messages up by their French wording.
 * Open-stage and line-stage codes map to French keys of that table, and comInitErrorMessage joins
 * a translated header, the numeric code and a translated reason. A lookup is a linear scan against
 * the right-trimmed key. A miss yields "ERREUR" in every language, so any French text handed in
 * must match a table key exactly, apart from trailing blanks.
 */
#include "qel_util/serial/messages.h"

#include "qel_util/serial/serial_layer.h"

#include <array>
#include <utility>

#include "runtime/texts.h"

namespace qel {
namespace {

// Views on string literals, which keeps the table constexpr with static storage.
struct Row {
    std::string_view french;
    std::string_view english;
};

// Order matters only in that the first matching row wins; French keys are unique.
constexpr std::array kTable{
    Row{"Qt\xE9 de donn\xE9" "es trop grande", "Amount of data is too large"},
    Row{"D\xE9lai d'inactivit\xE9 exc\xE9" "d\xE9", "Timeout"},
    Row{"Num\xE9ro invalide", "Invalid Number"},
    Row{"Param\xE8tre invalide", "Invalid parameter"},
    Row{"Port invalide", "Invalid port"},
    Row{"RTUA non trouv\xE9", "No UART found"},
    Row{"Autre erreur", "Other error"},
    Row{"Autre erreur Windows", "Other windows error"},
    Row{"M\xE9moire insuffisante", "Out of memory"},
    Row{"Port d\xE9j\xE0 utilis\xE9 par une application Windows",
        "Port already in use by a windows application"},
    Row{"Port d\xE9j\xE0 utilis\xE9 par l'application", "Port already in use by the application"},
    Row{"Port non ouvert", "Port not open"},
    Row{"Probl\xE8me d'initialisation du COM. Erreur :", "COM initialization error:"},
    Row{"R\xE9ussite", "Succesful"},
    Row{"R\xE9" "ception r\xE9ussite, mais des donn\xE9" "es non lues ont \xE9t\xE9 \xE9" "cras\xE9" "es "
        "pour faire de la place aux nouvelles donn\xE9" "es",
        "Successful receipt, but unread data was overwritten to make room for new data"},
    Row{"Incapable d'ouvrir le port", "Unable to open port"},
    Row{"Erreur inconnue", "Unknown Error"},
    Row{"caract\xE8re \xE9tranger trouv\xE9 suite \xE0 une commande valide de l'h\xF4te",
        "extraneous characters found after a valid Host Command"},
    Row{"ID du scanner invalide", "scanner ID is not valid"},
    Row{"ID du scanner valide, mais possiblement hors de port\xE9" "e",
        "scanner ID is valid, but possibly out of range."},
    Row{"la commande contient une virgule invalide", "the command contains an extraneous comma"},
    Row{"il manque une virgule dans la commande", "the command is missing a comma"},
    Row{"il manque un nom de descripteur pour un param\xE8tre dans la commande",
        "the command is missing a label descriptor for a parameter"},
    Row{"il manque une parenth\xE8se gauche dans la commande",
        "the command is missing a left parenthesis"},
    Row{"il manque un param\xE8tre num\xE9rique dans la commande",
        "the command is missing a numeric parameter"},
    Row{"il manque une parenth\xE8se droite dans la commande",
        "the command is missing a right parenthesis"},
    Row{"il manque un param\xE8tre cha\xEEne dans la commande",
        "the command is missing a string parameter"},
    Row{"le nom de la routine n'est pas reconnu", "the host routine name is not recognized"},
    // "disponilbe" is the stored key as the base-station code reports it; keep its spelling.
    Row{"il n'y a pas assez de m\xE9moire disponilbe pour ex\xE9" "cuter la commande",
        "there is not enough memory available to run the command"},
    Row{"Commande h\xF4te non reconnue", "unrecognized Host Command"},
};

// Indexed directly by the open code, so position n is the text for code n; every entry here is
// also a French key of kTable, so the texts can be translated.
constexpr std::array<std::string_view, 9> kOpenStage{
    "R\xE9ussite",
    "RTUA non trouv\xE9",
    "Erreur inconnue",
    "M\xE9moire insuffisante",
    "Port invalide",
    "Incapable d'ouvrir le port",
    "Port d\xE9j\xE0 utilis\xE9 par l'application",
    "Port d\xE9j\xE0 utilis\xE9 par une application Windows",
    "Autre erreur",
};

}  // namespace

// Only trailing blanks are ignored, and the comparison is exact otherwise: "Port invalide  " gives
// "Invalid port" for language 2, while " Port invalide" with a leading blank misses and gives
// "ERREUR".
std::string commMessageText(int32_t language, std::string_view french) {
    const std::string_view key = rt::trimRight(french);
    for (const Row &row : kTable) {
        if (row.french == key) {
            // The French branch returns the caller's text untrimmed, trailing blanks included, not
            // the table's key.
            return std::string(language == kEnglish ? row.english : french);
        }
    }
    // Returned for an unknown key in English too; it is never translated.
    return "ERREUR";
}

// Codes outside 0-8, such as -1 or 9, give an empty view, so comInitErrorMessage ends its message
// at the "|".
std::string_view openStageText(int code) {
    if (code < 0 || code >= static_cast<int>(kOpenStage.size())) return {};
    return kOpenStage[static_cast<size_t>(code)];
}

// Success has no reason text, and any code not named here falls to the generic Windows-error key.
std::string_view lineStageText(int code) {
    switch (code) {
        case com::kLineSet: return {};
        case com::kLineNotOpen: return "Port non ouvert";
        case com::kLineInvalid: return "Param\xE8tre invalide";
        default: return "Autre erreur Windows";
    }
}

// Example: language 2, code 4 and openStageText(4) give "COM initialization error: 4|Invalid
// port".
std::string comInitErrorMessage(int32_t language, int code, std::string_view frenchReason) {
    std::string msg = commMessageText(language, "Probl\xE8me d'initialisation du COM. Erreur :");
    msg += ' ';
    msg += std::to_string(code);
    msg += '|';
    // A code outside the table has no reason; the message then ends with the "|".
    if (!frenchReason.empty()) msg += commMessageText(language, frenchReason);
    return msg;
}

}  // namespace qel
