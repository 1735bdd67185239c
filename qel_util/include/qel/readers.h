/* QEL_UTIL — reader protocols. Calling rules: see qel/export.h. */
#ifndef QEL_READERS_H
#define QEL_READERS_H

#include "qel/export.h"

QEL_EXTERN_C_BEGIN

/* ---- Hexadecimal conversions ------------------------------------------------------------- */

/* Two hexadecimal digits to a number: a one-character text gets a "0" in front; the first two
 * characters are the high and low digit, the rest is ignored. A digit outside "0123456789ABCDEF"
 * (a lower-case letter, a blank) is worth -1, an empty text counts as two blanks: "1F" gives 31,
 * "F" 15, "ff" -17, "" -17. */
QEL_API int32_t CONVERT_HEX_TO_DEC(const char *text, int32_t len);

/* A byte value as two upper-case hexadecimal digits, high digit first ("0A" for 10). Values
 * outside 0-255 are taken modulo 256. Text result of 2 characters. */
QEL_API int32_t CONVERT_DEC_TO_HEX(int32_t value, char *result, int32_t capacity);

/* value - 1, never below 0. */
QEL_API int32_t DEC(int32_t value);

QEL_EXTERN_C_END

#endif
