/* QEL_UTIL — general utilities: parameter lists and item identifiers, transaction-function
 * formulas and the expression evaluator, colours. Calling rules: see qel/export.h.
 *
 * None of these functions shows a message or keeps state between calls, except the evaluator's
 * table of host functions (QEL_EVAL_REGISTER), which lives until it is cleared or the library is
 * unloaded. Every function may be called from any thread.
 *
 * A clipped text is one without its trailing blanks.
 */
#ifndef QEL_UTILITIES_H
#define QEL_UTILITIES_H

#include "qel/export.h"

QEL_EXTERN_C_BEGIN

/* ---- Parameter lists ----------------------------------------------------------------------- *
 * Parameters are separated by commas; a comma inside parentheses (at any depth) does not
 * separate; blanks around a parameter belong to it; quotes are not recognised. */

/* The first parameter of the zero-terminated list: the text before the first comma outside
 * parentheses, or the whole list when there is none; cut to 499 characters. The list is read,
 * never written. Text result. */
QEL_API int32_t QEL_RETOURNE_PREMIER_PARAMETRE(char *list, int32_t listCapacity, char *result,
                                               int32_t capacity);

/* The last parameter: the text after the last comma outside parentheses, up to the end of the
 * list, or the whole list when there is none ("A," gives an empty text); cut to 7,500 characters.
 * The list is read, never written. Text result. */
QEL_API int32_t QEL_RETOURNE_DERNIER_PARAMETRE(char *list, int32_t listCapacity, char *result,
                                               int32_t capacity);

/* ---- Answers and binary digits ------------------------------------------------------------- */

/* 1 when the clipped answer, upper-cased (accented Windows-1252 letters included, so "s\xED"
 * counts), followed by "*" occurs in the yes-word list "OUI*YES*S\xCD*JA*S\xCC*"; otherwise 0.
 * Being a search inside the list, the empty answer and the ends of words ("ES", "UI", "A") count
 * as yes. */
QEL_API uint8_t EGALE_OUI(const char *answer, int32_t len);

/* The clipped text read as binary digits: the last character has weight 1, the one before 2, and
 * so on; a digit counts its value times its weight ("12" gives 4), any other character 0. An empty
 * text gives 0. A value beyond 2147483647 (digits past the 31st place) gives 2147483647. */
QEL_API int32_t QEL_BINTOINT(const char *bits, int32_t len);

/* ---- Item identifiers ------------------------------------------------------------------------ *
 * A pack identifier starts with "P", a tray identifier with "X" (either case); characters 2 to 11
 * are the item number; characters 12 to 19 an optional suffix. "Forms a number": optional blanks,
 * an optional sign, digits with at most one decimal point, optional blanks; at least one digit. */

/* 1 when the text is a pack (tray) identifier: the kind letter first, a clipped length of 11 to
 * 19, characters 2 to 11 forming a number; otherwise 0. */
QEL_API int16_t EST_UN_PAQUET(const char *text, int32_t len);
QEL_API int16_t EST_UN_PLATEAU(const char *text, int32_t len);

/* Splits a pack (tray) identifier with a suffix. When the text does not start with the kind
 * letter or its clipped length is not 11 to 19: returns 0 and leaves identifier and suffix
 * untouched. Otherwise both are first set to blanks; a clipped length of exactly 11 returns 0
 * with both blank; a longer one sets identifier to characters 1 to 11 and suffix to characters
 * 12 to 19 (as written, letter case kept) and returns 1. The item number is not checked.
 * identifier and suffix are fixed texts (blank-padded or cut to their length). */
QEL_API int16_t DECORTIQUE_PAQUET(const char *text, int32_t len, char *identifier,
                                  int32_t identifierLength, char *suffix, int32_t suffixLength);
QEL_API int16_t DECORTIQUE_PLATEAU(const char *text, int32_t len, char *identifier,
                                   int32_t identifierLength, char *suffix, int32_t suffixLength);

/* The normalised identifier: when the text starts with the kind letter (either case) and its
 * characters 2 to 11 (those there are) form a number, the upper-case letter followed by the whole
 * part of that number, without sign, in ten digits with leading zeros ("p123" gives
 * "P0000000123", "X12345678901234" gives "X1234567890"); otherwise the text itself. Text result
 * of exactly 20 characters, blank-padded or cut. */
QEL_API int32_t MODIF_NO_PAQUET(const char *text, int32_t len, char *result, int32_t capacity);
QEL_API int32_t MODIF_NO_PLATEAU(const char *text, int32_t len, char *result, int32_t capacity);

