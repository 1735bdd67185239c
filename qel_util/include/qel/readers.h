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

/* ---- UHF RFID readers: DL920 --------------------------------------------------------------- */

/* Frames, both directions: a length byte (the number of bytes after it, CRC included), the
 * payload, then the CRC-16/MCRF4XX of the length byte and the payload, low byte first. Replies are
 * taken as complete on their length byte alone; their CRC is not checked. A reply is at most 99
 * bytes long (it is gathered as 199 hexadecimal digits), whether it arrives in one piece or in
 * several: a longer one never completes, and the rest of it (whatever arrives until the limit) is
 * read and thrown away, so that the next exchange gets its own reply. Tag numbers and raw
 * replies are upper-case hexadecimal text, two digits per byte; several tags are joined by "|".
 * Time limits are hundredths of a second, counted from the start of the call; the call
 * blocks the calling thread until the reply is complete or the limit has passed. Calls for one
 * port must not overlap. Reply bytes that arrive after a read gave up stay in the port and are
 * the first bytes the next read sees. */

/* Statuses of the DL920 calls (and of SEND_RFID_DL920 for the RRU9816 readers). */
#define QEL_DL920_OK 0               /* sent; read or talk: reply handled (tags listed, or none) */
#define QEL_DL920_EMPTY_PAYLOAD 1    /* send or talk: payload empty, nothing sent */
#define QEL_DL920_REFUSED 2          /* send or talk: a frame byte was refused by the port (the
                                        bytes before it were sent) */
#define QEL_DL920_TOO_LONG 3         /* send or talk: payload longer than 252 bytes, nothing sent */
#define QEL_DL920_READ_NO_REPLY 1    /* read: no complete reply within the limit (or line lost) */
#define QEL_DL920_READ_ERROR 2       /* read: the reply carries an error status */
#define QEL_DL920_TALK_READ_FAILED 10 /* talk: 10 + the read's status (11, 12) */
#define QEL_DL920_TALK_NO_REPLY 11   /* talk: no complete reply within the limit (or line lost) */
#define QEL_DL920_TALK_ERROR 12      /* talk: the reply carries an error status (neither 0x01 nor
                                        0xFB) */

/* Sends one command frame and reads its reply.
 *   port     port number opened with QEL_INIT_COM
 *   payload  the frame's payload bytes (reader address, command, parameters); leading and trailing
 *            blanks (0x20) are removed first
 *   limit    time limit for the reply, in hundredths of a second
 *   result   fixed text of resultLength bytes, blank-padded; always rewritten: the EPCs joined by
 *            "|" (QEL_DL920_OK), the whole reply in hexadecimal (QEL_DL920_TALK_ERROR), blank
 *            otherwise. A longer text is cut at resultLength.
 * Returns QEL_DL920_OK reply handled (tags listed, or none: the reader reported no tag, or listed
 * 0 tags); QEL_DL920_EMPTY_PAYLOAD, QEL_DL920_REFUSED, QEL_DL920_TOO_LONG as SEND_RFID_DL920;
 * QEL_DL920_TALK_NO_REPLY, QEL_DL920_TALK_ERROR. */
QEL_API int16_t TALK_RFID_DL920(int16_t port, const char *payload, int32_t payloadLen,
                                int16_t limit, char *result, int32_t resultLength);

/* Sends the frame for payload (blanks trimmed at both ends as for TALK_RFID_DL920) one byte at a
 * time. Returns QEL_DL920_OK sent; QEL_DL920_EMPTY_PAYLOAD nothing sent; QEL_DL920_REFUSED a byte
 * was refused by the port, the transmission stopped there (earlier bytes are not taken back);
 * QEL_DL920_TOO_LONG nothing sent. */
QEL_API uint8_t SEND_RFID_DL920(int32_t port, const char *payload, int32_t payloadLen);

/* Reads one reply (a command must have been sent first) within limit hundredths of a second.
 * result: fixed text of resultLength bytes, always rewritten as for TALK_RFID_DL920.
 * Returns QEL_DL920_OK tags listed or no tag; QEL_DL920_READ_NO_REPLY (result blank);
 * QEL_DL920_READ_ERROR (result = the whole reply in hexadecimal). */
QEL_API uint8_t READ_RFID_DL920(int16_t port, int16_t limit, char *result, int32_t resultLength);

/* CRC-16/MCRF4XX of data (trailing blanks removed): the low byte as two hexadecimal digits into
 * low, the high byte into high; each a fixed text (2 characters; other lengths are cut or
 * blank-padded). "\x06\x00\x01\x00\x06" gives "FA" and "34". */
