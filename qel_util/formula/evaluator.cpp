#include "qel_util/formula/evaluator.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <new>
#include <optional>
#include <utility>

#include "runtime/texts.h"

namespace rt {
namespace {

std::string upperAscii(std::string_view s) {
    std::string out(s);
    for (char &c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(char c) {
    return isDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}
bool isNameChar(char c) { return isLetter(c) || isDigit(c) || c == ':'; }
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Digits with at most one "." (at least one digit; "5." and ".5" are numbers) read as a double.
// A value too large for a double becomes infinity, so that the caller reports it as out of range
// rather than as bad syntax; a value too small becomes 0.
bool readDigits(std::string_view s, double &out) {
    const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    if (ec == std::errc::result_out_of_range) {
        const std::string_view whole = s.substr(0, s.find('.'));
        out = whole.find_first_not_of('0') == std::string_view::npos
                  ? 0.0
                  : std::numeric_limits<double>::infinity();
        return true;
    }
    return ec == std::errc() && ptr == s.data() + s.size();
}

// A decimal number as the grammar writes it, optionally signed and surrounded by blanks.
bool parseDecimal(std::string_view s, double &out) {
    s = trim(s);
    bool negative = false;
    if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    size_t digits = 0;
    size_t points = 0;
    for (char c : s) {
        if (isDigit(c)) {
            ++digits;
        } else if (c == '.' && points == 0) {
            ++points;
        } else {
            return false;
        }
    }
    if (digits == 0) return false;
    double v = 0;
    if (!readDigits(s, v)) return false;
    out = negative ? -v : v;
    return true;
}

struct Value {
    bool isText = false;
    double number = 0;
    std::string text;

    static Value ofNumber(double n) { return Value{false, n, {}}; }
    static Value ofText(std::string t) { return Value{true, 0, std::move(t)}; }
    std::string asText() const { return isText ? text : formatNumber(number); }
    std::string takeText() { return isText ? std::move(text) : formatNumber(number); }
};

// How deep evaluations nest on this thread through host functions that evaluate in turn.
thread_local int tlsReentry = 0;

// Operators, and what a "(" opened, waiting for their right side on the operator stack.
enum class Op : uint8_t {
    NotEqual, LessOrEqual, GreaterOrEqual, Equal, Less, Greater,  // comparisons
    Concat, Add, Subtract, Multiply, Divide, Remainder, Power,
    Negate, Plus,  // signs
    Group,         // "(" of a parenthesised expression
    Call,          // "(" of a call's arguments
};

// Binding strength; the signs bind tighter than "*" but looser than "^", so -2^2 is -4.
int precedence(Op op) {
    switch (op) {
        case Op::Concat: return 2;
        case Op::Add: case Op::Subtract: return 3;
        case Op::Multiply: case Op::Divide: case Op::Remainder: return 4;
        case Op::Negate: case Op::Plus: return 5;
        case Op::Power: return 6;
        case Op::Group: case Op::Call: return 0;
        default: return 1;  // comparisons
    }
}

// The constructs that nest: each counts as one level against kEvalMaxDepth.
bool nests(Op op) {
    return op == Op::Group || op == Op::Call || op == Op::Negate || op == Op::Plus ||
           op == Op::Power;
}

struct Pending {
    Op op;
    std::shared_ptr<const HostFunction> function;  // Call: the function
    std::vector<std::string> args;                 // Call: the arguments read so far
};

// Operator precedence with explicit stacks instead of recursion, so that the machine stack an
// evaluation needs does not grow with the nesting of the expression: a host may evaluate on a
// thread with a small stack. Values are computed as soon as an operator has both sides, in the
// order in which they appear, so host functions are called left to right and the first failure
// met is the one reported.
class Parser {
public:
    Parser(std::string_view src, const FunctionRegistry &functions)
        : src_(src), functions_(functions) {}

    int32_t run(std::string &out) {
        if (!expression()) return error_;
        out = values_.back().takeText();
        return kEvalOk;
    }

private:
    bool fail(int32_t code) {
        if (error_ == kEvalOk) error_ = code;
        return false;
    }

    void skipSpace() {
        while (pos_ < src_.size() && isSpace(src_[pos_])) ++pos_;
    }
    bool peek(std::string_view op) {
        skipSpace();
        return src_.substr(pos_, op.size()) == op;
    }
    bool accept(std::string_view op) {
        if (!peek(op)) return false;
        pos_ += op.size();
        return true;
    }

    bool push(Pending pending) {
        if (nests(pending.op) && ++depth_ > kEvalMaxDepth) return fail(kEvalTooDeep);
        ops_.push_back(std::move(pending));
        return true;
    }
    Pending pop() {
        Pending top = std::move(ops_.back());
        ops_.pop_back();
        if (nests(top.op)) --depth_;
        return top;
    }

    bool expression() {
        for (;;) {
            bool callOpened = false;
            if (!operand(callOpened)) return false;
            if (callOpened) continue;  // the call's first argument comes next
            // After an operand: a binary operator and the next operand, or ")", "," or the end.
            for (;;) {
                if (const std::optional<Op> op = binaryOperator()) {
                    if (!reduceBefore(*op) || !push({*op, nullptr, {}})) return false;
                    break;
                }
                skipSpace();
                if (!reduceToOpen()) return false;
                if (pos_ == src_.size()) {
                    if (!ops_.empty()) return fail(kEvalSyntax);  // a "(" left open
                    return true;
                }
                const char c = src_[pos_];
                if (ops_.empty() || (c != ')' && c != ',')) return fail(kEvalSyntax);
                ++pos_;
                if (ops_.back().op == Op::Group) {
                    if (c == ',') return fail(kEvalSyntax);
                    pop();
                    continue;
                }
                ops_.back().args.push_back(values_.back().takeText());
                values_.pop_back();
                if (c == ',') break;
                const Pending closed = pop();
                if (!invoke(*closed.function, closed.args)) return false;
            }
        }
    }

    // Signs and "(" in front of an operand, then the operand itself; a name followed by "("
    // opens its call instead (callOpened).
    bool operand(bool &callOpened) {
        for (;;) {
            skipSpace();
            if (pos_ >= src_.size()) return fail(kEvalSyntax);
            const char c = src_[pos_];
            if (c == '-' || c == '+') {
                ++pos_;
                if (!push({c == '-' ? Op::Negate : Op::Plus, nullptr, {}})) return false;
            } else if (c == '(') {
                ++pos_;
                if (!push({Op::Group, nullptr, {}})) return false;
            } else if (c == '\'') {
                return text();
            } else if (isDigit(c) || c == '.') {
                return number();
            } else if (isLetter(c)) {
                return call(callOpened);
            } else {
                return fail(kEvalSyntax);
            }
        }
    }

    std::optional<Op> binaryOperator() {
        if (accept("<>") || accept("~=")) return Op::NotEqual;
        if (accept("<=")) return Op::LessOrEqual;
        if (accept(">=")) return Op::GreaterOrEqual;
        if (accept("=")) return Op::Equal;
        if (accept("<")) return Op::Less;
        if (accept(">")) return Op::Greater;
        if (accept("&")) return Op::Concat;
        if (accept("+")) return Op::Add;
        if (accept("-")) return Op::Subtract;
        if (accept("*")) return Op::Multiply;
        if (accept("/")) return Op::Divide;
        if (accept("%")) return Op::Remainder;
        if (accept("^")) return Op::Power;
        return std::nullopt;
    }

    // Applies the waiting operators that bind at least as tightly as `next` ("^" is
    // right-associative: another "^" waits).
    bool reduceBefore(Op next) {
        const int p = precedence(next);
        while (!ops_.empty() && !isOpen(ops_.back().op)) {
            const int q = precedence(ops_.back().op);
            if (q < p || (q == p && next == Op::Power)) break;
            if (!apply(pop().op)) return false;
        }
        return true;
    }
    bool reduceToOpen() {
        while (!ops_.empty() && !isOpen(ops_.back().op)) {
            if (!apply(pop().op)) return false;
        }
        return true;
    }
    static bool isOpen(Op op) { return op == Op::Group || op == Op::Call; }

    bool toNumber(const Value &v, double &out) {
        if (!v.isText) {
            out = v.number;
            return true;
        }
        if (isBlank(v.text)) {
            out = 0;
            return true;
        }
        if (!parseDecimal(v.text, out)) return fail(kEvalNotANumber);
        if (!std::isfinite(out)) return fail(kEvalOutOfRange);
        return true;
    }

    bool finite(double d, Value &out) {
        if (!std::isfinite(d)) return fail(kEvalOutOfRange);
        out = Value::ofNumber(d);
        return true;
    }

    bool apply(Op op) {
        if (op == Op::Negate || op == Op::Plus) {
            Value &v = values_.back();
            double x;
            if (!toNumber(v, x)) return false;
            v = Value::ofNumber(op == Op::Negate ? -x : x);
            return true;
        }
        Value rhs = std::move(values_.back());
        values_.pop_back();
        Value &lhs = values_.back();
        if (op == Op::Concat) {
            // Appended in place: a chain of "&" costs the length of its result, not its square.
            if (!lhs.isText) lhs = Value::ofText(formatNumber(lhs.number));
            const std::string right = rhs.isText ? std::string() : formatNumber(rhs.number);
            const std::string &r = rhs.isText ? rhs.text : right;
            if (lhs.text.size() + r.size() > kEvalMaxText) return fail(kEvalTooLong);
            lhs.text += r;
            return true;
        }
        if (precedence(op) == 1) {
            lhs = Value::ofNumber(compare(lhs, rhs, op) ? 1 : 0);
            return true;
        }
        double x;
        double y;
        if (!toNumber(lhs, x) || !toNumber(rhs, y)) return false;
        switch (op) {
            case Op::Add: return finite(x + y, lhs);
            case Op::Subtract: return finite(x - y, lhs);
            case Op::Multiply: return finite(x * y, lhs);
            case Op::Divide:
                if (y == 0) return fail(kEvalDivisionByZero);
                return finite(x / y, lhs);
            case Op::Remainder:
                if (y == 0) return fail(kEvalDivisionByZero);
                return finite(std::fmod(x, y), lhs);
            default: return finite(std::pow(x, y), lhs);
        }
    }

    static bool compare(const Value &a, const Value &b, Op op) {
        double x = 0;
        double y = 0;
        const bool numeric = (!a.isText || parseDecimal(a.text, x)) &&
                             (!b.isText || parseDecimal(b.text, y));
        int c;
        if (numeric) {
            if (!a.isText) x = a.number;
            if (!b.isText) y = b.number;
            c = x < y ? -1 : (x > y ? 1 : 0);
        } else {
            const std::string ta = a.asText();
            const std::string tb = b.asText();
            const int r = trimRight(ta).compare(trimRight(tb));
            c = r < 0 ? -1 : (r > 0 ? 1 : 0);
        }
        switch (op) {
            case Op::NotEqual: return c != 0;
            case Op::LessOrEqual: return c <= 0;
            case Op::GreaterOrEqual: return c >= 0;
            case Op::Equal: return c == 0;
            case Op::Less: return c < 0;
            default: return c > 0;
        }
    }

    bool text() {
        std::string t;
        ++pos_;
        for (;;) {
            const size_t quote = src_.find('\'', pos_);
            if (quote == std::string_view::npos) return fail(kEvalSyntax);
            t.append(src_.substr(pos_, quote - pos_));
            pos_ = quote + 1;
            if (pos_ < src_.size() && src_[pos_] == '\'') {
                t.push_back('\'');
                ++pos_;
                continue;
            }
            values_.push_back(Value::ofText(std::move(t)));
            return true;
        }
    }

    bool number() {
        const size_t start = pos_;
        size_t end = start;
        while (end < src_.size() && isHexDigit(src_[end])) ++end;
        if (end < src_.size() && (src_[end] == 'H' || src_[end] == 'h') &&
            src_[start] != '.') {
            // The hexadecimal form the colour functions write; a 32-bit pattern like a LONG.
            std::string_view digits = src_.substr(start, end - start);
            while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
            pos_ = end + 1;
            if (pos_ < src_.size() && isNameChar(src_[pos_])) return fail(kEvalSyntax);
            if (digits.size() > 8) return fail(kEvalOutOfRange);
            uint32_t v = 0;
            std::from_chars(digits.data(), digits.data() + digits.size(), v, 16);
            values_.push_back(Value::ofNumber(static_cast<double>(static_cast<int32_t>(v))));
            return true;
        }
        end = start;
        while (end < src_.size() && isDigit(src_[end])) ++end;
        if (end < src_.size() && src_[end] == '.') {
            ++end;
            while (end < src_.size() && isDigit(src_[end])) ++end;
        }
        // "12AB" is neither a decimal nor a hexadecimal number.
        if (end < src_.size() && isNameChar(src_[end])) return fail(kEvalSyntax);
        double v = 0;
        if (!parseDecimal(src_.substr(start, end - start), v)) return fail(kEvalSyntax);
        pos_ = end;
        values_.emplace_back();
        return finite(v, values_.back());
    }

    // A name: a variable, a call without arguments, or the "(" of a call's arguments.
    bool call(bool &callOpened) {
        const size_t start = pos_;
        while (pos_ < src_.size() && isNameChar(src_[pos_])) ++pos_;
        const std::string_view name = src_.substr(start, pos_ - start);
        if (name.size() > kEvalMaxNameLength) return fail(kEvalUnknownName);
        auto function = functions_.find(name);
        if (!function) return fail(kEvalUnknownName);
        if (accept("(") && !accept(")")) {
            callOpened = true;
            return push({Op::Call, std::move(function), {}});
        }
        return invoke(*function, {});
    }

    bool invoke(const HostFunction &function, const std::vector<std::string> &args) {
        std::string result;
        const int32_t rc = function(args, result);
        if (rc == kEvalTooLong) return fail(kEvalTooLong);
        if (rc != 0) return fail(kEvalHostFailure);
        if (result.size() > kEvalMaxText) return fail(kEvalTooLong);
        values_.push_back(Value::ofText(std::move(result)));
        return true;
    }

    std::string_view src_;
    const FunctionRegistry &functions_;
    size_t pos_ = 0;
    size_t depth_ = 0;
    int32_t error_ = kEvalOk;
    std::vector<Value> values_;
    std::vector<Pending> ops_;
};

}  // namespace

bool FunctionRegistry::validName(std::string_view name) {
    if (name.empty() || name.size() > kEvalMaxNameLength || !isLetter(name[0])) return false;
    for (char c : name) {
        if (!isNameChar(c)) return false;
    }
    return true;
}

bool FunctionRegistry::add(std::string_view name, HostFunction function) {
    if (!validName(name) || !function) return false;
    auto shared = std::make_shared<const HostFunction>(std::move(function));
    std::lock_guard lock(mutex_);
    functions_[upperAscii(name)] = std::move(shared);
    return true;
}

bool FunctionRegistry::remove(std::string_view name) {
    const std::string key = upperAscii(name);
    std::lock_guard lock(mutex_);
    return functions_.erase(key) > 0;
}

void FunctionRegistry::clear() {
    // The functions are released outside the lock: their captures may belong to the host.
    std::map<std::string, std::shared_ptr<const HostFunction>, std::less<>> old;
    {
        std::lock_guard lock(mutex_);
        old.swap(functions_);
    }
}

std::shared_ptr<const HostFunction> FunctionRegistry::find(std::string_view name) const {
    const std::string key = upperAscii(name);
    std::lock_guard lock(mutex_);
    const auto it = functions_.find(key);
    // A copy of the pointer: the call runs unlocked and survives a remove() made meanwhile.
    return it == functions_.end() ? nullptr : it->second;
}

FunctionRegistry &hostFunctions() {
    static FunctionRegistry registry;
    return registry;
}

EvalResult evaluate(std::string_view expression, const FunctionRegistry &functions) {
    EvalResult result;
    if (expression.size() > kEvalMaxText) {
        result.error = kEvalTooLong;
        return result;
    }
    if (tlsReentry >= kEvalMaxReentry) {
        result.error = kEvalTooDeep;
        return result;
    }
    ++tlsReentry;
    try {
        result.error = Parser(expression, functions).run(result.value);
    } catch (const std::bad_alloc &) {
        result.error = kEvalInternal;
    } catch (...) {
        // A host function written in C++ may throw; it is a failure of that function.
        result.error = kEvalHostFailure;
    }
    --tlsReentry;
    if (result.error != kEvalOk) result.value.clear();
    return result;
}

std::string formatNumber(double value) {
    if (value == 0) return "0";
    char buf[64];
    if (std::trunc(value) == value && std::fabs(value) < 1e15) {
        std::snprintf(buf, sizeof buf, "%.0f", value);
    } else {
        std::snprintf(buf, sizeof buf, "%.15g", value);
    }
    return buf;
}

}  // namespace rt
