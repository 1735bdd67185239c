/*
 * Tests the formula layer: completion, which quotes the arguments of known calls and adds three
 * context numbers; evaluation, which sends completed formulas to host callbacks registered through
 * the C ABI; and helpers for SQL and XML escaping, display pictures and SQL number text. The
 * complete helper and the fixture's share and tryEvaluate call the C entry points with buffers
 * larger than kFormulaMax. They check that the returned count equals the length of the
 * NUL-terminated text written. Host callbacks get their arguments as pointer and length arrays,
 * write a cut, NUL-terminated answer into the capacity given, and return the full length. The
 * fixture clears the registry before and after each test, so registrations never reach another
 * test.
 */
#include "qel_util/formula/formula.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "qel/utilities.h"
#include "tests/support/abi_checks.h"

namespace {

// Converts to the int32_t lengths the C ABI takes; every text in these tests is far below the
// int32_t limit.
int32_t len(std::string_view s) { return static_cast<int32_t>(s.size()); }

// The default context 7, 0, -3 matches the expected rows. The 9000-byte buffer is larger than
// kFormulaMax, so only the formula limit can cut the result. The result is trimmed at the first
// NUL, and the returned count must equal that length.
std::string complete(std::string_view formula, int32_t c1 = 7, int32_t c2 = 0, int32_t c3 = -3) {
    std::string out(9000, '\0');
    const int32_t n = QEL_COMPLETE_FONCTION_TR(formula.data(), len(formula), c1, c2, c3, out.data(),
                                               len(out));
    out.resize(std::strlen(out.c_str()));
    EXPECT_EQ(n, len(out));
    return out;
}

struct CompletionRow {
    const char *formula;
    const char *completed;  // with context 7, 0, -3
};

// Rows show as their input in test names and failures.
void PrintTo(const CompletionRow &r, std::ostream *os) {
    *os << ::testing::PrintToString(std::string(r.formula));
}

class FormulaCompletion : public ::testing::TestWithParam<CompletionRow> {};

TEST_P(FormulaCompletion, MatchesTheWorkedExample) {
    // The C entry point and the qel::completeFormula wrapper must give the same text.
    EXPECT_EQ(complete(GetParam().formula), GetParam().completed);
    EXPECT_EQ(qel::completeFormula(GetParam().formula, {7, 0, -3}), GetParam().completed);
}

// Known calls have each argument quoted and 7, 0, -3 added, and their names are uppercased even
// inside a longer word (xtr_noreel). EXECUTE_TRANSACTION keeps two names and joins the rest into
// one argument. TR_FICHIERSQL gets no context unless it has four parameters, and then becomes
// TR_FICHIERSQL_VARIABLE. TR_SCRIPT wraps its whole text once. Only the SQL statement calls double
// inner quotes. Blanks inside arguments stay, trailing blanks of the formula go, and a name
// without parentheses is left alone.
INSTANTIATE_TEST_SUITE_P(
    Examples, FormulaCompletion,
    ::testing::Values(
        CompletionRow{"TR_NOREEL(5,XYZ)", "TR_NOREEL('5','XYZ','7','0','-3')"},
        CompletionRow{"EXECUTE_TRANSACTION(ENTREE,SORTIE,A=1,B=2)",
                      "EXECUTE_TRANSACTION('ENTREE','SORTIE','A=1,B=2','7','0','-3')"},
        CompletionRow{"EXECUTE_TRANSACTION(A,B)", "EXECUTE_TRANSACTION('A,B','7','0','-3')"},
        CompletionRow{"TR_SELECTIONSQL(SELECT A, B FROM T,1,2,3,4,5,6)",
                      "TR_SELECTIONSQL('SELECT A, B FROM T','1','2','3','4','5','6','7','0','-3')"},
        CompletionRow{"TR_SELECTIONSQL(A,B)", "TR_SELECTIONSQL('A','B','7','0','-3')"},
        CompletionRow{"TR_FICHIERSQL(SELECT A, B FROM T)", "TR_FICHIERSQL('SELECT A, B FROM T')"},
        CompletionRow{"TR_FICHIERSQL(SELECT A FROM T,P1,P2,P3,P4)",
                      "TR_FICHIERSQL_VARIABLE('SELECT A FROM T','P1','P2','P3','P4','7','0','-3')"},
        CompletionRow{"TR_FICHIERSQL(F1)", "TR_FICHIERSQL('F1')"},
        CompletionRow{"TR_FICHIERSQL(F,P1,P2,P3,P4)",
                      "TR_FICHIERSQL_VARIABLE('F','P1','P2','P3','P4','7','0','-3')"},
        CompletionRow{"TR_FICHIERSQL(SELECT X,Y)", "TR_FICHIERSQL('SELECT X,Y')"},
        CompletionRow{"xtr_noreel(1)", "xTR_NOREEL('1','7','0','-3')"},
        CompletionRow{"TR_NOREEL()", "TR_NOREEL('','7','0','-3')"},
        CompletionRow{"TR_SCRIPT(A,B)", "TR_SCRIPT('A,B')"},
        CompletionRow{"TR_NOREEL(1, 2)", "TR_NOREEL('1',' 2','7','0','-3')"},
        CompletionRow{"TR_SELECTIONINT(A,F(B))", "TR_SELECTIONINT('A','F(B)','7','0','-3')"},
        CompletionRow{"EXECUTE_REQUETE_SQL(UPDATE T SET N='x', M=1)",
                      "EXECUTE_REQUETE_SQL('UPDATE T SET N=''x'', M=1','7','0','-3')"},
        CompletionRow{"EXECUTE_TRANSACTION(E,S,N='x')",
                      "EXECUTE_TRANSACTION('E','S','N=''x''','7','0','-3')"},
        CompletionRow{"TR_NOREEL(O'K)", "TR_NOREEL('O'K','7','0','-3')"},
        CompletionRow{"TR_SCRIPT(it's)", "TR_SCRIPT('it's')"},
        CompletionRow{"TR_NOREEL(F(1,2))", "TR_NOREEL('F('1','2','7','0','-3')','7','0','-3')"},
        CompletionRow{"TR_NOREEL(1) + tr_noreel(2)",
                      "TR_NOREEL('1','7','0','-3') + TR_NOREEL('2','7','0','-3')"},
        CompletionRow{"TR_SCRIPT(X) & PRINT_REPORT(R) & TR_FICHIERINT(F)",
                      "TR_SCRIPT('X') & PRINT_REPORT('R','7','0','-3') & "
                      "TR_FICHIERINT('F','7','0','-3')"},
        CompletionRow{"TR_NOREEL (5)", "TR_NOREEL ('5','7','0','-3')"},
        CompletionRow{"TR_NOREEL+1", "TR_NOREEL+1"},
        // a nested call searched first leaves its placeholder in the outer call's text
        CompletionRow{"TR_NOREEL(TR_SELECTIONINT(A))",
                      "TR_NOREEL('QELREQUETESQL001','7','0','-3')"},
        CompletionRow{"1 + 2   ", "1 + 2"}, CompletionRow{"", ""}, CompletionRow{"   ", ""}));

// The most negative and most positive int32_t values are written with every digit and their sign.
TEST(FormulaCompletionContext, NumbersAreWrittenInFull) {
    EXPECT_EQ(complete("TR_NOREEL(1)", std::numeric_limits<int32_t>::min(),
                       std::numeric_limits<int32_t>::max(), 0),
              "TR_NOREEL('1','-2147483648','2147483647','0')");
    // The same completion also goes through the shared result-buffer checks with its expected
    // text.
    expectResultAbi([](char *o, int32_t c) { return QEL_COMPLETE_FONCTION_TR("TR_NOREEL()", 11, 1, 2, 3, o, c); },
                    "TR_NOREEL('','1','2','3')");
}

// Without a closing parenthesis the last argument is opened but never closed and no context is
// added. A ")" that comes first closes a list, so the context lands there. Each extra "(" opens
// another quoted argument. A bare EXECUTE_TRANSACTION still gets an empty argument and the
// context, while a bare TR_FICHIERSQL does not.
TEST(FormulaBadInput, UnbalancedParenthesesAreBounded) {
    EXPECT_EQ(complete("TR_NOREEL(1"), "TR_NOREEL('1");
    EXPECT_EQ(complete("TR_NOREEL)1("), "TR_NOREEL','7','0','-3')1('");
    EXPECT_EQ(complete("TR_NOREEL((((("), "TR_NOREEL('('('('('");
    EXPECT_EQ(complete("TR_FICHIERSQL("), "TR_FICHIERSQL('");
    EXPECT_EQ(complete("TR_FICHIERSQL"), "TR_FICHIERSQL");
    EXPECT_EQ(complete("EXECUTE_TRANSACTION"), "EXECUTE_TRANSACTION('','7','0','-3')");
}

// With only one parameter after the query, the query is quoted like any other argument; a query of
// just " FROM " counts as one argument too.
TEST(FormulaBadInput, QuerySelectionWithFromAndTooFewArgumentsIsQuotedLikeAnyCall) {
    EXPECT_EQ(complete("TR_SELECTIONSQL(SELECT A FROM T,1)"),
              "TR_SELECTIONSQL('SELECT A FROM T','1','7','0','-3')");
    EXPECT_EQ(complete("TR_SELECTIONSQL( FROM )"), "TR_SELECTIONSQL(' FROM ','7','0','-3')");
}

TEST(FormulaBadInput, FormulaIsCutAt7500AndSoIsTheResult) {
    const std::string call = "TR_NOREEL(1)";
    // The call is 12 characters, so kFormulaMax - 12 letters in front make the formula end exactly
    // at the limit, with the closing parenthesis as its last character.
    const std::string atLimit = std::string(qel::kFormulaMax - call.size(), 'A') + call;
    const std::string completed = complete(atLimit);
    // Completion makes the text longer, but the result is cut back to kFormulaMax.
    EXPECT_EQ(completed.size(), qel::kFormulaMax);
    EXPECT_EQ(completed, (std::string(qel::kFormulaMax - call.size(), 'A') +
                          "TR_NOREEL('1','7','0','-3')")
                             .substr(0, qel::kFormulaMax));
    // One character more pushes the closing parenthesis out of the formula before completion.
    const std::string beyond = "A" + atLimit;
    // The extra letter pushes ")" past the limit, so the call is completed like the unclosed
    // "TR_NOREEL(1" above.
    EXPECT_EQ(complete(beyond), (std::string(qel::kFormulaMax - call.size() + 1, 'A') +
                                 "TR_NOREEL('1")
                                    .substr(0, qel::kFormulaMax));
}

TEST(FormulaBadInput, HundredsOfCallsAreNumberedAndPutBack) {
    std::string formula;
    std::string expected;
    // Adds numbered calls until the formula is within 20 characters of the limit, which gives
    // hundreds of calls, each expected quoted and followed by the context.
    for (int i = 0; formula.size() + 20 < qel::kFormulaMax; ++i) {
        formula += "TR_NOREEL(" + std::to_string(i) + ")&";
        expected += "TR_NOREEL('" + std::to_string(i) + "','7','0','-3')&";
    }
    // Both texts lose their trailing "&".
    expected.pop_back();
    formula.pop_back();
    const std::string completed = complete(formula);
    EXPECT_EQ(completed, expected.substr(0, qel::kFormulaMax));
    // No "QELREQUETESQL" text may remain in the output, so every call has been written back.
    EXPECT_EQ(completed.find("QELREQUETESQL"), std::string::npos);

    // Thousands of calls in a longer text: only the first 7,500 characters take part.
    std::string many;
    // 3000 calls of 11 characters make 33,000 characters; only the first kFormulaMax take part,
    // and the result is exactly that long.
    for (int i = 0; i < 3000; ++i) many += "TR_NOREEL()";
    const std::string out = complete(many);
    EXPECT_EQ(out.size(), qel::kFormulaMax);
    EXPECT_EQ(out.find("QELREQUETESQL"), std::string::npos);
}

// ---- Evaluation through host functions registered with the C ABI ---------------------------

struct HostLog {
    // Incremented by callbacks that get this record as user data, so a test can see that the host
    // was called.
    int calls = 0;
};

// Answers with its arguments joined by "|".
int32_t joinArgs(void *user, int32_t argc, const char *const *argv, const int32_t *argLen,
                 char *result, int32_t capacity) {
    // user may be null, as in the registrations of the ABI test.
    if (user != nullptr) ++static_cast<HostLog *>(user)->calls;
    std::string joined;
    for (int32_t i = 0; i < argc; ++i) {
        if (i) joined += '|';
        joined.append(argv[i], static_cast<size_t>(argLen[i]));
    }
    // argv must hold argc pointers followed by a null one; if the null entry is missing the
    // callback fails and the evaluation shows it.
    if (argv[argc] != nullptr) return -1;
    // Writes at most capacity - 1 characters plus a NUL, but returns the full length, so the
    // caller can see the answer was cut.
    if (capacity > 0) {
        const size_t n = std::min(joined.size(), static_cast<size_t>(capacity - 1));
        std::memcpy(result, joined.data(), n);
        result[n] = '\0';
    }
    return static_cast<int32_t>(joined.size());
}

int32_t failing(void *, int32_t, const char *const *, const int32_t *, char *, int32_t) {
    return -1;
}

// Always answers with 1000 characters and counts each call; user must point to a HostLog.
int32_t longAnswer(void *user, int32_t, const char *const *, const int32_t *, char *result,
                   int32_t capacity) {
    ++static_cast<HostLog *>(user)->calls;
    const std::string text(1000, 'L');
    if (capacity > 0) {
        const size_t n = std::min(text.size(), static_cast<size_t>(capacity - 1));
        std::memcpy(result, text.data(), n);
        result[n] = '\0';
    }
    return static_cast<int32_t>(text.size());
}

// Answers with as many "L" as the size_t that userData points to.
int32_t sizedAnswer(void *user, int32_t, const char *const *, const int32_t *, char *result,
                    int32_t capacity) {
    const size_t size = *static_cast<const size_t *>(user);
    if (capacity > 0) {
        const size_t n = std::min(size, static_cast<size_t>(capacity - 1));
        std::memset(result, 'L', n);
        result[n] = '\0';
    }
    // The largest size tested is 2 MiB, which fits in the int32_t result.
    return static_cast<int32_t>(size);
}

class FormulaEvaluation : public ::testing::Test {
protected:
    // Clears the registry first, then registers seven names that all answer with joinArgs, so each
    // evaluation shows exactly which arguments the completed formula passed. ASSERT stops the test
    // if any registration does not return 1.
    void SetUp() override {
        QEL_EVAL_CLEAR();
        for (const char *name : {"TR_NOREEL", "TR_SELECTIONSQL", "TR_FICHIERSQL",
                                 "TR_FICHIERSQL_VARIABLE", "EXECUTE_TRANSACTION",
                                 "EXECUTE_REQUETE_SQL", "TR_SCRIPT"}) {
            ASSERT_EQ(QEL_EVAL_REGISTER(name, len(name), joinArgs, &log_), 1);
        }
    }
    void TearDown() override { QEL_EVAL_CLEAR(); }

