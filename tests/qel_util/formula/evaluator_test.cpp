/*
 * Tests the rt expression evaluator with tables of inputs and expected results: accepted
 * expressions with their text value, rejected ones with their error code, nesting built to exactly
 * the depth bound, and separate checks of host functions, the function registry and number
 * formatting. Each test builds a FunctionRegistry, either empty or holding lambdas that get the
 * argument texts and write one output text (0 means success), then calls rt::evaluate and checks
 * both the error and the value. The nesting suite runs on a pthread with a 64 KiB stack, so an
 * accepted depth that overflowed the stack would crash instead of passing. One test adds and
 * removes a name on one thread while another thread evaluates.
 */
#include "qel_util/formula/evaluator.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <stdexcept>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

// One accepted expression and the exact text its evaluation must give when no host function is
// registered.
struct ValueRow {
    const char *expression;
    const char *value;
};

// Rows show as their input in test names and failures.
void PrintTo(const ValueRow &r, std::ostream *os) {
    *os << ::testing::PrintToString(std::string(r.expression));
}

class EvalValue : public ::testing::TestWithParam<ValueRow> {};

// The registry is empty, so only the grammar is exercised; any bare name or call in a row would
// fail as an unknown name.
TEST_P(EvalValue, GivesItsValue) {
    const rt::FunctionRegistry none;
    const rt::EvalResult r = rt::evaluate(GetParam().expression, none);
    EXPECT_EQ(r.error, rt::kEvalOk);
    EXPECT_EQ(r.value, GetParam().value);
}

// The rows fix the grammar. A trailing H marks hexadecimal (0FFH is 255, 12H is 18), and
// 0FFFFFFFFH reads as a signed 32-bit value, -1. Doubled quotes stand for one quote. ^ groups to
// the right (2^3^2 = 2^9 = 512) and binds tighter than a sign (-2^2 = -4). & joins text after
// arithmetic ('a' & 'b' & 2 gives "ab2"). Text with blanks around a number counts as that number,
// and '' counts as 0. Comparisons give 1 or 0, ignore trailing blanks and keep case. Results show
// 15 significant digits, so 0.1+0.2 prints 0.3.
INSTANTIATE_TEST_SUITE_P(
    Grammar, EvalValue,
    ::testing::Values(
        ValueRow{"12", "12"}, ValueRow{"  3.50 ", "3.5"}, ValueRow{"0FFH", "255"},
        ValueRow{"0080ffh", "33023"}, ValueRow{"0FFFFFFFFH", "-1"}, ValueRow{"12H", "18"},
        ValueRow{"'abc'", "abc"}, ValueRow{"'it''s'", "it's"}, ValueRow{"''", ""},
        ValueRow{"''''", "'"}, ValueRow{"1+2*3", "7"}, ValueRow{"(1+2)*3", "9"},
        ValueRow{"7/2", "3.5"}, ValueRow{"7%3", "1"}, ValueRow{"2^3^2", "512"},
        ValueRow{"-2^2", "-4"}, ValueRow{"--3", "3"}, ValueRow{"10-4-3", "3"},
        ValueRow{"1/3", "0.333333333333333"},
        ValueRow{"'a' & 'b' & 1+1", "ab2"}, ValueRow{"'5' + 1", "6"}, ValueRow{"' 5 ' * 2", "10"},
        ValueRow{"'' + 4", "4"}, ValueRow{"1 = 1", "1"}, ValueRow{"1 <> 1", "0"},
        ValueRow{"2 ~= 3", "1"}, ValueRow{"2 <= 2", "1"}, ValueRow{"3 >= 4", "0"},
        ValueRow{"'10' > 9", "1"}, ValueRow{"'abc' = 'abc  '", "1"}, ValueRow{"'a' < 'b'", "1"},
        ValueRow{"'B' = 'b'", "0"}, ValueRow{"1+1 = 2", "1"}, ValueRow{"0.1+0.2", "0.3"},
        ValueRow{"1000000*1000000*1000", "1e+15"}, ValueRow{"0-0", "0"}));

// The expression is a std::string so a row can hold generated inputs of hundreds or thousands of
// characters.
struct ErrorRow {
    std::string expression;
    int32_t error;
};

