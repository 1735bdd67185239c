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
 *  - A text by value that names a file, a folder or a program (a path, a file or font name, a
 *    program, its parameters, a command line) is refused when it holds a zero byte within its
 *    length: the system reads a name only up to its first zero, so "<folder>\0/other" would name
 *    <folder>. Nothing is touched, started or shown beyond the function's failure message, and
 *    the function gives its failure result:
 *      QEL_COPIE, QEL_CREATEDIRECTORYTREE 0; QEL_SUPPRIMER_REPERTOIRE QEL_DELETE_INVALID_NAME
 *      (123, ERROR_INVALID_NAME); QEL_ENVOIECORBEILLE QEL_TRASH_FAILED;
 *      QEL_EXTRACT_DIRECTORY_FILE leaves both outputs unchanged;
 *      QEL_TRONQUE_REPERTOIRE gives the clipped text back as it came; QEL_GETDISKFREESPACE 0
 *      after its failure message (error 22 on Linux, 123 on Windows);
 *      QEL_PLAY plays nothing; QEL_ESTUNEIMAGE, QEL_ESTUNVIDEO, QEL_EXECUTE_PLAY_SOUND_SHARE 0;
 *      QEL_EXISTE_PHOTOVIDEO QEL_MEDIA_MISSING; QEL_RUN QEL_LAUNCH_FILE_NOT_FOUND; QEL_OPEN_WITH
 *      and QEL_EXECUTE_PGM_SHARE show the "file not found" message (QEL_LAUNCH_FILE_NOT_FOUND);
 *      QEL_LOADFONT, QEL_UNLOADFONT 0 after their failure message; QEL_REGISTER_COMOBJECT
 *      QEL_COMPONENT_INVALID_NAME, with no message.
 *    A zero-terminated text by reference ends at its first zero, so the rule has nothing to
 *    refuse there.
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