QEL_API void RFID_DL920_CHK_SUM(const char *data, int32_t dataLen, char *low, int32_t lowLength,
                                char *high, int32_t highLength);

/* ---- UHF RFID readers: RRU9816 -------------------------------------------------------------- */

/* Same frames and rules as the DL920 above. */

/* Statuses of the RRU9816 calls. READ_RFID_RRU9816 numbers its failures unlike READ_RFID_DL920. */
#define QEL_RRU9816_OK 0              /* reply handled; GET_TID_RRU9816: done */
#define QEL_RRU9816_READ_OTHER_COMMAND 1 /* read: the reply echoes neither command */
#define QEL_RRU9816_READ_NO_REPLY 2   /* read: no complete reply within the limit */
#define QEL_RRU9816_READ_ERROR 3      /* read: read reply with an error status */
#define QEL_TID_INVENTORY_FAILED 10   /* GET_TID_RRU9816: 10 + r, the inventory reply failed with
                                         the read status r (11, 12, 13) */
#define QEL_TID_READ_NOT_SENT 20      /* GET_TID_RRU9816: 20 + s, a read frame was not sent with
                                         the SEND_RFID_DL920 status s (21, 22, 23) */
#define QEL_TID_FIRST_READ_FAILED 30  /* GET_TID_RRU9816: 30 + r, the first TID read failed with the
                                         read status r (31, 32, 33) */

/* Takes an inventory (frame 09 00 01 01 00 00 80 0A 76 FC), then reads the TID of each tag by its
 * EPC, one exchange per tag, each reply within limit hundredths of a second.
 *   result  fixed text of resultLength bytes, blank-padded, always rewritten: the TIDs joined by
 *           "|" in inventory order. A tag whose read answered "no data" (0xFA, 0xFB) adds an empty
 *           field after the first TID and nothing before it. Each TID is cut to 50 digits.
 * Returns QEL_RRU9816_OK done (TIDs read, no tag in the field, or a TID read failed after a TID
 * was collected: the TIDs so far, later tags are not read); QEL_DL920_EMPTY_PAYLOAD,
 * QEL_DL920_REFUSED, QEL_DL920_TOO_LONG the inventory frame was not sent, result blank;
 * QEL_TID_INVENTORY_FAILED + r (11 the inventory reply echoed another command, 12 no inventory
 * reply within the limit, 13 inventory answered with a read error), result blank;
 * QEL_TID_READ_NOT_SENT + s a read frame was not sent, result = the TIDs so far;
 * QEL_TID_FIRST_READ_FAILED + r the first TID read failed (31 other command echoed, 32 no reply
 * within the limit, 33 error status), result blank. */
QEL_API int16_t GET_TID_RRU9816(int16_t port, int16_t limit, char *result, int32_t resultLength);

/* Reads one reply (a command must have been sent first) within limit hundredths of a second.
 * result: fixed text of resultLength bytes, blank-padded, always rewritten.
 * Returns QEL_RRU9816_OK reply handled: an inventory reply gives its EPCs joined by "|", a read
 * reply its data in hexadecimal (blank when the reader answered 0xFA or 0xFB);
 * QEL_RRU9816_READ_OTHER_COMMAND (result = the whole reply in hexadecimal);
 * QEL_RRU9816_READ_NO_REPLY (result blank); QEL_RRU9816_READ_ERROR (result = the whole reply in
 * hexadecimal). */
QEL_API uint8_t READ_RFID_RRU9816(int16_t port, int16_t limit, char *result, int32_t resultLength);

/* Placeholder kept for programs that import the name: no exchange takes place, nothing is read
 * from the arguments, the result is left untouched. Returns 0. */
QEL_API int16_t TALK_RFID_RRU9816(int16_t port, const char *payload, int32_t payloadLen,
                                  int16_t limit, char *result, int32_t resultLength);

/* Field number index (from 1) of a separated list. The list (its first 1000 bytes, trailing
 * blanks removed) is followed by the separator, then each step takes the text up to the next
 * separator. The separator counts with its full length, blanks included.
 * Text result: the field, at most 100 characters, not padded; empty for index 0, for an index
 * beyond the last field, and for an empty separator. With "|", "A|B|C" gives B for index 2. */
QEL_API int32_t DECORTIQUE(const char *list, int32_t listLen, const char *separator,
                           int32_t separatorLen, uint8_t index, char *result, int32_t capacity);

/* ---- Animal-identification readers: DataMars and Indala ------------------------------------- */

