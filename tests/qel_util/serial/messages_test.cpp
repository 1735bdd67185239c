/*
 * These tests check the translation of the serial layer's French messages by language number, and
 * the building of COM initialization errors. The rows pin the lookup rules: language 2 gives
 * English, while 1 and 3 to 6 keep the French. The match ignores trailing blanks but not case, and
 * unknown or empty text gives "ERREUR". comInitErrorMessage joins the code and the stage reason
 * with a '|'.
 */
#include "qel_util/serial/messages.h"

#include <gtest/gtest.h>

namespace {

// The French text looked up, the language number, and the text expected back.
struct MessageRow {
    const char *french;
    int32_t language;
    const char *expected;
};

class CommMessageText : public ::testing::TestWithParam<MessageRow> {};

TEST_P(CommMessageText, Translates) {
    const MessageRow &row = GetParam();
    EXPECT_EQ(qel::commMessageText(row.language, row.french), row.expected);
}

// Accented letters are single-byte escapes. Literals like "\xE9" "d" are split because d, c and e
// are hex digits and would otherwise extend the escape.
INSTANTIATE_TEST_SUITE_P(
    Table, CommMessageText,
    ::testing::Values(
        MessageRow{"R\xE9ussite", 2, "Succesful"},
        MessageRow{"R\xE9ussite", 1, "R\xE9ussite"},
        MessageRow{"Port invalide", 3, "Port invalide"},  // 3-6 keep the French text
        MessageRow{"Port invalide", 6, "Port invalide"},
        MessageRow{"Port invalide   ", 2, "Invalid port"},  // trailing blanks do not count
        MessageRow{"port invalide", 2, "ERREUR"},          // exact case
        MessageRow{"Not in the table", 1, "ERREUR"},       // even for French
        MessageRow{"", 2, "ERREUR"},
        MessageRow{"Num\xE9ro invalide", 2, "Invalid Number"},
        MessageRow{"D\xE9lai d'inactivit\xE9 exc\xE9" "d\xE9", 2, "Timeout"},
        MessageRow{"il n'y a pas assez de m\xE9moire disponilbe pour ex\xE9" "cuter la commande", 2,
                   "there is not enough memory available to run the command"},
        MessageRow{"Commande h\xF4te non reconnue", 2, "unrecognized Host Command"},
        MessageRow{"ID du scanner valide, mais possiblement hors de port\xE9" "e", 2,
                   "scanner ID is valid, but possibly out of range."}));

// The arguments are the language, the error code, and the reason text from the open-stage or
// line-stage table.
TEST(ComInitErrorMessage, BuildsCodeAndReasonInBothLanguages) {
    EXPECT_EQ(qel::comInitErrorMessage(2, 5, qel::openStageText(5)),
              "COM initialization error: 5|Unable to open port");
    EXPECT_EQ(qel::comInitErrorMessage(1, 5, qel::openStageText(5)),
              "Probl\xE8me d'initialisation du COM. Erreur : 5|Incapable d'ouvrir le port");
    // A code outside the open-stage table has no reason: the message ends with the "|".
    EXPECT_EQ(qel::comInitErrorMessage(2, 9, qel::openStageText(9)), "COM initialization error: 9|");
    EXPECT_EQ(qel::comInitErrorMessage(2, 2, qel::lineStageText(2)),
              "COM initialization error: 2|Invalid parameter");
    EXPECT_EQ(qel::comInitErrorMessage(2, 3, qel::lineStageText(3)),
              "COM initialization error: 3|Other windows error");
}

// Codes 0 to 8 each map, through commMessageText, to English. Codes -1 and 9 fall outside the
// table and give an empty reason.
TEST(OpenStageText, EveryCodeHasAnEnglishText) {
    const char *english[] = {"Succesful",     "No UART found",
                             "Unknown Error", "Out of memory",
                             "Invalid port",  "Unable to open port",
                             "Port already in use by the application",
                             "Port already in use by a windows application",
                             "Other error"};
    for (int code = 0; code <= 8; ++code)
        EXPECT_EQ(qel::commMessageText(2, qel::openStageText(code)), english[code]) << code;
    EXPECT_TRUE(qel::openStageText(-1).empty());
    EXPECT_TRUE(qel::openStageText(9).empty());
}

}  // namespace
