/* The C host tests' check: reports a failed condition with its place and counts it; the test's
 * main returns the count's verdict. */
#ifndef QEL_TESTS_C_CHECK_H
#define QEL_TESTS_C_CHECK_H

#include <stdio.h>

static int failures = 0;

#define CHECK(cond)                                                                \
    do {                                                                           \
        if (!(cond)) {                                                             \
            fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #cond);     \
            ++failures;                                                            \
        }                                                                          \
    } while (0)

#endif