/* Identifies a zero-terminated serial (read, never written): one of the kinds below (pack and
 * tray as EST_UN_PAQUET and EST_UN_PLATEAU tell them). identifier and suffix (fixed texts) are
 * always written: blank for QEL_SERIAL_OTHER; else split as by DECORTIQUE_*, and a serial of
 * exactly 11 characters goes whole into identifier with a blank suffix. */
#define QEL_SERIAL_OTHER 0  /* neither a pack nor a tray identifier */
#define QEL_SERIAL_PACK 1   /* a pack identifier */
#define QEL_SERIAL_TRAY 2   /* a tray identifier */
QEL_API int32_t IDENTIFIE_NO_SERIE(char *serial, int32_t serialCapacity, char *identifier,
                                   int32_t identifierLength, char *suffix, int32_t suffixLength);

/* ---- Expression evaluator -------------------------------------------------------------------- *
 * Grammar (blanks, tabs and line ends between tokens are ignored; names ignore letter case):
 *
 *   expression := concat [ compare-op concat ]...          left to right
 *   compare-op := "=" | "<>" | "~=" | "<" | "<=" | ">" | ">="
 *   concat     := sum [ "&" sum ]...                       text concatenation
 *   sum        := product [ ("+" | "-") product ]...
 *   product    := unary [ ("*" | "/" | "%") unary ]...     "%" is the remainder
 *   unary      := ("-" | "+") unary | power
 *   power      := primary [ "^" unary ]                    right-associative
 *   primary    := number | text | call | "(" expression ")"
 *   number     := digits [ "." digits ]                    decimal: 12, 3.5
 *               | digit hexdigits... "H"                   hexadecimal: 0FFH, 0080FFH; at most 8
 *                                                          significant digits, read as a signed
 *                                                          32-bit value (0FFFFFFFFH is -1)
 *   text       := "'" { any byte but "'" | "''" } "'"      'it''s' is the text it's
 *   call       := name [ "(" [ expression { "," expression } ] ")" ]
 *   name       := a letter or "_", then letters, digits, "_" or ":"; at most 50 bytes
 *
 * Values are numbers or texts. Arithmetic reads a text as a decimal number (blanks around it
 * allowed, a blank text is 0); any other text is an error. A comparison is numeric when both sides
 * are numbers or numeric texts, otherwise byte by byte with trailing blanks ignored; it gives 1
 * or 0. A number is written without decimal point when it is whole and below 1e15 in size,
 * otherwise with up to 15 significant digits ("0.5", "1e+20").
 *
 * A literal too large for a double ("1" followed by 400 zeros) is out of range; one too small is 0.
 *
 * A name is a host function or variable registered with QEL_EVAL_REGISTER; a name without
 * parentheses is called with no argument. Nesting is bounded to 100 levels, where each "(", each
 * sign, each call's argument list and each "^" waiting for its exponent opens one level: 100
 * nested parentheses are evaluated, 101 are QEL_EVAL_TOO_DEEP. The stack an evaluation needs does
 * not grow with its nesting; the deepest accepted expression evaluates on a thread with a 64 KiB
 * stack (host functions need room of their own). At most 8 evaluations may be started from inside
 * host functions on one thread. Texts, expressions and host results are bounded to 1,048,576
 * bytes; joining texts with "&" costs time in proportion to the length of the result.
 *
 * Error codes: */
#define QEL_EVAL_OK 0
#define QEL_EVAL_SYNTAX 1          /* not an expression of the grammar */
#define QEL_EVAL_UNKNOWN_NAME 2    /* a name nobody registered */
#define QEL_EVAL_NOT_A_NUMBER 3    /* arithmetic on a text that is not a number */
#define QEL_EVAL_DIVISION_BY_ZERO 4
#define QEL_EVAL_TOO_DEEP 5        /* nesting beyond the bounds above */
#define QEL_EVAL_TOO_LONG 6        /* expression, value or host result beyond 1,048,576 bytes */
#define QEL_EVAL_OUT_OF_RANGE 7    /* not a finite number (also a literal too large for a double);
                                      hexadecimal beyond 8 digits */
#define QEL_EVAL_HOST_FAILURE 8    /* a host function returned a negative value */
#define QEL_EVAL_INTERNAL 9        /* out of memory */

