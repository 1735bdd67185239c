/* QEL_UTIL — serial communication core: port opening, port-level I/O, time-outs and clock
 * arithmetic, character translation and replacement. Calling rules: see qel/export.h.
 *
 * Ports. A port number counts from 0: port n is the name COM<n+1>. The name resolves, in order, to
 *  1. an entry named exactly "COM<n+1>" in the port-map folder: $QEL_PORTS_DIR when that variable is
 *     set, otherwise $XDG_CONFIG_HOME/qel/ports (default ~/.config/qel/ports). The entry is a
 *     symbolic link to the device, or a file whose first line is the device path;
 *  2. when QEL_PORTS_DIR is not set and there is no entry: the (n+1)-th serial port present on the
 *     machine, in this order: ttyS* that have a UART, by number; ttyUSB*, by number; ttyACM*, by
 *     number; then other serial devices by name.
 * A port is opened exclusively: a second open of the same device fails, from this process
 * (QEL_COM_ALREADY_OPEN) or from another one (QEL_COM_IN_USE). Ports stay open until QEL_CLOSE_COM.
 *
 * Threads. Every function here may be called from any thread. Calls on different ports run side
 * by side; calls on one port may come from several threads at once: those that read, write or
 * set the line take their turn on it, while QEL_WAIT_COM, THEDEVICEISREADY, QEL_INTERRUPT_COM,
 * QEL_WAKE_COM and QEL_CLOSE_COM never wait for them to finish talking to the line. A port may be
 * closed while other threads' calls on it are in progress (QEL_WAIT_COM, a reader's exchange, a
 * read or a write): the close ends their waits at once, as QEL_INTERRUPT_COM does, and each of
 * them returns what it returns when the line is lost (QEL_WAIT_COM: QEL_WAIT_LOST; a reader: what it
 * gives on a lost line, see each one; a write: failure; a read: nothing). The device itself is
 * closed once the last of those calls has returned, and QEL_CLOSE_COM returns only then, so the
 * port may be opened again at once. A call that began before the close, a reader's exchange of
 * several steps included, never goes on with the port opened again under the same number.
 *
 * Clock values. DATE: days elapsed since 28 December 1800 (4 = 1 January 1801). TIME: hundredths
 * of a second since midnight plus one (1 = 00:00:00.00, 8640000 = 23:59:59.99). Time limits and
 * durations are plain hundredths of a second.
 */
#ifndef QEL_SERIAL_H
#define QEL_SERIAL_H

#include "qel/export.h"

QEL_EXTERN_C_BEGIN

/* ---- Port opening ------------------------------------------------------------------------ */

/* Opens and configures a serial port.
 *   port        port number (0 = COM1)
 *   window      owner window handle; 0 = the default window. Pass the same value to QEL_CLOSE_COM.
 *   baud        bits per second (a standard rate from 50 to 4000000)
 *   dataBits    5 to 8
 *   parity      "None", "Odd" or "Even" (exact case, trailing blanks ignored); any other name,
 *               "Mark" and "Space" included, opens without parity
 *   stopBits    its whole-number value is used: 1 or 2
 *   flow        1 = Xon/Xoff, 2 = hardware (RTS/CTS), anything else = none
 *   language    messages in 2 = English; 1, 3, 4, 5, 6 = French (Windows-1252)
 *   message     written only on failure: "<COM initialization error:> <code>|<reason>", cut to the
 *               capacity; left untouched on success
 *   debugFile   when not blank, every open, close and byte in and out of the port is appended to
 *               this file as a timestamped line of hexadecimal bytes; a file that cannot be
 *               written leaves the port open without a trace, with a warning through the host's
 *               message hook (qel/runtime.h)
 * Returns QEL_COM_OPENED (0) when the port is open and configured, otherwise the port is closed
 * again and the code (below) is one of the open stage, or, when the open succeeded but the line
 * settings did not, QEL_COM_INVALID_PARAMETER or QEL_COM_SYSTEM_ERROR.
 * QEL_COM_ALREADY_OPEN leaves the earlier open alone: the port stays open, configured as it was,
 * for its holder.
 * A parity the device cannot keep is not a failure: a pseudo-terminal (the device simulator)
 * keeps no parity and 8 data bits whatever is asked, and still opens with any of them.
 */
#define QEL_COM_OPENED 0             /* open and configured */
#define QEL_COM_NO_UART 1            /* open stage: no UART found */
#define QEL_COM_INVALID_PARAMETER 2  /* line stage: speed, data bits, stop bits the port cannot do */
#define QEL_COM_OUT_OF_MEMORY 3      /* open stage: out of memory */
#define QEL_COM_SYSTEM_ERROR 3       /* line stage: other system error (same code as out of memory) */
#define QEL_COM_INVALID_PORT 4       /* open stage: no such port, or not a serial device */
#define QEL_COM_CANNOT_OPEN 5        /* open stage: unable to open (permission or other failure) */
#define QEL_COM_ALREADY_OPEN 6       /* open stage: already open in this application */
#define QEL_COM_IN_USE 7             /* open stage: in use by another program */

