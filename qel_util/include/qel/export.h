/* Export macro and calling rules shared by the QEL_UTIL headers.
 *
 * Calling rules that hold for every export:
 *  - SHORT is int16_t, USHORT uint16_t, LONG int32_t, ULONG uint32_t, BYTE uint8_t, REAL double;
 *    DATE and TIME are int32_t. An omitted optional number is passed as 0.
 *  - A text by value is (const char *text, int32_t len): len bytes, trailing blanks included;
 *    (NULL, 0) is an empty or omitted text. No terminator is needed or read.
 *  - A zero-terminated text by reference is (char *buf, int32_t capacity): read up to its zero
 *    (never past capacity - 1), written back zero-terminated, cut to capacity - 1 bytes.
 *  - A text result comes back through the two trailing arguments (char *result, int32_t capacity):
 *    cut to capacity - 1 bytes plus a zero; the function returns the result's full length, so a
 *    return value of capacity or more means the result was cut.
 *  - NULL with capacity 0 is legal everywhere; nothing is written past a capacity, nothing is read
 *    past a length; nothing throws.
 *  - Texts are bytes; French texts are Windows-1252.
 */
#ifndef QEL_EXPORT_H
#define QEL_EXPORT_H

#include <stdint.h>

#if defined(_WIN32)
#  if defined(QEL_UTIL_BUILDING)
#    define QEL_API __declspec(dllexport)
#  elif defined(QEL_UTIL_STATIC)
     /* the library's objects linked into the program itself (its own tests) */
#    define QEL_API
#  else
#    define QEL_API __declspec(dllimport)
#  endif
#else
#  define QEL_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
#  define QEL_EXTERN_C_BEGIN extern "C" {
#  define QEL_EXTERN_C_END }
#else
#  define QEL_EXTERN_C_BEGIN
#  define QEL_EXTERN_C_END
#endif

#endif