    // Completes the formula with context 7, 0, -3 and then evaluates it; the 8000-byte buffer is
    // larger than kFormulaMax.
    static std::string share(std::string_view formula) {
        char out[8000];
        const int32_t n = QEL_PARAM_EVALUATE_SHARE(formula.data(), len(formula), 7, 0, -3, out,
                                                   sizeof out);
        EXPECT_EQ(n, static_cast<int32_t>(std::strlen(out)));
        return out;
    }
    // Evaluates the expression as written, with no completion.
    static std::string tryEvaluate(std::string_view expression) {
        char out[8000];
        const int32_t n = QEL_PARAM_TRYEVALUATE(expression.data(), len(expression), out, sizeof out);
        EXPECT_EQ(n, static_cast<int32_t>(std::strlen(out)));
        return out;
    }

    HostLog log_;
};

TEST_F(FormulaEvaluation, CompletedFormulasCallTheHostWithTheirArguments) {
    struct Row {
        const char *formula;
        const char *value;
    };
    // The host gets the arguments without the quotes completion added, and inner quotes doubled by
    // completion come back single ('x'). One-argument TR_FICHIERSQL and TR_SCRIPT get no context.
    const Row rows[] = {
        {"TR_NOREEL(5,XYZ)", "5|XYZ|7|0|-3"},
        {"tr_noreel()", "|7|0|-3"},
        {"EXECUTE_TRANSACTION(ENTREE,SORTIE,N='x',B=2)", "ENTREE|SORTIE|N='x',B=2|7|0|-3"},
        {"EXECUTE_REQUETE_SQL(DELETE FROM T WHERE N='a')", "DELETE FROM T WHERE N='a'|7|0|-3"},
        {"TR_SELECTIONSQL(SELECT A, B FROM T,1,2,3,4,5,6)",
         "SELECT A, B FROM T|1|2|3|4|5|6|7|0|-3"},
        {"TR_FICHIERSQL(SELECT A, B FROM T)", "SELECT A, B FROM T"},
        {"TR_FICHIERSQL(SELECT A FROM T,P1,P2,P3,P4)", "SELECT A FROM T|P1|P2|P3|P4|7|0|-3"},
        {"TR_SCRIPT(A,B)", "A,B"},
        {"TR_NOREEL(1) & ' then ' & TR_NOREEL(2)", "1|7|0|-3 then 2|7|0|-3"},
        {"'no call'", "no call"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.formula);
        EXPECT_EQ(share(r.formula), r.value);
        // The qel::evaluateShare wrapper must agree with the C entry point.
        EXPECT_EQ(qel::evaluateShare(r.formula, {7, 0, -3}), r.value);
    }
    // Shows that the rows reached the host callback rather than some fallback text.
    EXPECT_GT(log_.calls, 0);
}

TEST_F(FormulaEvaluation, FallBacks) {
    struct Row {
        const char *expression;
        const char *value;
    };
    // tryEvaluate never reports an error. An unknown word comes back as written without its
    // trailing blanks, and a failed call, a division by zero or a stray quote comes back
    // unchanged.
    const Row rows[] = {
        {"1+2", "3"},
        {"'a' & 'b'", "ab"},
        {"HELLO", "HELLO"},            // unknown word: taken as a text literal
        {"HELLO  ", "HELLO"},
        {"UNKNOWN(1)", "UNKNOWN(1)"},  // a failed call comes back as written
        {"L'eau", "L'eau"},            // not even a text literal
        {"1/0", "1/0"},
        {"", ""},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.expression);
        EXPECT_EQ(tryEvaluate(r.expression), r.value);
    }
    // A registered name without parentheses is a variable: called with no argument.
    EXPECT_EQ(tryEvaluate("TR_NOREEL"), "");
    ASSERT_EQ(QEL_EVAL_REGISTER("FAILS", 5, failing, nullptr), 1);
    // One failing call makes share return the completed formula, so the working TR_NOREEL(2) shows
    // up completed but not evaluated.
    EXPECT_EQ(share("FAILS(1) & TR_NOREEL(2)"), "FAILS(1) & TR_NOREEL('2','7','0','-3')");
    ASSERT_EQ(QEL_EVAL_UNREGISTER("TR_NOREEL", 9), 1);
    // Once the name is removed, the call is unknown and share again returns the completed text.
    EXPECT_EQ(share("TR_NOREEL(5)"), "TR_NOREEL('5','7','0','-3')");
}