/* Both speak text lines ended by the terminator, given in the notation of QEL_TRANSLATE_CHR
 * ("13&10"); trailing blanks of the translated terminator do not count. An empty terminator makes
 * whatever is pending one line. Lines are cut out of the caller's pending text (a zero-terminated
 * text by reference, capacity 1000 for the dispatcher): a partial line and every line after the
 * one handled stay in it for the next call; later copies of the handled line are removed from it,
 * so that a tag read several times in a row is returned once. Bytes beyond its capacity are lost;
 * NUL bytes are dropped. Time limits are hundredths of a second.
 *
 * Tag-number lines: exactly 15 characters once trailing blanks are removed, not beginning with a
 * letter; characters 1-13 are the number, 14-15 the check digits: |99 - sum of the 13 digits|,
 * compared as a number ("07" and " 7" match 7). Any other character that is not a decimal digit
 * makes the check fail ("Invalid Number").
 *
 * Statuses of the reads and exchanges of these readers (and of TALK_RVSI): */
#define QEL_READER_OK 0       /* a tag number, an answer, a collection, or nothing waiting */
#define QEL_READER_FAILED 1   /* a refusal ("Unknown command!", "ERROR!"), "Invalid Number", or
                                 "Timed Out" */
#define QEL_READER_SILENT 99  /* READ_DATAMARS: nothing complete in time, time-out not reported */
/*
 * A read returns at once (QEL_READER_OK, empty result) when nothing is waiting and nothing is
 * pending.
 * Otherwise it waits on the port until a line ends it, or until the reader has sent no complete
 * line for `limit` (each unrecognised line is collected and starts the limit again), or the line
 * is lost. A reader that never falls silent is cut off ten times the limit (at least 1 s) after
 * the start, with what was collected. A pending text that is full without a terminator, which can
 * never complete, is emptied when the read gives up.
 *
 * result: fixed text of resultLength bytes, blank-padded, always rewritten. */

/* DataMars read. Lines: "Unknown command!" -> that text, QEL_READER_FAILED; a tag line while
 * nothing was collected in this call -> its 13-digit number, QEL_READER_OK (or "Invalid Number",
 * QEL_READER_FAILED); a line whose third character is "D" -> its first 12 characters,
 * QEL_READER_OK; any other line is collected (at most 499 bytes, each line followed by CR LF).
 * When the limit passes without a complete line: the collection with every LF deleted and every
 * CR made CR LF, QEL_READER_OK; nothing collected: "Timed Out" with QEL_READER_FAILED when
 * reportTimeOut is 1, else an empty result with QEL_READER_SILENT. */
QEL_API int16_t READ_DATAMARS(int16_t port, const char *terminator, int32_t terminatorLen,
                              int16_t limit, uint8_t reportTimeOut, char *pending,
                              int32_t pendingCapacity, char *result, int32_t resultLength);

/* Sends the command, trailing blanks removed, followed by CR. Returns 0. */
QEL_API int16_t SEND_DATAMARS(int16_t port, const char *command, int32_t commandLen);

/* Sends the command (blanks trimmed at both ends, at most 50 characters; a blank command sends
 * nothing and returns QEL_READER_OK with an empty result), pauses 0.15 s, then reads as
 * READ_DATAMARS. Returns its status with QEL_READER_SILENT turned into QEL_READER_OK. */
QEL_API int16_t TALK_DATAMARS(int16_t port, const char *terminator, int32_t terminatorLen,
                              const char *command, int32_t commandLen, int16_t limit,
                              uint8_t reportTimeOut, char *pending, int32_t pendingCapacity,
                              char *result, int32_t resultLength);

/* Indala read. Lines: "OK" -> QEL_READER_OK; "ERROR!" -> QEL_READER_FAILED; a tag line (also
 * after collected lines, which are then dropped) -> its number, QEL_READER_OK (or "Invalid
 * Number", QEL_READER_FAILED); any other line is collected (at most 399 bytes, each line followed
 * by CR LF). When the limit passes without a complete line: the collection as gathered,
 * QEL_READER_OK; nothing collected: "Timed Out" with QEL_READER_FAILED when reportTimeOut is 1,
 * else an empty result with QEL_READER_OK. */
QEL_API int16_t READ_INDALA(int16_t port, const char *terminator, int32_t terminatorLen,
                            int16_t limit, uint8_t reportTimeOut, char *pending,
                            int32_t pendingCapacity, char *result, int32_t resultLength);

/* Sends the command with trailing blanks removed and nothing added (a command that needs a line
 * end carries it). Returns 0. */