/* A host function. argc arguments, each a zero-terminated text argv[i] of argLen[i] bytes
 * (argv[argc] is NULL); they are valid during the call only. Writes its result into
 * (result, capacity) cut to capacity - 1 bytes plus a zero, and returns the result's full length;
 * when that is capacity or more, the function is called once more with a buffer of length + 1
 * bytes; a length beyond 1,048,576 is not asked for again and the evaluation fails with
 * QEL_EVAL_TOO_LONG. A negative return is a failure (QEL_EVAL_HOST_FAILURE). userData is handed
 * through as registered. The function may be called from any thread that evaluates, and may
 * itself register functions or evaluate. */
typedef int32_t (*QEL_EVAL_FUNCTION)(void *userData, int32_t argc, const char *const *argv,
                                     const int32_t *argLen, char *result, int32_t capacity);

/* Registers (or replaces) the function or variable `name` (a name of the grammar, any letter
 * case). Returns 1, or 0 with nothing changed for an invalid name or a NULL function. */
QEL_API int32_t QEL_EVAL_REGISTER(const char *name, int32_t nameLen, QEL_EVAL_FUNCTION function,
                                  void *userData);

/* Removes a registered name. Returns 1, or 0 when it was not registered. A call already running
 * finishes normally. */
QEL_API int32_t QEL_EVAL_UNREGISTER(const char *name, int32_t nameLen);

/* Removes every registered name. */
QEL_API void QEL_EVAL_CLEAR(void);

/* Evaluates the expression. *error (when error is not NULL) receives 0 or an error code above.
 * Text result: the value; an empty text on failure. */
QEL_API int32_t QEL_EVALUATE(const char *expression, int32_t len, int32_t *error, char *result,
                             int32_t capacity);

/* ---- Transaction-function formulas ----------------------------------------------------------- *
 * A formula is an evaluator expression calling the host's transaction functions. Completion
 * searches, in this order and in any letter case (also inside longer words, also inside quotes),
 * for TR_SELECTIONSQL, TR_SELECTIONINT, TR_FICHIERINT, TR_FICHIERSQL, TR_NOREEL,
 * UPDATEFIELDDANSCOMMANDE, UPDATEPRIXCOMMANDE, EXECUTE_PGM, GENERE_OCCURENCE, TR_SCRIPT,
 * EXECUTE_PLAY_SOUND, POSITION_TRAVERSE_MENEAU, EXECUTE_TRANSACTION, EXECUTE_REQUETE_SQL,
 * GENERE_COMPOSANTE, SUPPRIME_COMPOSANTE, TR_SELECTIONFICHIER, PRINT_REPORT, EXECUTE_COMPOSANTE.
 * Each call found (the name and its argument text up to the parenthesis closing the first one)
 * is rewritten with its arguments in single quotes and the context tail
 * ','<context1>','<context2>','<context3>') appended, in the name's upper case:
 *   TR_NOREEL(5,XYZ)                 -> TR_NOREEL('5','XYZ','7','0','-3')   (context 7, 0, -3)
 *   TR_NOREEL()                      -> TR_NOREEL('','7','0','-3')
 *   TR_NOREEL(1, 2)                  -> TR_NOREEL('1',' 2','7','0','-3')
 *   TR_SCRIPT(A,B)                   -> TR_SCRIPT('A,B')                    (no context)
 *   TR_SELECTIONINT(A,F(B))          -> TR_SELECTIONINT('A','F(B)','7','0','-3')
 *   EXECUTE_TRANSACTION(E,S,A=1,B=2) -> EXECUTE_TRANSACTION('E','S','A=1,B=2','7','0','-3')
 *   EXECUTE_REQUETE_SQL(X='a')       -> EXECUTE_REQUETE_SQL('X=''a''','7','0','-3')
 *   TR_SELECTIONSQL(SELECT A, B FROM T,1,2,3,4,5,6)
 *        -> TR_SELECTIONSQL('SELECT A, B FROM T','1','2','3','4','5','6','7','0','-3')
 *   TR_FICHIERSQL(SELECT A, B FROM T) -> TR_FICHIERSQL('SELECT A, B FROM T')
 *   TR_FICHIERSQL(SELECT A FROM T,P1,P2,P3,P4)
 *        -> TR_FICHIERSQL_VARIABLE('SELECT A FROM T','P1','P2','P3','P4','7','0','-3')
 * Quotes are doubled only in EXECUTE_TRANSACTION and EXECUTE_REQUETE_SQL. Every comma and
 * parenthesis of a call taken by the default rule is quoted, also those inside its arguments;
 * calls nested in another call's arguments are not supported. A TR_SELECTIONSQL holding " FROM "
 * but fewer than seven arguments is rewritten like a TR_NOREEL. The formula is clipped and cut to
 * 7,500 characters; at most 999 calls are rewritten (any further one stays as written); the result
 * is cut to 7,500 characters. The host registers TR_FICHIERSQL_VARIABLE too. */

