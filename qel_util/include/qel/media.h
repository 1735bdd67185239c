/* QEL_UTIL — lifecycle, media and program launching. Calling rules: see qel/export.h.
 *
 * The library binds the Moxbin companion library at load time (libmoxbin.so.0, see moxbin.h);
 * GStreamer and GIO are loaded the first time a function needs them, so a host that uses none of
 * these functions needs neither installed.
 *
 * Messages go through the host's message hook (QEL_SET_MESSAGE_HOOK, qel/runtime.h), in French
 * for language 1 and in English for any other language. Paths are Windows-1252 texts, converted
 * to UTF-8 for the file system, clipped of trailing blanks and never cut at 255 characters.
 */
#ifndef QEL_MEDIA_H
#define QEL_MEDIA_H

#include "qel/export.h"

QEL_EXTERN_C_BEGIN

/* ---- Lifecycle -------------------------------------------------------------------------------- *
 * Optional: every function of the library works whether or not these were called. */

/* The first call hands the host's error manager and settings-file manager (opaque, never
 * dereferenced by the library) to Moxbin's MoxbinInit; every later call, also one after
 * QEL_UTIL_KILL, does nothing. */
QEL_API void QEL_UTIL_INIT(void *errorManager, void *iniManager);

/* The first call calls Moxbin's MoxbinKill, with or without a QEL_UTIL_INIT before it; every later
 * call does nothing. */
QEL_API void QEL_UTIL_KILL(void);

/* Has Moxbin start playing the media file (Qel_Play) and returns at once; flags are handed
 * through (0 when omitted). Reports nothing: a missing file or a missing GStreamer plays nothing.
 * A path holding a byte that Windows-1252 leaves undefined is not played. */
QEL_API void QEL_PLAY(const char *path, int32_t len, int32_t flags);

/* ---- Pictures, videos and sounds ------------------------------------------------------------ *
 * Extension lists (a name matches when, lower-cased and clipped, it is longer than four
 * characters and ends with one whole entry):
 *   pictures ".bmp .dib .emf .gif .ico .jpg .jpe .pcx .png .tif .wmf" and ".jpeg .jfif .tiff";
 *   videos and sounds ".aif .amf .asf .avi .cda .far .itz .ivf .kar .m1v .m2v .mdz .mp2 .mpa .mpe
 *   .mpg .wma .wmp .wms .wmv .wmx" and ".aiff .mpeg .mpv2". */

/* 1 when the name is a picture name, else 0 ("PHOTO.JPEG" 1, ".jpg" 0, "clip.mp3" 0). */
QEL_API uint8_t QEL_ESTUNEIMAGE(const char *name, int32_t len);

/* 1 when the name is a video or sound name, else 0 ("film.mpv2" 1). */
QEL_API uint8_t QEL_ESTUNVIDEO(const char *name, int32_t len);

/* Whether a picture or video file is there (kind 1 picture, any other value video). */
#define QEL_MEDIA_FOUND 1    /* the file exists and is of the kind */
#define QEL_MEDIA_MISSING 2  /* no such file (the name as given: file names are case-sensitive
                                here; a folder is not a file), or it is not of the kind */
#define QEL_MEDIA_BLANK 3    /* a blank name */
QEL_API uint8_t QEL_EXISTE_PHOTOVIDEO(const char *name, int32_t len, int16_t kind);

/* The placeholder picture for a missing (reason QEL_MEDIA_MISSING) or absent (QEL_MEDIA_BLANK)
 * picture:
 * "~C:\qel\images\bmp\Invalid_" or "~C:\qel\images\bmp\Pasphot_", the number in decimal and
 * ".bmp"; blank for any other reason. The "~" marks a picture linked into the host program, not a
 * file. Text result of 255 characters, blank-padded. */
QEL_API int32_t QEL_PHOTO_NON_DISPONIBLE(int32_t number, int32_t reason, char *result,
                                         int32_t capacity);