QEL_API int16_t QEL_INIT_COM(int16_t port, uint16_t window, int32_t baud, int32_t dataBits,
                             const char *parity, int32_t parityLen,
                             const char *stopBits, int32_t stopBitsLen,
                             int32_t flow, int32_t language,
                             char *message, int32_t messageCapacity,
                             const char *debugFile, int32_t debugFileLen);

/* ---- Reading ----------------------------------------------------------------------------- */

/* Next reading of a port, by model name (any letter case, trailing blanks ignored):
 *   "SYMBOL" and every model without a protocol of its own read terminator-framed lines
 *   (READ_STANDARD with a limit of 10 hundredths).
 *   terminator  decimal codes joined by "&" ("13&10"); empty: whatever arrived is the reading
 *   language    message language (see QEL_INIT_COM), for readers that report errors in text
 *   pending     the port's pending text, owned by the caller, one per port: received bytes not
 *               yet returned; updated by every call (give it a capacity of 1000). NUL bytes
 *               received are dropped. The line readers take from the port only what the
 *               pending text has room for; the rest waits in the port for the next calls, so
 *               readings that arrive faster than they are asked for are not lost. A pending text
 *               filled without a terminator (line noise) can never end in a reading: it is
 *               emptied when the call gives up, so that the lines arriving after it are read.
 * Text result: the reading, blank-padded to 1000 characters; blank when nothing complete has
 * arrived. Returns 1000. A call that finds nothing waiting and nothing but blanks pending returns
 * at once (the blanks are dropped); otherwise it waits at most about 0.1 s for the rest of a
 * started line. */
QEL_API int32_t QEL_READ_COM(int16_t port, const char *model, int32_t modelLen,
                             const char *terminator, int32_t terminatorLen, int32_t language,
                             char *pending, int32_t pendingCapacity, char *result,
                             int32_t capacity);

/* Terminator-framed reading. Takes what waits on the port into the pending text, no more than it
 * has room for (the rest stays in the port for the next call); the reading is
 * the text before the first terminator, and immediate repetitions of that reading (with their
 * terminator) are dropped from the start of what stays pending. An empty terminator (or one of
 * blanks only) returns the whole pending text. Without a complete line it waits for the rest at
 * most `limit` hundredths of a second, then returns a blank reading and leaves the part pending;
 * a part that fills the pending text without a terminator is emptied instead (it could never
 * complete, and would keep out every byte after it). Blanks alone wait for the rest of their line
 * like any part; when nothing follows them they are no reading and are emptied, so the next
 * reading does not start with them.
 *   result: fixed text of resultLength bytes, blank-padded (a longer reading is cut).
 * Returns 0. READ_LS4000 is the same reader, used for the model "SYMBOL". */
/* 1 when QEL_READ_COM, for this model (the same name match), asks the reader for each reading:
 * every call is an exchange with it (the RFID inventory models), and the reader sends nothing
 * unasked. A host that waits for bytes (QEL_WAIT_COM) must call QEL_READ_COM for such a port on a
 * timer instead. 0 for the models that send their readings on their own. */
QEL_API int16_t QEL_MODEL_ASKS_READER(const char *model, int32_t len);

QEL_API int16_t READ_STANDARD(int16_t port, const char *terminator, int32_t terminatorLen,
                              int16_t limit, char *pending, int32_t pendingCapacity,
                              char *result, int32_t resultLength);
QEL_API int16_t READ_LS4000(int16_t port, const char *terminator, int32_t terminatorLen,
                            int16_t limit, char *pending, int32_t pendingCapacity, char *result,
                            int32_t resultLength);

/* Quiet-line reading: collects what arrives into the pending text until a poll finds the line
 * quiet after `limit` hundredths of a second; then the whole pending text is the reading (a
 * zero-terminated text result) and the pending text is emptied. While bytes keep arriving it
 * stops collecting after ten times the limit (at least one second) or when the pending text is
 * full. Returns at once when nothing waits and nothing is pending. Returns 0. */
QEL_API int16_t READ_TEST(int16_t port, int16_t limit, char *pending, int32_t pendingCapacity,
                          char *result, int32_t capacity);

/* ---- Port-level I/O ---------------------------------------------------------------------- */

/* Discards input and output waiting in the port. Returns QEL_VIDE_DONE, or QEL_VIDE_NOT_OPEN. */
#define QEL_VIDE_DONE 0      /* waiting input and output discarded */
#define QEL_VIDE_NOT_OPEN 1  /* the port is not open */
QEL_API int32_t QEL_VIDE_COM(int16_t port);