TEST_F(FormulaEvaluation, LongHostResultsAreAskedForAgainInFull) {
    HostLog longLog;
    ASSERT_EQ(QEL_EVAL_REGISTER("LONGTEXT", 8, longAnswer, &longLog), 1);
    EXPECT_EQ(tryEvaluate("LONGTEXT"), std::string(1000, 'L'));
    // Two calls: the first answer was longer than the buffer offered, so the callback was called
    // again with room for the length it returned.
    EXPECT_EQ(longLog.calls, 2);
    // ... and the evaluation result is cut at 7,500 characters.
    EXPECT_EQ(tryEvaluate("LONGTEXT & LONGTEXT & LONGTEXT & LONGTEXT & LONGTEXT & LONGTEXT & "
                          "LONGTEXT & LONGTEXT"),
              std::string(qel::kFormulaMax, 'L'));
}

TEST_F(FormulaEvaluation, AHostResultBeyondTheTextBoundIsTooLongNotAHostFailure) {
    constexpr size_t kMax = 1048576;  // the bound the header documents
    struct Row {
        size_t size;
        int32_t error;
    };
    // An answer of exactly kMax is accepted even though out holds only 8 bytes, and the full
    // length is returned. One byte more, or twice kMax, gives QEL_EVAL_TOO_LONG with 0 returned.
    for (const Row &r : {Row{kMax, QEL_EVAL_OK}, Row{kMax + 1, QEL_EVAL_TOO_LONG},
                         Row{2 * kMax, QEL_EVAL_TOO_LONG}}) {
        SCOPED_TRACE(r.size);
        size_t size = r.size;
        // Registering BIG again on each pass must succeed. size is a local that stays alive for
        // the whole evaluation that reads it.
        ASSERT_EQ(QEL_EVAL_REGISTER("BIG", 3, sizedAnswer, &size), 1);
        int32_t error = -1;
        char out[8];
        const int32_t n = QEL_EVALUATE("BIG", 3, &error, out, sizeof out);
        EXPECT_EQ(error, r.error);
        EXPECT_EQ(n, r.error == QEL_EVAL_OK ? static_cast<int32_t>(r.size) : 0);
    }
}