// Rows show as their input in test names and failures.
void PrintTo(const ErrorRow &r, std::ostream *os) {
    // Generated inputs are cut to their first 40 characters plus their byte count, so test names
    // and failure messages stay readable.
    const std::string &e = r.expression;
    *os << ::testing::PrintToString(e.size() <= 40 ? e
                                                   : e.substr(0, 40) + "... (" +
                                                         std::to_string(e.size()) + " bytes)");
}

class EvalError : public ::testing::TestWithParam<ErrorRow> {};

TEST_P(EvalError, FailsWithItsCode) {
    const rt::FunctionRegistry none;
    const rt::EvalResult r = rt::evaluate(GetParam().expression, none);
    // On any error the value must be empty, never a partial result.
    EXPECT_EQ(r.error, GetParam().error);
    EXPECT_EQ(r.value, "");
}

// Syntax errors cover empty or blank input, unbalanced parentheses, an open quote, a dangling
// operator, digits run into letters, a second decimal point, "==" and a stray character. Names
// with no registered function are unknown. Text that is not a number fails in arithmetic. Division
// and modulo by zero fail, including a zero that comes from text. Out of range covers hexadecimal
// wider than 32 bits, overflowing powers, and 401-digit numbers whether bare, negated, fractional
// or quoted. 5000 nested parentheses or signs hit the depth bound. One character over kEvalMaxText
// is too long.
INSTANTIATE_TEST_SUITE_P(
    BadInput, EvalError,
    ::testing::Values(
        ErrorRow{"", rt::kEvalSyntax}, ErrorRow{"   ", rt::kEvalSyntax},
        ErrorRow{"(1+2", rt::kEvalSyntax}, ErrorRow{"1+2)", rt::kEvalSyntax},
        ErrorRow{"'open", rt::kEvalSyntax}, ErrorRow{"1 +", rt::kEvalSyntax},
        ErrorRow{"12AB", rt::kEvalSyntax}, ErrorRow{"1.2.3", rt::kEvalSyntax},
        ErrorRow{"1 == 1", rt::kEvalSyntax}, ErrorRow{"#", rt::kEvalSyntax},
        ErrorRow{"UNKNOWN", rt::kEvalUnknownName}, ErrorRow{"F(1)", rt::kEvalUnknownName},
        ErrorRow{"'abc' + 1", rt::kEvalNotANumber}, ErrorRow{"1/0", rt::kEvalDivisionByZero},
        ErrorRow{"5 % (2-2)", rt::kEvalDivisionByZero}, ErrorRow{"1/'0'", rt::kEvalDivisionByZero},
        ErrorRow{"123456789H", rt::kEvalOutOfRange}, ErrorRow{"10^400", rt::kEvalOutOfRange},
        ErrorRow{"1" + std::string(400, '0'), rt::kEvalOutOfRange},
        ErrorRow{"-1" + std::string(400, '0') + ".5", rt::kEvalOutOfRange},
        ErrorRow{"'1" + std::string(400, '0') + "' + 1", rt::kEvalOutOfRange},
        ErrorRow{"-'1" + std::string(400, '0') + "'", rt::kEvalOutOfRange},
        ErrorRow{std::string(5000, '(') + "1" + std::string(5000, ')'), rt::kEvalTooDeep},
        ErrorRow{std::string(5000, '-') + "1", rt::kEvalTooDeep},
        ErrorRow{std::string(rt::kEvalMaxText + 1, ' '), rt::kEvalTooLong}));

// A literal too small for a double is not an error, unlike the overflowing literals above: 0.000…1
// + 2 gives exactly 2.
TEST(EvalNumbers, ALiteralTooSmallForADoubleIsZero) {
    const rt::FunctionRegistry none;
    const rt::EvalResult r = rt::evaluate("0." + std::string(400, '0') + "1 + 2", none);
    EXPECT_EQ(r.error, rt::kEvalOk);
    EXPECT_EQ(r.value, "2");
}