/* Discards waiting input (it is not returned) and closes the port. window: as given to
 * QEL_INIT_COM (0 = the default window). A port that is not open is left as it is. Calls in
 * progress on the port in other threads end as on a lost line (see "Threads" above); this returns
 * once they have, with the device closed. */
QEL_API void QEL_CLOSE_COM(int16_t port, uint16_t window);

/* Next received byte 0-255, or QEL_NO_CHAR when nothing waits or the port is not open. Never
 * waits. */
#define QEL_NO_CHAR (-1)  /* nothing waits, or the port is not open */
QEL_API int16_t READ_COM_CHAR(int16_t port);

/* Sends the low 8 bits of code. Returns non-zero when sent, 0 on failure. */
QEL_API int16_t SEND_COM_CHAR(int16_t port, int16_t code);

/* Drains every byte waiting in the port and returns them as hexadecimal text (two upper-case
 * digits per byte, possibly empty). At most 99 digits are kept: the 50th byte keeps only its
 * first digit and later bytes are read and lost. */
QEL_API int32_t READ_COM_HEX(int16_t port, char *result, int32_t capacity);

/* Sends the text without its trailing blanks (at most 999 bytes, nothing appended); a text that
 * is empty or only blanks sends one 0x00 byte. Returns 0. */
QEL_API int16_t SEND_LS4000(int16_t port, const char *text, int32_t len);

/* Acknowledges a reading: for the models "SYMBOL" and "METROLOGIC" (any letter case) sends 0x06;
 * for any other model sends nothing. Returns 0. */
QEL_API int16_t QEL_CONFIRME_LECTEUR(int16_t port, const char *model, int32_t len);

/* Modem status of the port: the bits below. A line without modem signals (a USB adapter without
 * them, a pseudo-terminal) reports QEL_READY_CTS | QEL_READY_DSR (0x30), so "QEL_READY_CTS set"
 * means the device is ready. 0 when the port is not open. QEL_READY_LINE_LOST (and no other bit)
 * once the line is lost: the device was unplugged or the other end closed; the port stays open
 * until QEL_CLOSE_COM, and a new QEL_INIT_COM opens it again once the device is back. */
#define QEL_READY_CTS 0x10        /* clear to send: the device is ready */
#define QEL_READY_DSR 0x20        /* data set ready */
#define QEL_READY_RING 0x40       /* ring indicator */
#define QEL_READY_CARRIER 0x80    /* carrier detect */
#define QEL_READY_LINE_LOST 0x100 /* the line is lost (alone, no other bit) */
QEL_API int32_t THEDEVICEISREADY(int16_t port);

/* ---- Waiting on ports: for a host that reads on a thread of its own ---------------------- */

/* Waits until one of the `count` ports can be read or loses its line, QEL_WAKE_COM is called, or
 * timeoutMs milliseconds pass (negative: no bound; with count 0 only a wake or the time ends it).
 * states: NULL, or count bytes that receive, per port, one of the states below; a port listed
 * twice is reported at its first place. A port that is not open, or whose line is known lost, ends
 * the wait at once.
 * Returns how many ports are QEL_WAIT_READABLE or QEL_WAIT_LOST; QEL_WAIT_TIMED_OUT (0) after the
 * time-out; QEL_WAIT_WOKEN when woken by QEL_WAKE_COM. */
#define QEL_WAIT_NOTHING 0   /* state: nothing yet */
#define QEL_WAIT_READABLE 1  /* state: bytes wait */
#define QEL_WAIT_LOST 2      /* state: line lost, port not open or closed during the wait, or given
                                up by QEL_INTERRUPT_COM */
#define QEL_WAIT_TIMED_OUT 0 /* result: the time passed with no port ready */
#define QEL_WAIT_WOKEN (-1)  /* result: woken by QEL_WAKE_COM */
QEL_API int32_t QEL_WAIT_COM(const int16_t *ports, uint8_t *states, int32_t count,
                             int32_t timeoutMs);

/* Ends the QEL_WAIT_COM in progress at once (it returns QEL_WAIT_WOKEN) or, when none is, the next one to
 * begin. Any thread may call it; it is meant for one waiting thread at a time. */
QEL_API void QEL_WAKE_COM(void);

/* Gives an open port up, from any thread, without waiting for the calls in progress on it: a wait
 * of a reader or of QEL_WAIT_COM on the port ends at once as if its line were lost, and so do its
 * later waits; THEDEVICEISREADY reports QEL_READY_LINE_LOST until QEL_CLOSE_COM. For a host that stops a reading
 * thread busy in a slow exchange with the port before it does something else with the port; a
 * QEL_CLOSE_COM does the same by itself. Nothing for a port that is not open. */
QEL_API void QEL_INTERRUPT_COM(int16_t port);

