/* The library as a C host sees it: the headers compile as C, the exports link from the shared
 * library, and the capacity rules hold at the boundary. */
#include <stdio.h>
#include <string.h>

#include "qel/files.h"
#include "qel/readers.h"
#include "qel/serial.h"
#include "qel/utilities.h"

#include "tests/qel_util/c_check.h"

int main(void) {
    char out[32];
    memset(out, '#', sizeof out);
    CHECK(QEL_REMPLACE("banana", 6, "a", 1, "aa", 2, out, 5) == 9);
    CHECK(strcmp(out, "baan") == 0 && out[5] == '#');

    CHECK(QEL_TRANSLATE_CHR("13&10", 5, out, sizeof out) == 20);
    CHECK(out[0] == '\r' && out[1] == '\n' && out[2] == ' ');

    CHECK(CONVERT_DEC_TO_HEX(255, out, sizeof out) == 2 && strcmp(out, "FF") == 0);
    CHECK(CONVERT_HEX_TO_DEC("1F", 2) == 31);
    CHECK(QEL_DEBUT_HEURE(6000) == 6001);
    CHECK(CONVERTTIME("2:30", 4) == 900032);

    /* Nothing to open behind an unmapped port, and no buffer at all is legal. */
    CHECK(QEL_INIT_COM(-1, 0, 9600, 8, "None", 4, "1", 1, 0, 2, NULL, 0, NULL, 0) == QEL_COM_INVALID_PORT);
    CHECK(READ_COM_CHAR(-1) == QEL_NO_CHAR);
    CHECK(READ_COM_HEX(-1, NULL, 0) == 0);
    QEL_CLOSE_COM(-1, 0);

    /* Files: a path split in the caller's buffers, and a figure of this machine. */
    char folder[16] = "", file[16] = "";
    QEL_EXTRACT_DIRECTORY_FILE("/data/a.csv  ", 13, folder, sizeof folder, file, sizeof file);
    CHECK(strcmp(folder, "/data/") == 0 && strcmp(file, "a.csv") == 0);
    CHECK(QEL_GLOBALMEMORY("TOTALPHYS", 9) > 0);

    if (failures == 0) printf("C host calls: all passed\n");
    return failures == 0 ? 0 : 1;
}
