/* qel-read-port: a small host program of QEL_UTIL, in plain C. It opens a port with QEL_INIT_COM,
 * prints every line that arrives (lines end with CR, LF or both) and closes the port on Ctrl+C.
 *
 *   qel-read-port COM1 [baud] [seconds]
 *
 * It polls the port every 10 ms, as Tapwire's reading timer does. */
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "qel/serial.h"

static volatile sig_atomic_t stop_requested = 0;

static void on_signal(int sig) {
    (void)sig;
    stop_requested = 1;
}

static int port_number(const char *name) {
    if ((name[0] == 'C' || name[0] == 'c') && (name[1] == 'O' || name[1] == 'o') &&
        (name[2] == 'M' || name[2] == 'm')) {
        char *end = NULL;
        long n = strtol(name + 3, &end, 10);
        if (end != name + 3 && *end == '\0' && n >= 1 && n <= 32767) return (int)(n - 1);
    }
    return -1;
}

int main(int argc, char **argv) {
    if (argc < 2 || port_number(argv[1]) < 0) {
        fprintf(stderr, "usage: qel-read-port COM<n> [baud] [seconds]\n");
        return 2;
    }
    const int16_t port = (int16_t)port_number(argv[1]);
    const int32_t baud = argc > 2 ? (int32_t)atol(argv[2]) : 9600;
    const long seconds = argc > 3 ? atol(argv[3]) : 0;

    char message[500] = "";
    int16_t code = QEL_INIT_COM(port, 0, baud, 8, "None", 4, "1", 1, 0, 2, message,
                                (int32_t)sizeof message, NULL, 0);
    if (code != QEL_COM_OPENED) {
        char shown[600];
        QEL_REMPLACE(message, (int32_t)strlen(message), "|", 1, "\n", 1, shown, (int32_t)sizeof shown);
        fprintf(stderr, "%s\n", shown);
        return 1;
    }
    printf("%s open at %d baud; waiting for readings (Ctrl+C ends)\n", argv[1], (int)baud);
    fflush(stdout);

    signal(SIGINT, on_signal);
    signal(SIGTERM, on_signal);
    char line[1000];
    size_t used = 0;
    const time_t end = seconds > 0 ? time(NULL) + seconds : 0;
    const struct timespec tick = {0, 10 * 1000 * 1000};
    while (!stop_requested && (end == 0 || time(NULL) < end)) {
        int16_t c;
        while ((c = READ_COM_CHAR(port)) != QEL_NO_CHAR) {
            if (c == '\r' || c == '\n') {
                if (used > 0) {
                    printf("reading: %.*s\n", (int)used, line);
                    fflush(stdout);
                }
                used = 0;
            } else if (used < sizeof line) {
                line[used++] = (char)c;
            }
        }
        nanosleep(&tick, NULL);
    }
    QEL_CLOSE_COM(port, 0);
    printf("%s closed\n", argv[1]);
    return 0;
}