/* Shows the port's error counters (bytes in and out, overruns, framing and parity errors, breaks,
 * failed reads and writes) through the message hook of the host (qel/runtime.h). options: bit
 * 0x0001 resets the counters after showing them. A port that is not open shows "Port not open". */
QEL_API void DEBUGDISPLAYCOMMERRORS(int16_t port, uint16_t options);

/* ---- Time-outs and clock arithmetic ------------------------------------------------------ */

/* 1 when the moment (startDay, startTime) + limit hundredths is strictly before now, else 0. */
QEL_API int16_t VERIFIE_DELAIS(int32_t startDay, int32_t startTime, int32_t limit);

/* As VERIFIE_DELAIS with a REAL limit, but the exact deadline hundredth already counts as
 * passed (1). */
QEL_API uint8_t DELAIS_EXPIRE(int32_t startDay, int32_t startTime, double limit);

/* First hundredth of t's minute; below 6000 gives 2, above 8634001 gives 8634001. A t that is a
 * multiple of 6000 gives the first hundredth of the next minute. */
QEL_API int32_t QEL_DEBUT_HEURE(int32_t t);

/* Last hundredth of t's minute; up to 6000 gives 6000, above 8634000 gives 8640000. */
QEL_API int32_t QEL_FIN_HEURE(int32_t t);

/* Hundredths from (d1, t1) to (d2, t2); negative when the second moment is earlier. Spans beyond
 * the 32-bit range (about 248 days) give INT32_MAX or INT32_MIN. */
QEL_API int32_t QEL_TOTALHEURE(int32_t d1, int32_t t1, int32_t d2, int32_t t2);

/* Hundredths in hours + minutes + seconds + hundredths, no one added. A text that is not blank is
 * read as "hh?mm?ss?cc" (characters 1-2, 4-5, 7-8, 10-11; a part that is not a number counts 0)
 * and the numbers are ignored; otherwise the numbers are used. */
QEL_API int32_t QEL_HEURE_CONVERTION(const char *text, int32_t len, int16_t hours,
                                     int16_t minutes, int16_t seconds, int16_t hundredths);

/* A duration as hours and minutes, "15:06" for 5436000, blank-padded to 7 characters (a longer
 * text is cut at 7). A negative duration is written with a leading minus: -366000 gives "-1:01". */
QEL_API int32_t QEL_CONVERTEMPS(int32_t duration, char *result, int32_t capacity);

/* "h:mm" read as hours x 360001 + minutes x 6001 (the numbers other programs of the maker store:
 * "1:00" gives 360001, "2:30" gives 900032). Without a colon the whole text gives the hours and
 * its first two characters the minutes. Results beyond 32 bits saturate. */
QEL_API int32_t CONVERTTIME(const char *text, int32_t len);

/* A time of day truncated to its whole second (values ending in 01); 2 or less, and any result
 * below 100, give 2. */
QEL_API int32_t QEL_VERIFIE_TIME(int32_t value);

/* A quoted literal: kind 1, a day number, gives 'MM/DD/YYYY'; kind 2, a time of day, gives
 * 'HH:MM:SS'; a value of 0 or less gives '' (two quotes); any other kind gives an empty text. */
QEL_API int32_t QEL_ENVOIE_DATETIME(int32_t value, int32_t kind, char *result, int32_t capacity);

/* ---- Character translation and replacement ----------------------------------------------- */

/* Decimal character codes joined by "&" ("13&10") to the characters they name (low 8 bits of each
 * code; 0, empty and non-numeric pieces add nothing), at most 19, blank-padded to 20. */
QEL_API int32_t QEL_TRANSLATE_CHR(const char *codes, int32_t len, char *result, int32_t capacity);

/* Every occurrence of target replaced, left to right, the inserted text not searched again;
 * trailing blanks of the text and of the result removed. An empty target changes nothing. */
QEL_API int32_t QEL_REMPLACE(const char *text, int32_t textLen, const char *target,
                             int32_t targetLen, const char *replacement, int32_t replacementLen,
                             char *result, int32_t capacity);

/* QEL_REMPLACE applied to a zero-terminated text in place, cut to its capacity. */
QEL_API void QEL_REMPLACEPLUS(const char *target, int32_t targetLen, const char *replacement,
                              int32_t replacementLen, char *text, int32_t capacity);

/* Replaces only the run of back-to-back occurrences of target at the very start of the text
 * (text cut to 9999 bytes); a text that does not start with target is returned unchanged. Used
 * with an empty replacement to drop repeated readings. */
QEL_API int32_t QEL_REMPLACE_CONSECUTIF(const char *text, int32_t textLen, const char *target,
                                        int32_t targetLen, const char *replacement,
                                        int32_t replacementLen, char *result, int32_t capacity);

QEL_EXTERN_C_END

#endif
