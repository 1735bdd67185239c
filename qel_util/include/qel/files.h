/* QEL_UTIL — files and folders: copying a file or a folder tree (with synchronisation), making
 * and deleting folders, the trash, splitting a path, the universal name of a network path, the
 * path relative to the current folder, disk space and memory figures. Calling rules: qel/export.h.
 *
 * Paths are Windows-1252 texts, clipped of their trailing blanks, converted to the system's UTF-8
 * for the file system; on Linux the separator is "/". No path is cut at any length, no function
 * changes the process's current folder, names compare case-sensitively as the file system does,
 * sizes are 64-bit. Copies keep the modification time and the permission bits, and write through
 * a temporary file beside the destination renamed over it once complete: a copy that fails leaves
 * the destination as it was. Symbolic links are never followed into the folders a tree walk
 * enters, and are deleted as links, never through. Every function may be called from any thread.
 *
 * Messages go through the library's message hook (qel/runtime.h); with no hook they go to stderr
 * and a Yes/No question is answered No.
 *
 * On Windows: paths are converted from Windows-1252 to UTF-16 for the system's wide functions
 * (never through the machine's ANSI code page); "\" and "/" both separate; names compare with
 * letter case ignored, as the file system does ("A.txt" in a source and "a.txt" in a destination
 * are one file); paths longer than MAX_PATH work; symbolic links and junctions are never entered
 * and are deleted as themselves; read-only files are replaced and deleted as on other systems;
 * error numbers are the system's own. The root of a drive ("C:\") and the user's profile folder
 * are refused by QEL_SUPPRIMER_REPERTOIRE. QEL_ENVOIECORBEILLE uses the recycle bin
 * (SHFileOperation) on fixed drives only and fails (QEL_TRASH_FAILED) elsewhere, since the
 * shell deletes for good what it cannot recycle. Universal names come from WNetGetUniversalName for network drives
 * ("\\server\share\..."); memory figures from GlobalMemoryStatusEx.
 */
#ifndef QEL_FILES_H
#define QEL_FILES_H

#include "qel/export.h"

QEL_EXTERN_C_BEGIN

/* Copies a file over the destination: 1 copied, 0 failed (the destination is then unchanged). */
QEL_API uint8_t QEL_COPIE(const char *source, int32_t sourceLen, const char *destination,
                          int32_t destinationLen);

/* Copies the folder tree `source` into `destination` (both zero-terminated, read only):
 *  mode 0 (and any omitted mode): every file copied again; missing destination folders made.
 *    A missing source folder shows "R\xE9pertoire source invalide :" followed by the path, caption
 *    "Erreur", and copies nothing.
 *  mode 1: files new in the source, or whose size or modification time differ, are copied (the
 *    source wins, older or newer); destination files the source lacks stay. Times compare as
 *    finely as both file systems keep them: to the nanosecond on Linux's own file systems, to
 *    100 ns on NTFS and network shares, to the second on FUSE mounts (sshfs), and within 2 s
 *    where a side is FAT (exFAT: 10 ms), where a copy's time is its source's to that precision.
 *    Each tree is taken at its root's file system. A copy keeps its source's time, so a second
 *    run copies nothing.
 *  mode 2: as 1, and destination files the source lacks are deleted, except below a source
 *    folder that could not be listed: a missing or unreadable source deletes nothing under it.
 *  Modes 1 and 2 neither make nor remove empty folders. Any other mode does nothing. Errors on
 *  single files are skipped. */
QEL_API void QEL_COPIE_REPERTOIRE(char *source, int32_t sourceCapacity, char *destination,
                                  int32_t destinationCapacity, uint32_t mode);

/* Makes every missing level of an absolute path: 1 when the whole path is a folder at the end,
 * 0 otherwise (a relative path makes nothing and gives 0). */
QEL_API uint8_t QEL_CREATEDIRECTORYTREE(const char *path, int32_t len);

/* Deletes a folder and everything in it, permanently. QEL_DELETE_DONE, otherwise a Windows error
 * number, those below on Linux (on Windows, the system's own).
 * Wildcards are not expanded: a last part "*" names a file or folder called "*". */
#define QEL_DELETE_DONE 0            /* done */
#define QEL_DELETE_NOT_FOUND 2       /* no such path */
#define QEL_DELETE_ACCESS_DENIED 5   /* access denied; also the root folder or the user's home
                                        folder (refused) */