TEST_F(FormulaEvaluation, RegistrationThroughTheAbi) {
    // Registration returns 0 for an empty name, a leading digit or a null callback; removing a
    // name never registered also returns 0.
    EXPECT_EQ(QEL_EVAL_REGISTER("", 0, joinArgs, nullptr), 0);
    EXPECT_EQ(QEL_EVAL_REGISTER("9LIVES", 6, joinArgs, nullptr), 0);
    EXPECT_EQ(QEL_EVAL_REGISTER("OK", 2, nullptr, nullptr), 0);
    EXPECT_EQ(QEL_EVAL_UNREGISTER("NEVER", 5), 0);
    EXPECT_EQ(QEL_EVAL_REGISTER("JOIN", 4, joinArgs, nullptr), 1);

    int32_t error = -1;
    char out[64];
    // The return value is the length of "1|b".
    EXPECT_EQ(QEL_EVALUATE("join(1, 'b')", 12, &error, out, sizeof out), 3);
    EXPECT_EQ(error, QEL_EVAL_OK);
    EXPECT_STREQ(out, "1|b");
    // error may be null when the caller does not want the code.
    expectResultAbi([](char *o, int32_t c) { return QEL_EVALUATE("'abcdef'", 8, nullptr, o, c); },
                    "abcdef");

    struct ErrorRow {
        const char *expression;
        int32_t error;
    };
    for (const ErrorRow &r : {ErrorRow{"(1", QEL_EVAL_SYNTAX}, ErrorRow{"NOPE", QEL_EVAL_UNKNOWN_NAME},
                              ErrorRow{"'a'*2", QEL_EVAL_NOT_A_NUMBER},
                              ErrorRow{"1/0", QEL_EVAL_DIVISION_BY_ZERO},
                              ErrorRow{"123456789H", QEL_EVAL_OUT_OF_RANGE}}) {
        SCOPED_TRACE(r.expression);
        // Filling the buffer with '#' shows that an error writes an empty string rather than
        // leaving old content.
        std::memset(out, '#', sizeof out);
        EXPECT_EQ(QEL_EVALUATE(r.expression, len(r.expression), &error, out, sizeof out), 0);
        EXPECT_EQ(error, r.error);
        EXPECT_STREQ(out, "");
    }
    QEL_EVAL_CLEAR();
    // After clear, JOIN is unknown. A null buffer with zero capacity is accepted, and the error is
    // still reported.
    EXPECT_EQ(QEL_EVALUATE("JOIN(1)", 7, &error, nullptr, 0), 0);
    EXPECT_EQ(error, QEL_EVAL_UNKNOWN_NAME);
}