QEL_API int16_t SEND_INDALA(int16_t port, const char *command, int32_t commandLen);

/* Sends the command (blanks trimmed at both ends, at most 50 characters; sent even when empty),
 * pauses 0.1 s, then reads as READ_INDALA and returns its status. */
QEL_API int16_t TALK_INDALA(int16_t port, const char *terminator, int32_t terminatorLen,
                            const char *command, int32_t commandLen, int16_t limit,
                            uint8_t reportTimeOut, char *pending, int32_t pendingCapacity,
                            char *result, int32_t resultLength);

/* ---- HHP cordless-scanner base stations ----------------------------------------------------- */

/* Host commands begin with SYN (0x16); the base answers with lines in which a scanner's lines hold
 * "S" and its 4-character identifier and a result code after a comma (1 or more: success). Errors
 * come back as "HHP_ERROR[" code "]" followed by the message in the caller's language (1 French,
 * 2 English, 3-6 French; a code outside the tables gives "ERREUR"); a time limit passed as
 * "HHP_ERROR[0]" and the time-out message. The read dispatcher reads the model "HHP" with a 5 s
 * limit, the scanner identifier in characters 1-4 of the port's terminator setting and the
 * terminator from character 5 on. A pending text that a read or an acknowledgement wait leaves
 * full without a line end (line noise) is emptied when the wait gives up, so that the lines
 * arriving after it are read. */

/* Sends the text, trailing blanks removed, nothing added. */
QEL_API void SEND_HHP(int16_t port, const char *text, int32_t len);

/* Sends data to one scanner and waits for its acknowledgement.
 *   command  trailing blanks removed; every VT (0x0B) in it is replaced by the identifier
 *   idText   the scanner identifier in characters 1-4 (anything after them is not used)
 *   limit    hundredths of a second from the call for the acknowledgement, a line ended by CR LF
 *            that holds "S" and the identifier (lines of other scanners are dropped)
 *   pending  the caller's pending text (zero-terminated); emptied on an error code
 *   result   fixed text, blank-padded, always rewritten: empty on success, else the marked message
 * Returns one of: */
#define QEL_HHP_ACKNOWLEDGED 0       /* acknowledged */
#define QEL_HHP_OVERWRITTEN (-1)     /* received, unread data overwritten */
#define QEL_HHP_TOO_MUCH_DATA (-2)   /* too much data */
#define QEL_HHP_OTHER_ERROR (-3)     /* any other error code (0 included) */
#define QEL_HHP_NO_ACK (-10)         /* no acknowledgement within the limit or the line was lost */
#define QEL_HHP_ID_OUT_OF_RANGE (-200) /* scanner ID valid but possibly out of range */
#define QEL_HHP_ID_INVALID (-201)    /* scanner ID not valid */
QEL_API int16_t SEND_READ_HHP3875(int16_t port, const char *command, int32_t commandLen,
                                  const char *idText, int32_t idTextLen, int16_t limit,
                                  int32_t language, char *pending, int32_t pendingCapacity,
                                  char *result, int32_t resultLength);

/* ---- RVSI readers --------------------------------------------------------------------------- */

/* Sends the command, trailing blanks removed, followed by CR. Returns 0. */
QEL_API int16_t SEND_RVSI(int16_t port, const char *command, int32_t commandLen);

/* Sends the command (blanks trimmed at both ends, at most 100 characters; a blank command sends
 * nothing and returns 0 with an empty result), lets the reader talk for the whole limit
 * (hundredths), then collects every complete line, each followed by CR LF (at most 499 bytes; LF
 * inside a line deleted), until the reader has sent no complete line for the limit. Pending text
 * and terminator as for the animal-identification readers, without repeat removal.
 * Returns QEL_READER_OK (the lines; or an empty result when nothing had arrived by the end of the
 * wait) or QEL_READER_FAILED ("Timed Out": a reply began but no complete line came in time; the
 * partial line stays pending).
 * result: fixed text, blank-padded, always rewritten. */
QEL_API int16_t TALK_RVSI(int16_t port, const char *terminator, int32_t terminatorLen,
                          const char *command, int32_t commandLen, int16_t limit, char *pending,
                          int32_t pendingCapacity, char *result, int32_t resultLength);

/* Prepares the serial layer's download (60 s for the transfer to start), then, unless the command
 * (blanks trimmed at both ends, at most 20 characters) is blank, sends it as SEND_RVSI, pauses 3 s
 * and receives the image: into the file named by textA, textB bytes when textB is a positive number
 * (both with trailing blanks removed, at most 254 characters). The two unnamed SHORTs are ignored.
 * Returns QEL_DOWNLOAD_DONE for a blank command, else the download result below. Blocks the
 * caller meanwhile. */
