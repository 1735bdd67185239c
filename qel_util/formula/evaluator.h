// The expression evaluator that formulas are written for: turns an expression text into a value
// text, calling the functions and variables that the host program has registered.
//
// Grammar (blanks, tabs and line ends between tokens are ignored; names are matched without regard
// to letter case):
//
//   expression := concat [ compare-op concat ]...          (left to right)
//   compare-op := "=" | "<>" | "~=" | "<" | "<=" | ">" | ">="
//   concat     := sum [ "&" sum ]...                       text concatenation
//   sum        := product [ ("+" | "-") product ]...
//   product    := unary [ ("*" | "/" | "%") unary ]...     "%" is the remainder
//   unary      := ("-" | "+") unary | power
//   power      := primary [ "^" unary ]                    right-associative
//   primary    := number | text | call | "(" expression ")"
//   number     := digits [ "." digits ]                    decimal
//               | digit hexdigits... ("H" | "h")           hexadecimal, at most 8 significant
//                                                          digits, read as a signed 32-bit value
//                                                          (FFFFFFFFH is -1)
//   text       := "'" { any byte but "'" | "''" } "'"      "''" stands for one quote
//   call       := name [ "(" [ expression { "," expression } ] ")" ]
//   name       := letter or "_", then letters, digits, "_" or ":" (at most 50 bytes)
//
// Values are numbers or texts. Arithmetic on a text reads it as a decimal number (blanks around it
// allowed, a blank text is 0); a text that is not a number is an error. A comparison is numeric
// when both sides are numbers or numeric texts, otherwise it compares bytes with trailing blanks
// ignored; it gives 1 or 0. A name without parentheses is a variable: its function is called
// with no argument. A host function receives every argument as a text (numbers written as below)
// and returns a text.
//
// Numbers are written without a decimal point when they are whole and below 1e15 in size, otherwise
// with up to 15 significant digits. A literal too large for a double is out of range; one too small
// is 0.
//
// Nesting: each "(", each sign, each call's argument list and each "^" waiting for its exponent
// opens one level, up to kEvalMaxDepth. The evaluator keeps its pending operators and values on the
// heap, so the machine stack it needs does not grow with the nesting: the deepest accepted
// expression evaluates on a thread with a 64 KiB stack.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace rt {

// Error codes of an evaluation; 0 is success. The C ABI hands these numbers through unchanged.
enum EvalError : int32_t {
    kEvalOk = 0,
    kEvalSyntax = 1,          // not an expression of the grammar
    kEvalUnknownName = 2,     // a function or variable nobody registered
    kEvalNotANumber = 3,      // arithmetic on a text that is not a number
    kEvalDivisionByZero = 4,  // "/" or "%" by zero
    kEvalTooDeep = 5,         // nesting beyond kEvalMaxDepth, or host functions evaluating too deep
    kEvalTooLong = 6,         // an expression, a text value or a host result beyond kEvalMaxText bytes
    kEvalOutOfRange = 7,      // a number (literal or result) that is not finite, a hexadecimal number
                              // too big
    kEvalHostFailure = 8,     // a host function reported a failure
    kEvalInternal = 9,        // out of memory or another failure inside the evaluator
};

constexpr size_t kEvalMaxDepth = 100;        // nesting levels: "(", signs, argument lists, "^"
constexpr size_t kEvalMaxText = 1u << 20;    // bytes of an expression or of any value
constexpr size_t kEvalMaxNameLength = 50;
constexpr int kEvalMaxReentry = 8;           // evaluations started from inside host functions

// A host function: receives the argument texts, writes the result text, returns 0; or
// kEvalTooLong when its result would be longer than kEvalMaxText bytes (the evaluation fails with
// kEvalTooLong); any other non-zero code makes the evaluation fail with kEvalHostFailure.
using HostFunction = std::function<int32_t(const std::vector<std::string> &args, std::string &out)>;

// Functions and variables known by name. Safe to use from several threads; a function may
// register or remove functions and evaluate expressions while it runs.
class FunctionRegistry {
public:
    static bool validName(std::string_view name);
    // Adds or replaces; false (and nothing changed) for an invalid name or an empty function.
    bool add(std::string_view name, HostFunction function);
    bool remove(std::string_view name);  // false when the name was not registered
    void clear();
    std::shared_ptr<const HostFunction> find(std::string_view name) const;

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::shared_ptr<const HostFunction>, std::less<>> functions_;
};

// The process-wide registry that the library's exports use.
FunctionRegistry &hostFunctions();

struct EvalResult {
    int32_t error = kEvalOk;
    std::string value;  // empty when error != 0
};

// Never throws; every failure is an error code.
EvalResult evaluate(std::string_view expression,
                    const FunctionRegistry &functions = hostFunctions());

std::string formatNumber(double value);

}  // namespace rt