/* Plays a cue or a sound file and returns at once: 1 when playing started, 0 when there is
 * nothing to play. A cue (the clipped text in upper case) is "S01" to "S15" (sounds 7001 to
 * 7015), "PICTURE" (7016), "WAV:WARN" (3001), "WAV:ERROR" (3002), "WAV:BUZZER" (3003),
 * "WAV:IMRCV" (3004) or "WAV:WARNHIST" (3005). ELF programs carry no sound resources, so a cue
 * plays the file "<number>.wav" from the first of these folders that has it: $QEL_SOUNDS_DIR,
 * the running program's folder + "/sounds", $XDG_DATA_HOME/qel/sounds (by default
 * ~/.local/share/qel/sounds); the WAV: cues then fall back to the freedesktop sound theme's
 * dialog-warning, dialog-error, bell, message-new-instant and dialog-warning events. A cue plays
 * on a thread of its own (cues may overlap); when it has no file, that thread shows "No such file
 * or directory: <number>.wav \"FindResource\"", caption "Erreur", information icon. Any other
 * text is a sound file, played when it exists (its name as given). The module handle is not used
 * (it named the resource module on Windows). The Windows build does not use it either: a 64-bit
 * module handle does not fit the 32-bit argument, which stays 32 bits for the ABI's sake, so cues
 * play the same "<number>.wav" files from the same folders there (WAV files through PlaySound,
 * other sound files through the media control interface, neither needing GStreamer).
 * Without GStreamer nothing plays: 0, and the reason is shown (caption "Erreur").
 * Output: GStreamer's automatic audio sink, or the element named by QEL_AUDIO_SINK. */
QEL_API int32_t QEL_EXECUTE_PLAY_SOUND_SHARE(int32_t module, const char *text, int32_t len);

/* ---- Video window ----------------------------------------------------------------------------- *
 * On Windows the window handle is an HWND (window handles fit 32 bits on 64-bit Windows too: the
 * 32-bit value is sign-extended, as the system does) and
 * the video plays through the media control interface (open, window, play, close).
 * A video drawn into a window of the caller, through GStreamer (ximagesink of gstreamer1.0-x, or
 * the element named by QEL_VIDEO_WINDOW_SINK). Window handles are X11 window ids: on Wayland,
 * where no program can draw into another's window, CREATEVIDEOWINDOW gives 0 unless the window is
 * an XWayland one.
 * Results of PLAYMOVIE and DESTROYVIDEOWINDOW: */
#define QEL_VIDEO_DONE 0         /* success */
#define QEL_VIDEO_NO_DEVICE 257  /* no such device (never created, or destroyed already) */
#define QEL_VIDEO_REFUSED 277    /* the device refused the command */

/* Opens the zero-terminated file (clipped) paused on its first frame inside the parent window
 * and returns its device number (1, 2, ...); 0 for a parent of 0 or a file that cannot be opened
 * as a video. Without GStreamer: 0, and the reason is shown (caption "Erreur"). */
QEL_API int32_t CREATEVIDEOWINDOW(int32_t parentWindow, char *file, int32_t capacity);

/* Plays the device's video and returns at once; from and to are positions in milliseconds, each
 * used when it is not 0 (from: where to start, to: where to stop). */
QEL_API int32_t PLAYMOVIE(int32_t device, uint32_t from, uint32_t to);

/* Stops the video and frees the device; returns once it has stopped. */
QEL_API int32_t DESTROYVIDEOWINDOW(int32_t device);

/* ---- Launching ------------------------------------------------------------------------------ *
 * Programs are started with an argument vector, never through a shell: a command line is split
 * into arguments the way a POSIX shell splits words and nothing more (blanks separate, '...' is
 * literal, "..." groups with \\ \" \$ \` escaped inside, a backslash outside quotes escapes the
 * next character; no expansion, ";" "|" "$(...)" are plain characters; an unterminated quote
 * ends with the line). Every child is reaped: one not waited for is waited for by a thread of the
 * library. Files are opened with the default application of their content type, found through
 * GIO in the XDG folders (mimeapps.list, .desktop files); that application's Exec line is split
 * the same way and started directly.
 *
 * Error numbers (the Windows shell's): */
