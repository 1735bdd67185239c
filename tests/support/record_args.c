/* A program for launch tests: appends its arguments to the file named by QEL_RECORD_FILE, one run
 * per line, each argument as "<length>:<bytes>" followed by a blank. With a first argument
 * "--exit=N" it exits with N. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char **argv) {
    const char *file = getenv("QEL_RECORD_FILE");
    if (file != NULL) {
        FILE *f = fopen(file, "ab");
        if (f == NULL) return 120;
        /* %lu rather than %zu: the Windows C runtime's printf has no "z". */
        for (int i = 1; i < argc; ++i) fprintf(f, "%lu:%s ", (unsigned long)strlen(argv[i]), argv[i]);
        fputc('\n', f);
        if (fclose(f) != 0) return 121;
    }
    if (argc > 1 && strncmp(argv[1], "--exit=", 7) == 0) return atoi(argv[1] + 7);
    return 0;
}