/* The clipped formula with every call rewritten. Text result. */
QEL_API int32_t QEL_COMPLETE_FONCTION_TR(const char *formula, int32_t len, int32_t context1,
                                         int32_t context2, int32_t context3, char *result,
                                         int32_t capacity);

/* QEL_PARAM_TRYEVALUATE of QEL_COMPLETE_FONCTION_TR of the same arguments. Text result. */
QEL_API int32_t QEL_PARAM_EVALUATE_SHARE(const char *formula, int32_t len, int32_t context1,
                                         int32_t context2, int32_t context3, char *result,
                                         int32_t capacity);

/* Evaluates the clipped expression; when that fails: the expression itself if it holds both "("
 * and ")"; else the value of the expression taken as a text literal ('expression'); else the
 * expression itself. So an unknown plain word comes back as it is. Text result, cut to 7,500. */
QEL_API int32_t QEL_PARAM_TRYEVALUATE(const char *expression, int32_t len, char *result,
                                      int32_t capacity);

/* A display picture for a parameter value: "@" followed by the clipped picture when it is not
 * blank; otherwise by type: 1, 3 and 4 give "@s255", 2 gives "@n-12.2", any other an empty text.
 * Text result. */
QEL_API int32_t QEL_PARAM_GETPICTURE(int32_t type, const char *picture, int32_t len, char *result,
                                     int32_t capacity);

/* The clipped value with every "'" doubled. Text result. */
QEL_API int32_t QEL_VALIDE_SQL(const char *value, int32_t len, char *result, int32_t capacity);

/* The clipped value with "&" written "&#38;", then "<" "&lt;" and ">" "&gt;"; quotes kept.
 * Text result. */
QEL_API int32_t QEL_VALIDE_XML(const char *value, int32_t len, char *result, int32_t capacity);

/* The value rounded to two decimals, digits grouped by three with ",", "." before the decimals, a
 * leading "-" when negative; then at most two trailing zeros and a trailing "." removed: 12.5 gives
 * "12.5", 12 "12", 1234.56 "1,234.56", 100 "100", -3.10 "-3.1". At most 14 characters for values
 * that fit 14 positions; a wider value is written in full; NaN and infinities give "0".
 * Text result. */
QEL_API int32_t FORMATMALONGUEURSQL(double value, char *result, int32_t capacity);

/* ---- Colours ---------------------------------------------------------------------------------- *
 * 32-bit values 0x00BBGGRR (red in the low byte); QEL_COLOR_NONE (-1) is no colour. Named
 * colours: COLOR:Black 0,
 * COLOR:Maroon 0x80, COLOR:Green 0x8000, COLOR:Olive 0x8080, COLOR:Orange 0x80FF,
 * COLOR:Navy 0x800000, COLOR:Purple 0x800080, COLOR:Teal 0x808000, COLOR:Gray 0x808080,
 * COLOR:Silver 0xC0C0C0, COLOR:Red 0xFF, COLOR:Lime 0xFF00, COLOR:Yellow 0xFFFF,
 * COLOR:Blue 0xFF0000, COLOR:Fuschia 0xFF00FF, COLOR:Aqua 0xFFFF00, COLOR:White 0xFFFFFF,
 * COLOR:NONE -1. */

#define QEL_COLOR_NONE (-1)  /* no colour */

/* A blank text gives QEL_COLOR_NONE; a colour name (any letter case, blanks around ignored) its value; one to
 * eight hexadecimal digits followed by "H" their 32-bit value (FFFFFFFFH is -1); anything else is
 * evaluated (host names included) and its value read as a whole number ("255" gives 255, "12.7"
 * gives 12), 0 when the evaluation fails or the value lies outside the 32-bit range ("10^20",
 * "99999999999"). */
QEL_API int32_t QEL_GETCOLORFROMSTRING(const char *text, int32_t len);

/* The colour's name as above ("COLOR:Red") for a named colour other than -1; otherwise its eight
 * upper-case hexadecimal digits followed by "H" (1 gives "00000001H", -1 "FFFFFFFFH"). Text
 * result. */
QEL_API int32_t QEL_GETCOLORFROMLONG(int32_t colour, char *result, int32_t capacity);

QEL_EXTERN_C_END

#endif
