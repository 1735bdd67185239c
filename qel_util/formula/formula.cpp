/*
 * Rewrites formula texts so that each call of a fixed list of names gets quoted arguments and the
 * caller's three context numbers, and can then evaluate the result with rt::evaluate.
 * completeFormula finds each listed call, swaps it for a numbered placeholder, completes it
 * through completeCall and its rules for each name, and finally puts the completed calls back in
 * placeholder order. evaluateShare runs completion and then tryEvaluate. Each export below builds
 * its text inside textResult, so results reach the host through rt::putResult and an exception
 * becomes an empty result.
 */
#include "qel_util/formula/formula.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "qel/utilities.h"
#include "qel_util/formula/evaluator.h"
#include "qel_util/formula/params.h"
#include "qel_util/text/text_replace.h"
#include "runtime/texts.h"

namespace qel {
namespace {

// Searched in this order: a call whose name comes first is taken out of the formula before the
// later names are looked for.
constexpr std::string_view kVocabulary[] = {
    "TR_SELECTIONSQL",      "TR_SELECTIONINT",   "TR_FICHIERINT",
    "TR_FICHIERSQL",        "TR_NOREEL",         "UPDATEFIELDDANSCOMMANDE",
    "UPDATEPRIXCOMMANDE",   "EXECUTE_PGM",       "GENERE_OCCURENCE",
    "TR_SCRIPT",            "EXECUTE_PLAY_SOUND", "POSITION_TRAVERSE_MENEAU",
    "EXECUTE_TRANSACTION",  "EXECUTE_REQUETE_SQL", "GENERE_COMPOSANTE",
    "SUPPRIME_COMPOSANTE",  "TR_SELECTIONFICHIER", "PRINT_REPORT",
    "EXECUTE_COMPOSANTE",
};

// Hides a protected query while the commas and parentheses around it are quoted; with three digits
// appended it also forms the placeholders of completeFormula.
constexpr std::string_view kMarker = "QELREQUETESQL";

// Only ASCII letters change, byte for byte, so the copy keeps the input's length and each position
// matches the same position in the original.
std::string upperAscii(std::string_view s) {
    std::string out(s);
    for (char &c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

bool contains(std::string_view text, std::string_view what) {
    return text.find(what) != std::string_view::npos;
}

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// Zero-padded to three digits, so 7 gives QELREQUETESQL007 and the placeholders from 1 to 999 all
// have the same length, none being a prefix of another.
std::string placeholder(int number) {
    char digits[16];  // room for any int, though numbers stay below 1000
    std::snprintf(digits, sizeof digits, "%03d", number);
    return std::string(kMarker) + digits;
}

// For a context of {1, 2, 3} this gives ','1','2','3'): it closes the argument quoted before it,
// adds the three numbers as quoted arguments and closes the call.
std::string contextTail(const FormulaContext &c) {
    return "','" + std::to_string(c[0]) + "','" + std::to_string(c[1]) + "','" +
           std::to_string(c[2]) + "')";
}

// The arguments of a call text: after the name and its "(", before the last character.
std::string_view argumentsOf(std::string_view call, std::string_view name) {
    // Assumes the call starts with name and "("; for "TR_SCRIPT(abc)" start is 10 and the result
    // is abc, while nothing between "(" and the last character gives an empty text.
    const std::string_view clipped = rt::trimRight(call);
    const size_t start = name.size() + 1;
    if (clipped.size() <= start + 1) return {};
    return clipped.substr(start, clipped.size() - 1 - start);
}

// Every comma, closing and opening parenthesis quoted, the context appended.
std::string defaultRule(std::string_view call, const std::string &ctx) {
    // Commas are quoted before ")" is replaced, because the context text holds commas of its own
    // that must not be quoted again; F(a,b) with context {1, 2, 3} becomes F('a','b','1','2','3').
    std::string r = remplace(call, ",", "','");
    r = remplace(r, ")", ctx);
    return remplace(r, "(", "('");
}

// Removes the last parameter and the comma before it; a text without a comma becomes empty.
std::string dropLastParameter(const std::string &list) {
    // Cuts the length of lastParameter's text plus one byte, the separating comma, from the end.
    const size_t last = lastParameter(list).size();
    return list.size() > last ? list.substr(0, list.size() - last - 1) : std::string();
}

std::string querySelection(std::string_view call, const std::string &upper,
                           const std::string &ctx) {
    if (!contains(upper, " FROM ")) return defaultRule(call, ctx);
    // The query is whatever comes before the last six arguments, so its own commas stay inside it.
    std::string query(argumentsOf(call, "TR_SELECTIONSQL"));
    for (int i = 0; i < 6; ++i) query = dropLastParameter(query);
    // Fewer than seven arguments leave no query to protect; searching for an empty text would
    // never end, so such a call is quoted like any other.
    if (query.empty()) return defaultRule(call, ctx);
    // The query is hidden behind the marker so that the comma and parenthesis replacements skip
    // it, and it returns with an opening quote instead of the "(" rule: TR_SELECTIONSQL(SELECT a,b
    // FROM t,1,2,3,4,5,6) with context {1, 2, 3} yields TR_SELECTIONSQL('SELECT a,b FROM
    // t','1','2','3','4','5','6','1','2','3').
    std::string r = remplace(call, query, kMarker);
    r = remplace(r, ",", "','");
    r = remplace(r, ")", ctx);
    return remplace(r, kMarker, "'" + query);
}

std::string queryFile(std::string_view call, const std::string &ctx) {
    constexpr std::string_view kName = "TR_FICHIERSQL";
    // rest starts after the name; argumentExtent limits it to the argument list, whose outer
    // parentheses are then stripped.
    std::string_view rest = call.substr(std::min(call.size(), kName.size()));
    std::string_view a = rt::trim(rest.substr(0, argumentExtent(rest)));
    if (!a.empty() && a.front() == '(') a.remove_prefix(1);
    if (!a.empty() && a.back() == ')') a.remove_suffix(1);
    const std::string args(a);

    std::string r = args;
    // r keeps what lies before the last four parameters: five parameters leave the first one, four
    // or fewer leave an empty text.
    for (int i = 0; i < 4; ++i) {
        const size_t last = lastParameter(r).size();
        if (r.size() <= last) {
            r.clear();
            break;
        }
        r.resize(r.size() - last - 1);
    }
    const std::string upperR = upperAscii(r);
    const std::string upperA = upperAscii(args);
    bool five;
    std::string query;
    // A leading part holding both "SELECT " and " FROM " is the query and the call takes the
    // variable form; with four or fewer parameters the whole list is the query when it contains
    // "SELECT ", and the name stays; a leading part with "SELECT " but no " FROM " makes the whole
    // list the query, also keeping the name; any other call takes the variable form with no query.
    if (contains(upperR, "SELECT ") && contains(upperR, " FROM ")) {
        five = true;
        query = r;
    } else if (r.empty()) {
        five = false;
        if (contains(upperA, "SELECT ")) query = args;
    } else if (contains(upperR, "SELECT ")) {
        five = false;
        query = args;
    } else {
        five = true;
    }

    std::string out(call);
    if (!query.empty()) out = remplace(out, query, kMarker);
    out = remplace(out, ",", "','");
    // The variable form is renamed and closed with the context; the other form gets only a closing
    // quote and no context.
    if (five) {
        out = remplace(out, kName, "TR_FICHIERSQL_VARIABLE");
        out = remplace(out, ")", ctx);
    } else {
        out = remplace(out, ")", "')");
    }
    // A hidden query follows the "(" directly, so its restored quote opens the argument list and
    // "(" itself is left as it is.
    if (!query.empty()) return remplace(out, kMarker, "'" + query);
    return remplace(out, "(", "('");
}

std::string transaction(std::string_view args, const std::string &ctx) {
    std::string head;
    std::string_view tail = args;
    // The first two parameters and the comma after them become separately quoted arguments; the
    // rest stays one argument with its commas kept. For a,b,UPDATE t SET x=1, y=2 the result
    // starts EXECUTE_TRANSACTION('a','b','UPDATE t SET x=1, y=2' before the context; with fewer
    // than two commas everything is that single argument.
    const size_t first = args.find(',');
    const size_t second = first == std::string_view::npos ? first : args.find(',', first + 1);
    if (second != std::string_view::npos) {
        head = std::string(args.substr(0, second + 1));
        tail = args.substr(second + 1);
    }
    // valideSql runs before the commas are quoted, so only the quotes already in the text are
    // doubled, not the ones the quoting adds.
    head = remplace(valideSql(head), ",", "','");
    return "EXECUTE_TRANSACTION('" + head + valideSql(tail) + ctx;
}

std::string cut(std::string s) {
    if (s.size() > kFormulaMax) s.resize(kFormulaMax);
    return s;
}

}  // namespace

// Blanks before the list are skipped, a "(" runs to its matching ")", which the length includes.
// Without a "(", the length ends at the first other non-blank byte; a list that never closes takes
// the whole rest. Only the space byte counts as a blank.
size_t argumentExtent(std::string_view rest) {
    long depth = 0;
    for (size_t i = 0; i < rest.size(); ++i) {
        const char c = rest[i];
        if (c == '(') ++depth;
        else if (c == ')') --depth;
        if (depth == 0 && c != ' ') return i + 1;
    }
    return rest.size();
}

std::string completeCall(std::string_view call, const FormulaContext &context) {
    const std::string upper = upperAscii(call);
    const std::string ctx = contextTail(context);
    // Dispatch is on the upper-cased start of the call; names without a rule of their own go
    // through defaultRule.
    if (startsWith(upper, "TR_SELECTIONSQL")) return querySelection(call, upper, ctx);
    if (startsWith(upper, "TR_FICHIERSQL")) return queryFile(call, ctx);
    if (startsWith(upper, "TR_SCRIPT")) {
        // The argument text is quoted as one piece: no commas are split, no quotes doubled and no
        // context added.
        return "TR_SCRIPT('" + std::string(argumentsOf(call, "TR_SCRIPT")) + "')";
    }
    if (startsWith(upper, "EXECUTE_TRANSACTION")) {
        return transaction(argumentsOf(call, "EXECUTE_TRANSACTION"), ctx);
    }
    if (startsWith(upper, "EXECUTE_REQUETE_SQL")) {
        // Only the quotes are doubled; the whole argument list stays one quoted argument before
        // the context.
        return "EXECUTE_REQUETE_SQL('" + valideSql(argumentsOf(call, "EXECUTE_REQUETE_SQL")) + ctx;
    }
    if (startsWith(upper, "TR_SELECTIONINT")) {
        return "TR_SELECTIONINT('" + remplace(argumentsOf(call, "TR_SELECTIONINT"), ",", "','") +
               ctx;
    }
    return defaultRule(call, ctx);
}

std::string completeFormula(std::string_view formula, const FormulaContext &context) {
    std::string work(rt::trimRight(formula).substr(0, kFormulaMax));
    // The working text grows as placeholders replace shorter calls; it is only cut at the end, so
    // that no placeholder is lost on the way.
    std::string upper = upperAscii(work);
    // calls[i] holds the completed text for placeholder i + 1.
    std::vector<std::string> calls;
    for (std::string_view name : kVocabulary) {
        // A placeholder numbers at most 999 calls; any further call stays as written.
        while (calls.size() < static_cast<size_t>(kFormulaMaxCalls)) {
            // Searching the upper-cased copy matches names in any letter case, and a name inside a
            // longer word is found too; the placeholder then removes this occurrence, so the next
            // search finds the next one.
            const size_t pos = upper.find(name);
            if (pos == std::string::npos) break;
            const std::string_view rest = std::string_view(work).substr(pos + name.size());
            const size_t extent = argumentExtent(rest);
            std::string call = std::string(name) + std::string(rest.substr(0, extent));
            const std::string mark = placeholder(static_cast<int>(calls.size()) + 1);
            work.replace(pos, name.size() + extent, mark);
            // Both copies get the same replacement, which keeps their positions aligned; the
            // placeholder is upper-case, so it reads the same in each.
            upper.replace(pos, name.size() + extent, mark);
            calls.push_back(completeCall(call, context));
        }
    }
    // Placeholders are substituted in the order they were given.
    for (size_t i = 0; i < calls.size(); ++i) {
        work = remplace(work, placeholder(static_cast<int>(i) + 1), calls[i]);
    }
    return cut(std::move(work));
}

std::string tryEvaluate(std::string_view expression) {
    const std::string_view e = rt::trimRight(expression);
    rt::EvalResult r = rt::evaluate(e);
    if (r.error == rt::kEvalOk) return cut(std::move(r.value));
    // A failed expression containing both parentheses comes back as written; any other failure is
    // retried as a text literal, so it''s becomes it's, and if that fails too the expression comes
    // back as written.
    if (contains(e, "(") && contains(e, ")")) return cut(std::string(e));
    r = rt::evaluate("'" + std::string(e) + "'");
    if (r.error == rt::kEvalOk) return cut(std::move(r.value));
    return cut(std::string(e));
}

std::string evaluateShare(std::string_view formula, const FormulaContext &context) {
    // Completion runs first, so the evaluator sees calls with quoted arguments and the context
    // already added.
    return tryEvaluate(completeFormula(formula, context));
}

std::string parameterPicture(int32_t type, std::string_view picture) {
    picture = rt::trimRight(picture);
    // A non-blank picture wins over the type; otherwise types 1, 3 and 4 share one picture, type 2
    // has its own and any other type gets an empty text.
    if (!picture.empty()) return "@" + std::string(picture);
    switch (type) {
        case 1:
        case 3:
        case 4: return "@s255";
        case 2: return "@n-12.2";
        default: return {};
    }
}

std::string valideSql(std::string_view value) { return remplace(value, "'", "''"); }

std::string valideXml(std::string_view value) {
    // The ampersand is replaced first: done later, it would also hit the ampersands of the &lt;
    // and &gt; already inserted.
    std::string r = remplace(value, "&", "&#38;");
    r = remplace(r, "<", "&lt;");
    return remplace(r, ">", "&gt;");
}

std::string formatSqlNumber(double value) {
    // Infinities and NaN give 0.
    if (!std::isfinite(value)) return "0";
    // A finite double prints in at most 309 digits before the point.
    char buffer[320];
    // Printed without its sign; for 1234567.891 plain is 1234567.89 and grouped becomes 1,234,567.
    const int needed = std::snprintf(buffer, sizeof buffer, "%.2f", std::fabs(value));
    std::string plain(buffer, static_cast<size_t>(std::clamp(needed, 0, static_cast<int>(sizeof buffer) - 1)));
    const size_t point = plain.find('.');
    const std::string whole = plain.substr(0, point);
    std::string grouped;
    for (size_t i = 0; i < whole.size(); ++i) {
        if (i > 0 && (whole.size() - i) % 3 == 0) grouped.push_back(',');
        grouped.push_back(whole[i]);
    }
    // A value that rounds to zero has no sign; one too wide for the 14 positions is written in
    // full rather than as a row of overflow marks, which no SQL statement could use.
    const bool negative = value < 0 && plain.find_first_not_of("0.") != std::string::npos;
    std::string out = (negative ? "-" : "") + grouped + plain.substr(point);
    // At most two trailing zeros go, then a trailing point: 1500 goes from 1,500.00 to 1,500, and
    // 2.5 from 2.50 to 2.5.
    for (int i = 0; i < 2; ++i) {
        if (!out.empty() && out.back() == '0') out.pop_back();
    }
    if (!out.empty() && (out.back() < '0' || out.back() > '9')) out.pop_back();
    return out;
}

}  // namespace qel

namespace {

// Text-result exports run their work here, so that a failure inside (memory) gives an empty
// result instead of an exception crossing into the host.
template <typename F>
int32_t textResult(char *result, int32_t capacity, F &&make) {
    // make runs inside the try, so a throw while building the text is caught and an empty result
    // is written with the same capacity.
    try {
        return rt::putResult(result, capacity, make());
    } catch (...) {
        return rt::putResult(result, capacity, {});
    }
}

}  // namespace

extern "C" {

// The three context numbers become the quoted values appended after each completed call, in this
// order.
QEL_API int32_t QEL_COMPLETE_FONCTION_TR(const char *formula, int32_t len, int32_t context1,
                                         int32_t context2, int32_t context3, char *result,
                                         int32_t capacity) {
    return textResult(result, capacity, [&] {
        return qel::completeFormula(rt::argText(formula, len), {context1, context2, context3});
    });
}

QEL_API int32_t QEL_PARAM_EVALUATE_SHARE(const char *formula, int32_t len, int32_t context1,
                                         int32_t context2, int32_t context3, char *result,
                                         int32_t capacity) {
    return textResult(result, capacity, [&] {
        return qel::evaluateShare(rt::argText(formula, len), {context1, context2, context3});
    });
}

QEL_API int32_t QEL_PARAM_TRYEVALUATE(const char *expression, int32_t len, char *result,
                                      int32_t capacity) {
    return textResult(result, capacity,
                      [&] { return qel::tryEvaluate(rt::argText(expression, len)); });
}

QEL_API int32_t QEL_PARAM_GETPICTURE(int32_t type, const char *picture, int32_t len, char *result,
                                     int32_t capacity) {
    return textResult(result, capacity,
                      [&] { return qel::parameterPicture(type, rt::argText(picture, len)); });
}

QEL_API int32_t QEL_VALIDE_SQL(const char *value, int32_t len, char *result, int32_t capacity) {
    return textResult(result, capacity, [&] { return qel::valideSql(rt::argText(value, len)); });
}

QEL_API int32_t QEL_VALIDE_XML(const char *value, int32_t len, char *result, int32_t capacity) {
    return textResult(result, capacity, [&] { return qel::valideXml(rt::argText(value, len)); });
}

// The number reaches formatSqlNumber unchanged; the host gets the grouped text, such as
// 1,234,567.89.
QEL_API int32_t FORMATMALONGUEURSQL(double value, char *result, int32_t capacity) {
    return textResult(result, capacity, [&] { return qel::formatSqlNumber(value); });
}

}  // extern "C"
