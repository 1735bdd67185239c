/* A C host installs its message hook and sees the library's messages in it, with caption, icon and
 * buttons; once the hook is removed they go to stderr again. COM1 is a pseudo-terminal mapped in a
 * port folder of our own. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "qel/runtime.h"
#include "qel/serial.h"

#include "tests/qel_util/c_check.h"

struct Seen {
    int calls;
    char text[256];
    char caption[64];
    int32_t icon;
    int32_t buttons;
};

static int32_t recordingHook(void *context, const char *text, const char *caption, int32_t icon,
                             int32_t buttons) {
    struct Seen *seen = context;
    ++seen->calls;
    snprintf(seen->text, sizeof seen->text, "%s", text);
    snprintf(seen->caption, sizeof seen->caption, "%s", caption);
    seen->icon = icon;
    seen->buttons = buttons;
    return QEL_ANSWER_OK;
}

/* Opening COM1 with a debug file in a folder that does not exist: opened, with a warning. */
static void openWithUnwritableDebugFile(void) {
    static const char debugFile[] = "/nonexistent/trace.txt";
    CHECK(QEL_INIT_COM(0, 0, 9600, 8, "None", 4, "1", 1, 0, 2, NULL, 0, debugFile,
                       (int32_t)strlen(debugFile)) == QEL_COM_OPENED);
    QEL_CLOSE_COM(0, 0);
}

/* The error counters of COM3, which is not open. */
static void countersOfAClosedPort(void) { DEBUGDISPLAYCOMMERRORS(2, 0); }

/* Maps COM1 to a fresh pseudo-terminal in a temporary port folder; 0 when that cannot be done. */
static int mapCom1(char *folder) {
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return 0;
    if (mkdtemp(folder) == NULL) return 0;
    char link[256];
    snprintf(link, sizeof link, "%s/COM1", folder);
    if (symlink(ptsname(master), link) != 0) return 0;
    return setenv("QEL_PORTS_DIR", folder, 1) == 0;
}

int main(void) {
    char folder[] = "/tmp/qel-hook-XXXXXX";
    if (!mapCom1(folder)) {
        fprintf(stderr, "no pseudo-terminal for COM1\n");
        return 1;
    }

    const struct {
        void (*show)(void);
        const char *textStart;
        const char *textEnd;
        const char *caption;
        int32_t icon;
    } rows[] = {
        {openWithUnwritableDebugFile, "Cannot write the debug file /nonexistent/trace.txt: ",
         ". COM1 is opened without a trace.", "Serial port", QEL_ICON_WARNING},
        {countersOfAClosedPort, "Port not open", "Port not open", "COM3 errors", QEL_ICON_WARNING},
    };
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
        const int failuresBefore = failures;
        struct Seen seen;
        memset(&seen, 0, sizeof seen);
        QEL_SET_MESSAGE_HOOK(recordingHook, &seen);
        rows[i].show();
        QEL_SET_MESSAGE_HOOK(NULL, NULL);

        const size_t len = strlen(seen.text);
        const size_t startLen = strlen(rows[i].textStart);
        const size_t endLen = strlen(rows[i].textEnd);
        CHECK(seen.calls == 1);
        CHECK(len >= startLen && memcmp(seen.text, rows[i].textStart, startLen) == 0);
        CHECK(len >= endLen && strcmp(seen.text + len - endLen, rows[i].textEnd) == 0);
        CHECK(strcmp(seen.caption, rows[i].caption) == 0);
        CHECK(seen.icon == rows[i].icon);
        CHECK(seen.buttons == QEL_BUTTONS_OK);
        if (failures != failuresBefore) fprintf(stderr, "row %zu: hook saw %d call(s): \"%s\"\n", i, seen.calls, seen.text);
    }

    /* No hook: the message goes to stderr as "<caption>: <text>". */
    FILE *captured = tmpfile();
    CHECK(captured != NULL);
    if (captured) {
        fflush(stderr);
        const int saved = dup(STDERR_FILENO);
        dup2(fileno(captured), STDERR_FILENO);
        countersOfAClosedPort();
        fflush(stderr);
        dup2(saved, STDERR_FILENO);
        close(saved);
        char line[256] = "";
        rewind(captured);
        if (fgets(line, sizeof line, captured) == NULL) line[0] = '\0';
        CHECK(strcmp(line, "COM3 errors: Port not open\n") == 0);
        fclose(captured);
    }

    char link[256];
    snprintf(link, sizeof link, "%s/COM1", folder);
    unlink(link);
    rmdir(folder);
    if (failures == 0) printf("C host message hook: all passed\n");
    return failures == 0 ? 0 : 1;
}