// Each "(", sign, call's argument list and "^" opens one nesting level. `unit` opens `levels` of
// them around `inner`; `close` ends them again.
struct NestingRow {
    const char *kind;
    const char *unit;
    const char *close;
    // Number of nesting levels that one unit opens; kEvalMaxDepth must be a multiple of it, so the
    // generated expression reaches the bound exactly.
    size_t levels;
    const char *inner;
    const char *value;  // of the deepest accepted expression
};

// Test names use the kind, because the generated expressions are thousands of characters long.
void PrintTo(const NestingRow &r, std::ostream *os) { *os << r.kind; }

// Repeats unit, then inner, then close the same number of times: unit "(", close ")", inner "7"
// and 3 units give "(((7)))"; signs have an empty close and give "---7".
std::string nested(const NestingRow &r, size_t units) {
    std::string e;
    for (size_t i = 0; i < units; ++i) e += r.unit;
    e += r.inner;
    for (size_t i = 0; i < units; ++i) e += r.close;
    return e;
}

// A host may evaluate on a worker thread with a small stack; 64 KiB is what such a thread gets on
// some platforms. The evaluations run there and their results are checked afterwards.
std::vector<rt::EvalResult> evaluateOn64KiBStack(const std::vector<std::string> &expressions,
                                                 const rt::FunctionRegistry &functions) {
    // pthread_create passes a single pointer, so the inputs and the result vector travel together;
    // job stays on this function's stack until the join returns.
    struct Job {
        const std::vector<std::string> &expressions;
        const rt::FunctionRegistry &functions;
        std::vector<rt::EvalResult> results;
    } job{expressions, functions, {}};
    job.results.reserve(expressions.size());
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // EXPECT rather than ASSERT, because ASSERT cannot return from a function with a non-void
    // result; a refused stack size is reported and the run goes on.
    EXPECT_EQ(pthread_attr_setstacksize(&attr, 64 * 1024), 0);
    pthread_t thread;
    const int created = pthread_create(
        &thread, &attr,
        [](void *p) -> void * {
            auto &j = *static_cast<Job *>(p);
            for (const std::string &e : j.expressions) {
                j.results.push_back(rt::evaluate(e, j.functions));
            }
            return nullptr;
        },
        &job);
    // The attributes are only read when the thread is created, so they can be destroyed before the
    // join.
    pthread_attr_destroy(&attr);
    EXPECT_EQ(created, 0);
    // The join happens only if the thread started; otherwise results stays empty and the caller's
    // size check fails.
    if (created == 0) pthread_join(thread, nullptr);
    return job.results;
}

class EvalNestingBound : public ::testing::TestWithParam<NestingRow> {};

TEST_P(EvalNestingBound, TheDeepestAcceptedEvaluationRunsOnA64KiBStack) {
    const NestingRow &r = GetParam();
    // Checks that the bound divides evenly, so the repeated units give exactly kEvalMaxDepth
    // levels.
    ASSERT_EQ(rt::kEvalMaxDepth % r.levels, 0u);
    rt::FunctionRegistry functions;
    // F returns its first argument, or empty text when it has none, so nested calls pass the inner
    // value straight through.
    functions.add("F", [](const std::vector<std::string> &args, std::string &out) {
        out = args.empty() ? "" : args.front();
        return 0;
    });
    // deepest sits exactly at the bound. One more "(" or sign around it opens one level too many,
    // so the second and third evaluations must report kEvalTooDeep.
    const std::string deepest = nested(r, rt::kEvalMaxDepth / r.levels);
    const std::vector<rt::EvalResult> results =
        evaluateOn64KiBStack({deepest, "(" + deepest + ")", "-" + deepest}, functions);
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0].error, rt::kEvalOk);
    EXPECT_EQ(results[0].value, r.value);
    EXPECT_EQ(results[1].error, rt::kEvalTooDeep);
    EXPECT_EQ(results[2].error, rt::kEvalTooDeep);
}

