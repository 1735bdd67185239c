/* The serial exports as a C host on Windows calls them, through qel_util.dll, against the loopback
 * plug that scripts/test-windows.sh serves as a COM port (QEL_WINE_ECHO_PORT): the port opens at
 * 9600 8N1, a reading written out comes back framed by its terminator through QEL_READ_COM, and
 * QEL_WAIT_COM sees bytes waiting. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include "qel/serial.h"

#include "tests/qel_util/c_check.h"

/* The reading without its blank padding. */
static void unpad(char *text) {
    size_t n = strlen(text);
    while (n > 0 && text[n - 1] == ' ') text[--n] = '\0';
}

/* QEL_READ_COM until a reading comes: a call with nothing waiting returns at once, so between
 * calls the host waits for bytes (QEL_WAIT_COM, 0.1 s at a time, 50 times at most). */
static void nextReading(int16_t port, char *pending, char *result) {
    int16_t ports[1] = {port};
    for (int i = 0; i < 50; ++i) {
        CHECK(QEL_READ_COM(port, "STANDARD", 8, "13&10", 5, 2, pending, 1000, result, 1001) == 1000);
        unpad(result);
        if (result[0] != '\0') return;
        QEL_WAIT_COM(ports, NULL, 1, 100);
    }
}

int main(void) {
    const char *name = getenv("QEL_WINE_ECHO_PORT");
    if (name == NULL || strncmp(name, "COM", 3) != 0) {
        fprintf(stderr, "QEL_WINE_ECHO_PORT is not set: run the Windows tests with scripts/test-windows.sh\n");
        return 1;
    }
    /* One test at a time on the serial peers (tests/support/wine_serial_ports.h). */
    HANDLE peers = CreateMutexW(NULL, FALSE, L"Local\\qel-wine-serial-peers");
    CHECK(peers != NULL && WaitForSingleObject(peers, 120000) != WAIT_TIMEOUT);
    const int16_t port = (int16_t)(atoi(name + 3) - 1);
    char message[200] = "";
    CHECK(QEL_INIT_COM(port, 0, 9600, 8, "None", 4, "1", 1, 0, 2, message, sizeof message, NULL, 0) == QEL_COM_OPENED);
    /* What an earlier test left in the loopback goes. */
    CHECK(QEL_VIDE_COM(port) == QEL_VIDE_DONE);
    /* no modem lines: counts as ready */
    CHECK(THEDEVICEISREADY(port) == (QEL_READY_CTS | QEL_READY_DSR));

    char pending[1000] = "";
    char result[1001];
    /* Two readings in one write, then one split over two writes. */
    CHECK(SEND_LS4000(port, "12.34\r\nAB-7\r\n", 13) == 0);
    int16_t ports[1] = {port};
    uint8_t states[1] = {0};
    CHECK(QEL_WAIT_COM(ports, states, 1, 5000) == 1 && states[0] == QEL_WAIT_READABLE);
    nextReading(port, pending, result);
    CHECK(strcmp(result, "12.34") == 0);
    nextReading(port, pending, result);
    CHECK(strcmp(result, "AB-7") == 0);
    CHECK(SEND_LS4000(port, "99", 2) == 0);
    CHECK(SEND_LS4000(port, "1\r\n", 3) == 0);
    nextReading(port, pending, result);
    CHECK(strcmp(result, "991") == 0);

    /* Single bytes both ways. */
    CHECK(SEND_COM_CHAR(port, 0xE9) != 0);
    CHECK(QEL_WAIT_COM(ports, states, 1, 5000) == 1);
    int16_t c = QEL_NO_CHAR;
    for (int i = 0; i < 50 && c == QEL_NO_CHAR; ++i) {
        c = READ_COM_CHAR(port);
        if (c == QEL_NO_CHAR) QEL_WAIT_COM(ports, states, 1, 100);
    }
    CHECK(c == 0xE9);
    CHECK(READ_COM_CHAR(port) == QEL_NO_CHAR);
    QEL_CLOSE_COM(port, 0);
    CHECK(THEDEVICEISREADY(port) == 0);

    ReleaseMutex(peers);
    CloseHandle(peers);
    if (failures == 0) printf("C host serial calls on Windows: all passed\n");
    return failures == 0 ? 0 : 1;
}