// ---- SQL and XML helpers, pictures, numbers --------------------------------------------------

TEST(FormulaTextHelpers, SqlAndXml) {
    struct Row {
        std::string value;
        std::string sql;
        std::string xml;
    };
    // SQL doubles single quotes and trims trailing blanks. XML writes <, > and & as entities (& as
    // &#38;), leaves quotes alone and also trims. Neither touches the other's special characters,
    // and an existing entity is escaped again.
    const Row rows[] = {
        {"a<b & c>d", "a<b & c>d", "a&lt;b &#38; c&gt;d"},
        {"L'eau  ", "L''eau", "L'eau"},
        {"''", "''''", "''"},
        {"&lt;", "&lt;", "&#38;lt;"},
        {"\"q\"", "\"q\"", "\"q\""},
        {"", "", ""},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.value);
        char out[64];
        EXPECT_EQ(QEL_VALIDE_SQL(r.value.data(), len(r.value), out, sizeof out), len(r.sql));
        EXPECT_EQ(std::string(out), r.sql);
        EXPECT_EQ(QEL_VALIDE_XML(r.value.data(), len(r.value), out, sizeof out), len(r.xml));
        EXPECT_EQ(std::string(out), r.xml);
    }
    // The XML helper also goes through the shared result-buffer checks.
    expectResultAbi([](char *o, int32_t c) { return QEL_VALIDE_XML("<>", 2, o, c); }, "&lt;&gt;");
}