// In the mixed row each unit opens four levels (sign, argument list, ^ and parenthesis) and "))"
// closes them. Whatever is inside, the comparison gives 0 or 1, 1 raised to either is 1, F passes
// 1 on and the sign makes -1, so every depth gives -1. In the exponents row, 1^…^7 is 1 for the
// same reason.
INSTANTIATE_TEST_SUITE_P(
    Kinds, EvalNestingBound,
    ::testing::Values(NestingRow{"parentheses", "(", ")", 1, "7", "7"},
                      NestingRow{"signs", "-", "", 1, "7", "7"},
                      NestingRow{"calls", "F(", ")", 1, "7", "7"},
                      NestingRow{"exponents", "1^", "", 1, "7", "1"},
                      NestingRow{"mixed", "-F(1^(0=1*1+1&", "))", 4, "0", "-1"}),
    [](const auto &row) { return std::string(row.param.kind); });

// This depth is below the bound and runs on the ordinary test-thread stack, so depths short of the
// exact bound are checked too.
TEST(EvalNesting, DepthJustInsideTheBoundIsEvaluated) {
    const rt::FunctionRegistry none;
    const size_t depth = rt::kEvalMaxDepth / 2 - 1;
    const rt::EvalResult r =
        rt::evaluate(std::string(depth, '(') + "4" + std::string(depth, ')'), none);
    EXPECT_EQ(r.error, rt::kEvalOk);
    EXPECT_EQ(r.value, "4");
}

// Call names match without case (JOIN finds "Join") and may contain a colon after the first
// character. Each argument arrives as its evaluated text: 'a''b' as a'b, 1+1 as "2", '' as empty.
// An unclosed argument list or a trailing comma is a syntax error.
TEST(EvalHostFunctions, ReceiveTextsAndReturnTexts) {
    rt::FunctionRegistry functions;
    std::vector<std::string> seen;
    ASSERT_TRUE(functions.add("Join", [&](const std::vector<std::string> &args, std::string &out) {
        seen = args;
        out.clear();
        for (const std::string &a : args) out += "[" + a + "]";
        return 0;
    }));
    ASSERT_TRUE(functions.add("GLO:NAME", [](const std::vector<std::string> &args, std::string &out) {
        // Returns its fixed text only when it gets no arguments, so both the bare "glo:name" and
        // "glo:name()" show that an empty argument list is passed.
        out = args.empty() ? "Tapwire" : "?";
        return 0;
    }));
    const rt::EvalResult r = rt::evaluate("JOIN('a''b', 1+1, 0.5, glo:name, '') & '!'", functions);
    EXPECT_EQ(r.error, rt::kEvalOk);
    EXPECT_EQ(r.value, "[a'b][2][0.5][Tapwire][]!");
    EXPECT_EQ(seen, (std::vector<std::string>{"a'b", "2", "0.5", "Tapwire", ""}));

    EXPECT_EQ(rt::evaluate("join()", functions).value, "");
    EXPECT_EQ(rt::evaluate("glo:name()", functions).value, "Tapwire");
    EXPECT_EQ(rt::evaluate("join(1", functions).error, rt::kEvalSyntax);
    EXPECT_EQ(rt::evaluate("join(1,)", functions).error, rt::kEvalSyntax);
}

// Both a non-zero return (3 here) and an exception leaving the callback become kEvalHostFailure;
// the exception does not reach the caller of rt::evaluate.
TEST(EvalHostFunctions, AFailingOrThrowingFunctionFailsTheEvaluation) {
    rt::FunctionRegistry functions;
    functions.add("FAIL", [](const std::vector<std::string> &, std::string &) { return 3; });
    functions.add("THROW", [](const std::vector<std::string> &, std::string &) -> int32_t {
        throw std::runtime_error("host");
    });
    EXPECT_EQ(rt::evaluate("FAIL(1)", functions).error, rt::kEvalHostFailure);
    EXPECT_EQ(rt::evaluate("'x' & THROW", functions).error, rt::kEvalHostFailure);
}

// Host results are text. + and = convert "12" to a number, while & keeps it as text.
TEST(EvalHostFunctions, ResultsAreUsedAsNumbersWhereArithmeticNeedsThem) {
    rt::FunctionRegistry functions;
    functions.add("QTY", [](const std::vector<std::string> &, std::string &out) {
        out = "12";
        return 0;
    });
    EXPECT_EQ(rt::evaluate("QTY * 2 + 1", functions).value, "25");
    EXPECT_EQ(rt::evaluate("QTY = 12", functions).value, "1");
    EXPECT_EQ(rt::evaluate("QTY & 'x'", functions).value, "12x");
}