#define QEL_DOWNLOAD_DONE 0          /* done */
#define QEL_DOWNLOAD_NOT_OPEN 1      /* port not open */
#define QEL_DOWNLOAD_BAD_FILE 2      /* bad file (no name, or it cannot be created) */
#define QEL_DOWNLOAD_NO_DATA 3       /* no data within the start time */
#define QEL_DOWNLOAD_WRITE_FAILED 4  /* write failed */
#define QEL_DOWNLOAD_LINE_LOST 5     /* line lost */
QEL_API int16_t READ_RVSI_DOWNLOAD_IMAGE(int16_t port, const char *command, int32_t commandLen,
                                         uint16_t selector, int16_t unused1, const char *textA,
                                         int32_t textALen, const char *textB, int32_t textBLen,
                                         int16_t unused2);

/* ---- Text displays -------------------------------------------------------------------------- */

/* Two texts on a display: the family's clearing sequence, characters 1-10 then 11-30 of the first
 * text (two writes), CR LF when the first text without trailing blanks is shorter than 20
 * characters, then characters 1-10 and 11-30 of the second text. Nothing is read back. */

/* type "ADM" (TALK_ADM220) or "IEE" (TALK_IEE), any letter case, trailing blanks ignored; both texts
 * are passed with trailing blanks removed. Returns 1, or 0 with nothing sent for another type. */
QEL_API int16_t QEL_AFFICHEUR_COM(int16_t port, const char *type, int32_t typeLen,
                                  const char *first, int32_t firstLen, const char *second,
                                  int32_t secondLen);

/* ADM displays: cleared with ESC "I" SYN; texts sent as they are. Returns 1. */
QEL_API int16_t TALK_ADM220(int16_t port, const char *first, int32_t firstLen, const char *second,
                            int32_t secondLen);

/* IEE displays: cleared with FF; texts converted from Windows-1252 to the display's OEM code page
 * with iconv: the environment variable QEL_OEM_CODEPAGE names it (any iconv name, e.g. CP437),
 * CP850 when it is unset, empty or unknown. A character the code page lacks is sent as "?".
 * Returns 1. */
QEL_API int16_t TALK_IEE(int16_t port, const char *first, int32_t firstLen, const char *second,
                         int32_t secondLen);

/* ---- Reader configuration ------------------------------------------------------------------- */

/* Reader types (any letter case): "INDALA", "DATAMARS", "MICROCODE" (the RVSI exchange), "HHP".
 * Each exchange gets the port, the terminator codes, the pending text (zero-terminated
 * text by reference) and the result (fixed text, blank-padded, always rewritten). */

/* Sends a list of commands, one exchange per line: the list is the first 1000 bytes of the fixed
 * text `commands`, lines end with LF, trailing blanks are removed, an empty line sends nothing.
 * INDALA: TALK_INDALA, limit 1 s, time-out not reported; DATAMARS: TALK_DATAMARS, 0.25 s, not
 * reported; MICROCODE: TALK_RVSI, 0.5 s; HHP and other types: nothing. A failing line does not stop
 * the next. Returns the status of the last line (0 for an empty line; blanks after the last LF,
 * such as the padding of the fixed text, are no line); the result holds the answer to the last
 * line sent. */
QEL_API int16_t INIT_BASE(int16_t port, const char *type, int32_t typeLen, const char *terminator,
                          int32_t terminatorLen, char *commands, int32_t commandsLength,
                          char *pending, int32_t pendingCapacity, char *result,
                          int32_t resultLength);

/* One exchange: INDALA and DATAMARS with a 0.5 s limit and the time-out reported ("Timed Out",
 * 1), MICROCODE as TALK_RVSI with 0.5 s, HHP the consultation of the base (its identifier, the
 * joined scanners "Scanner = n" and "Scanner # i = ID id", each scanner's answer, lines separated
 * by CR LF, at most 25000 bytes; status of the last exchange, 1 when the base never raised CTS).
 * language: 1 French, 2 English (HHP messages). Another type sends nothing and returns 0. */
QEL_API int16_t CONSULT_BASE(int16_t port, const char *type, int32_t typeLen,
                             const char *terminator, int32_t terminatorLen, const char *command,
                             int32_t commandLen, int32_t language, char *pending,
                             int32_t pendingCapacity, char *result, int32_t resultLength);

QEL_EXTERN_C_END

#endif