TEST(FormulaTextHelpers, Pictures) {
    struct Row {
        int32_t type;
        std::string picture;
        std::string result;
    };
    // With a blank picture, types 1, 3 and 4 give @s255, type 2 gives @n-12.2 and other types give
    // empty text. A given picture is trimmed and prefixed with @, whatever the type.
    const Row rows[] = {
        {1, "", "@s255"},         {3, "   ", "@s255"},    {4, "", "@s255"},
        {2, "", "@n-12.2"},       {0, "", ""},            {5, "", ""},
        {-1, "", ""},             {2, "d6  ", "@d6"},     {9, "n$10.2", "@n$10.2"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.type);
        char out[32];
        EXPECT_EQ(QEL_PARAM_GETPICTURE(r.type, r.picture.data(), len(r.picture), out, sizeof out),
                  len(r.result));
        EXPECT_EQ(std::string(out), r.result);
    }
}

struct NumberRow {
    double value;
    const char *text;
};

// Rows show as their input in test names and failures.
void PrintTo(const NumberRow &r, std::ostream *os) {
    *os << ::testing::PrintToString(r.value);
}

class FormulaSqlNumber : public ::testing::TestWithParam<NumberRow> {};

// The number is rounded to two decimals and written with thousands separators; trailing zeros and
// a bare decimal point are then dropped.
TEST_P(FormulaSqlNumber, PictureThenTrailingZeros) {
    char out[32];
    const int32_t n = FORMATMALONGUEURSQL(GetParam().value, out, sizeof out);
    EXPECT_STREQ(out, GetParam().text);
    EXPECT_EQ(n, static_cast<int32_t>(std::strlen(GetParam().text)));
}

// Rows show rounding (0.456 to 0.46), that a value rounding to zero loses its sign (-0.001 gives
// "0"), and that NaN and infinity give "0".
INSTANTIATE_TEST_SUITE_P(
    Values, FormulaSqlNumber,
    ::testing::Values(NumberRow{12.5, "12.5"}, NumberRow{12, "12"},
                      NumberRow{1234.56, "1,234.56"}, NumberRow{100, "100"},
                      NumberRow{-3.10, "-3.1"}, NumberRow{0, "0"}, NumberRow{-0.001, "0"},
                      NumberRow{0.1, "0.1"}, NumberRow{1000, "1,000"}, NumberRow{10.10, "10.1"},
                      NumberRow{-1234.5, "-1,234.5"}, NumberRow{0.456, "0.46"},
                      NumberRow{-99999999.99, "-99,999,999.99"},
                      NumberRow{1234567.891, "1,234,567.89"},
                      // wider than the 14 positions: written in full
                      NumberRow{1e9, "1,000,000,000"},
                      NumberRow{std::numeric_limits<double>::quiet_NaN(), "0"},
                      NumberRow{std::numeric_limits<double>::infinity(), "0"}));

}  // namespace