// AGAIN evaluates itself from inside its own callback. The chain stops after kEvalMaxReentry
// calls. The innermost evaluation fails, and each callback returns that error as its own non-zero
// result, so the outermost evaluation reports a host failure.
TEST(EvalHostFunctions, EvaluationFromInsideAFunctionIsBounded) {
    rt::FunctionRegistry functions;
    int calls = 0;
    functions.add("AGAIN", [&](const std::vector<std::string> &, std::string &out) {
        ++calls;
        const rt::EvalResult inner = rt::evaluate("AGAIN", functions);
        if (inner.error != rt::kEvalOk) return inner.error;
        out = inner.value;
        return 0;
    });
    EXPECT_EQ(rt::evaluate("AGAIN", functions).error, rt::kEvalHostFailure);
    EXPECT_EQ(calls, rt::kEvalMaxReentry);
}

TEST(EvalRegistry, NamesAreCheckedAndMatchedWithoutCase) {
    rt::FunctionRegistry functions;
    const auto one = [](const std::vector<std::string> &, std::string &out) {
        out = "1";
        return 0;
    };
    // Rejected names: empty, a leading digit, a blank, a hyphen and a leading colon.
    for (const char *bad : {"", "1ABC", "A B", "A-B", ":A"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(functions.add(bad, one));
    }
    // 50 characters is the longest name accepted.
    EXPECT_FALSE(functions.add(std::string(51, 'A'), one));
    EXPECT_TRUE(functions.add(std::string(50, 'A'), one));
    // A registration without a callable is refused.
    EXPECT_FALSE(functions.add("EMPTY", rt::HostFunction{}));

    EXPECT_TRUE(functions.add("tr_noreel", one));
    EXPECT_NE(functions.find("TR_NOREEL"), nullptr);
    // remove matches without case, like find, and returns false once the name is gone.
    EXPECT_TRUE(functions.remove("Tr_NoReel"));
    EXPECT_FALSE(functions.remove("TR_NOREEL"));
    EXPECT_EQ(rt::evaluate("TR_NOREEL", functions).error, rt::kEvalUnknownName);
    // clear drops every name, including the 50-character one.
    functions.clear();
    EXPECT_EQ(functions.find(std::string(50, 'A')), nullptr);
}

TEST(EvalRegistry, ConcurrentRegistrationAndEvaluationStayConsistent) {
    rt::FunctionRegistry functions;
    functions.add("STABLE", [](const std::vector<std::string> &, std::string &out) {
        out = "s";
        return 0;
    });
    // The second thread adds and removes CHURN 2000 times while this thread evaluates an
    // expression that uses only STABLE. Every evaluation must still find STABLE and give "ss".
    std::thread churn([&] {
        for (int i = 0; i < 2000; ++i) {
            functions.add("CHURN", [](const std::vector<std::string> &, std::string &out) {
                out = "c";
                return 0;
            });
            functions.remove("CHURN");
        }
    });
    int wrong = 0;
    for (int i = 0; i < 2000; ++i) {
        const rt::EvalResult r = rt::evaluate("STABLE & STABLE", functions);
        // Mismatches are counted instead of checked inside the loop, so a failure gives one
        // message rather than thousands.
        if (r.error != rt::kEvalOk || r.value != "ss") ++wrong;
    }
    churn.join();
    EXPECT_EQ(wrong, 0);
}

// Negative zero prints as "0", whole values print without a decimal point, and a 15-digit whole
// number prints in full rather than in exponent form.
TEST(EvalFormatNumber, WholeAndFractionalNumbers) {
    EXPECT_EQ(rt::formatNumber(0.0), "0");
    EXPECT_EQ(rt::formatNumber(-0.0), "0");
    EXPECT_EQ(rt::formatNumber(-42), "-42");
    EXPECT_EQ(rt::formatNumber(999999999999999.0), "999999999999999");
    EXPECT_EQ(rt::formatNumber(-2.25), "-2.25");
}

}  // namespace