#define QEL_LAUNCH_FILE_NOT_FOUND 2   /* file not found */
#define QEL_LAUNCH_PATH_NOT_FOUND 3   /* path not found */
#define QEL_LAUNCH_ACCESS_DENIED 5    /* access denied */
#define QEL_LAUNCH_OUT_OF_MEMORY 8    /* out of memory */
#define QEL_LAUNCH_NO_ASSOCIATION 31  /* no association for the file type */
/* Their messages (caption "ERREUR" / "ERROR", no icon, OK):
 *   2  "Le fichier sp\xE9cifi\xE9 n'a pas \xE9t\xE9 trouv\xE9." / "The specified file was not found."
 *   8  "Le syst\xE8me manque de m\xE9moire." / "The system is out of memory."
 *   31 "Il n'y a pas d'association pour le type de fichier sp\xE9cifi\xE9." /
 *      "There is no association for the specified file type."
 *   3  "Le chemin d'acc\xE8s sp\xE9cifi\xE9 est introuvable." / "The specified path was not found."
 *   5  "Acc\xE8s refus\xE9." / "Access is denied."
 * and, when GIO is not installed, "Files cannot be opened with their programs: GIO (libgio-2.0)
 * is not installed." (French: "Les fichiers ne peuvent pas \xEAtre ouverts avec leur programme :
 * GIO (libgio-2.0) n'est pas install\xE9."). */

/* On Windows: programs start through CreateProcess, never through the command interpreter (batch
 * files are refused with QEL_LAUNCH_ACCESS_DENIED: the interpreter's parsing cannot be made safe); command lines and
 * parameters are split by the Windows rules (a backslash is literal except before a double quote)
 * and each argument is quoted back so that the program receives it whole; a document's program is
 * the "open" command of its type in the registry (or the program FindExecutable names). */

/* Opens the clipped file with its default application. Mode 1 waits until that program ends;
 * any other mode returns once it is started. A missing file (QEL_LAUNCH_FILE_NOT_FOUND), a type
 * without an application (QEL_LAUNCH_NO_ASSOCIATION), out of memory (QEL_LAUNCH_OUT_OF_MEMORY) and
 * a missing GIO are shown as messages; other failures show nothing.
 * (Note: an application that hands the file to an instance already running, or is started over
 * D-Bus, ends at once, so mode 1 cannot wait for the user to close the file there.) */
QEL_API void QEL_OPEN_WITH(const char *file, int32_t len, int32_t language, uint8_t mode);

/* Mode 1: QEL_OPEN_WITH(commandLine, language, 1). Any other mode: runs the command line (program
 * and arguments, split as above) and waits for its end; when it cannot start, the message is the
 * error's text, a line break ("\n") and the command line, caption "ERREUR" / "ERROR" (an error
 * without a text above reads "Error <number>"). Text result, always empty (returns 0). */
QEL_API int32_t QEL_EXECUTE_PGM_SHARE(const char *commandLine, int32_t len, uint8_t mode,
                                      int32_t language, char *result, int32_t capacity);

/* Starts the program (clipped; trailing blanks are padding) with the parameters split into
 * arguments. An executable (named with a "/" or found in PATH) is started itself; an existing
 * file that is not executable is opened with its default application (the parameters are not
 * used). Neither text is cut at 255 characters. Returns QEL_RUN_BLANK_PROGRAM for a blank
 * program; a QEL_LAUNCH_* error when nothing could be started (QEL_LAUNCH_PATH_NOT_FOUND when the
 * program is named in a folder that does not exist, QEL_LAUNCH_FILE_NOT_FOUND when that folder
 * exists but the program is not in it, or no program of that name is found); with wait 1, the
 * program's exit code once it has ended (128 + n when signal n ended it); otherwise
 * QEL_RUN_STARTED. Shows no message. ownerWindow is not used: this system has no window to give
 * back the focus to. */
#define QEL_RUN_STARTED 0          /* started, not waited for */
#define QEL_RUN_BLANK_PROGRAM 100  /* a blank program: nothing started */
QEL_API int32_t QEL_RUN(const char *program, int32_t programLen, const char *parameters,
                        int32_t parametersLen, uint8_t wait, int32_t ownerWindow);

QEL_EXTERN_C_END

#endif