#define QEL_DELETE_FAILED 31         /* other failures */
#define QEL_DELETE_BUSY 32           /* busy */
#define QEL_DELETE_INVALID_NAME 123  /* a path holding a zero byte (refused: qel/export.h) */
#define QEL_DELETE_NOT_EMPTY 145     /* not empty (something could not be deleted) */
#define QEL_DELETE_EMPTY_PATH 161    /* an empty path */
QEL_API int32_t QEL_SUPPRIMER_REPERTOIRE(const char *path, int32_t len);

/* Moves a file or folder to the user's trash (the freedesktop trash, through GIO: the file and
 * its .trashinfo, restorable from any file manager). confirm 1: asks first, through the hook
 * (Yes/No). Returns one of the codes below. The owner window is not used on Linux. */
#define QEL_TRASH_DONE 0      /* done */
#define QEL_TRASH_FAILED 1    /* failed (no such path, no GIO, or a volume without a trash: never a
                                 permanent delete instead) */
#define QEL_TRASH_DECLINED 2  /* the user said No */
QEL_API int32_t QEL_ENVOIECORBEILLE(const char *path, int32_t len, uint8_t confirm, int32_t ownerWindow);

/* Splits the clipped path at its last "/": `folder` receives the part up to and including it,
 * `file` the rest (both zero-terminated, cut to their capacity). A path without "/" leaves both
 * unchanged. */
QEL_API void QEL_EXTRACT_DIRECTORY_FILE(const char *path, int32_t len, char *folder,
                                        int32_t folderCapacity, char *file, int32_t fileCapacity);

/* The universal name of a path on a network mount: "//server/share/..." for cifs and smb3,
 * "server:/export/..." for nfs, "user@host:path/..." for sshfs. A path on a local file system is
 * copied unchanged; a name that Windows-1252 cannot hold leaves `universal` unchanged. `local` and
 * `universal` may be the same buffer. */
QEL_API void QEL_GET_PATH_UNIVERSAL_CONVENTION_NAME(char *local, int32_t localCapacity, char *universal,
                                                    int32_t universalCapacity);

/* The clipped path relative to the current folder when it lies below it (links resolved on both
 * sides; letter case kept, as the file system compares it), else the clipped path itself. Text
 * result. */
QEL_API int32_t QEL_TRONQUE_REPERTOIRE(const char *path, int32_t len, char *result, int32_t capacity);

/* Megabytes of the volume that holds `folder`: "FREEBYTESAVAILABLE" (free to this user),
 * "TOTALNUMBEROFBYTES", "TOTALNUMBEROFFREEBYTES" (quantity upper-cased and clipped). 0 for an
 * unknown quantity; on failure the message "GetDiskFreeSpaceEx Failed " and the system error
 * number, and 0. Saturates at 2147483647. */
QEL_API int32_t QEL_GETDISKFREESPACE(const char *folder, int32_t folderLen, const char *quantity,
                                     int32_t quantityLen);

/* Memory figures: "MEMORYLOAD" in percent, the others in megabytes: "TOTALPHYS", "AVAILPHYS",
 * "TOTALPAGEFILE", "AVAILPAGEFILE", "TOTALVIRTUAL", "AVAILVIRTUAL". On Linux, from /proc/meminfo:
 * load = 100 - MemAvailable * 100 / MemTotal; physical = MemTotal and MemAvailable; page file =
 * physical plus swap (MemTotal + SwapTotal, MemAvailable + SwapFree); virtual = the process's
 * address space (RLIMIT_AS, else 128 TiB) and that less its VmSize. 0 for an unknown quantity; on
 * failure the message "GlobalMemoryStatusEx Failed " and the error number, and 0. */
QEL_API int32_t QEL_GLOBALMEMORY(const char *quantity, int32_t len);

/* Lets help files open from network folders on Windows: sets the machine's HTML Help setting
 * HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\HTMLHelp\1.x\ItssRestrictions, MaxAllowedZone = 1
 * (needs the right to write there; without it nothing changes). Linux has no such restriction:
 * does nothing. */
QEL_API void QEL_FIX_CHM_NETWORKFILE(void);

QEL_EXTERN_C_END

#endif
