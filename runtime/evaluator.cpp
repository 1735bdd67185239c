/*
 * Evaluates one expression string to a text result with a recursive-descent parser that computes
 * while it parses, so no tree is built. evaluate() checks the length and the per-thread nesting,
 * runs a Parser and turns exceptions into error codes. The Parser climbs from comparisons through
 * concatenation, sums, products, signs and powers to primaries, and names go to a FunctionRegistry
 * whose host functions take and return texts. Values are numbers or texts and are converted when
 * an operator needs them. The first error recorded wins, and a failed evaluation returns an empty
 * value.
 */
#include "runtime/evaluator.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <new>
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
    // Only digits and a single point may follow the sign, so exponents, a second sign and words
    // are refused before from_chars sees them.
    for (char c : s) {
        if (isDigit(c)) {
            ++digits;
        } else if (c == '.' && points == 0) {
            ++points;
        } else {
            return false;
        }
    }
    // An empty string, a lone sign or a lone point is not a number.
    if (digits == 0) return false;
    double v = 0;
    const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || ptr != s.data() + s.size()) {
        // "5." is a number here but not for from_chars.
        if (!s.empty() && s.back() == '.') {
            const auto r = std::from_chars(s.data(), s.data() + s.size() - 1, v);
            if (r.ec != std::errc()) return false;
        } else if (!s.empty() && s.front() == '.') {
            const std::string padded = "0" + std::string(s);
            const auto r = std::from_chars(padded.data(), padded.data() + padded.size(), v);
            if (r.ec != std::errc()) return false;
        } else {
            return false;
        }
    }
    // The sign was stripped before parsing because from_chars takes no leading '+', so it is
    // applied here.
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
};

// How deep evaluations nest on this thread through host functions that evaluate in turn.
thread_local int tlsReentry = 0;

class Parser {
public:
    Parser(std::string_view src, const FunctionRegistry &functions)
        : src_(src), functions_(functions) {}

    // The whole input must be one expression, so text left after it ("1 2") is a syntax error even
    // though a value was computed.
    int32_t run(std::string &out) {
        Value v;
        if (!expression(v)) return error_;
        skipSpace();
        if (pos_ != src_.size()) return kEvalSyntax;
        out = v.asText();
        return kEvalOk;
    }

private:
    // Only the first error is kept, so callers unwinding with false after a deeper failure cannot
    // overwrite its code.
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

    // Depth is counted on every rule that can recurse, so a hostile input ends in an error long
    // before the stack does.
    struct DepthGuard {
        Parser &p;
        explicit DepthGuard(Parser &parser) : p(parser) { ++p.depth_; }
        ~DepthGuard() { --p.depth_; }
        // The destructor runs on every return path, so depth_ stays the true nesting even after a
        // failure.
        bool ok() const { return p.depth_ <= kEvalMaxDepth; }
    };

    // A blank text counts as 0, so '' + 1 is 1. Any other text must be a plain decimal or the
    // evaluation fails.
    bool toNumber(const Value &v, double &out) {
        if (!v.isText) {
            out = v.number;
            return true;
        }
        if (isBlank(v.text)) {
            out = 0;
            return true;
        }
        if (parseDecimal(v.text, out)) return true;
        return fail(kEvalNotANumber);
    }

    // Infinite or NaN results such as 1e308 * 10 stop the evaluation as out of range instead of
    // being carried on.
    bool finite(double d, Value &out) {
        if (!std::isfinite(d)) return fail(kEvalOutOfRange);
        out = Value::ofNumber(d);
        return true;
    }

    bool expression(Value &out) {
        DepthGuard guard(*this);
        if (!guard.ok()) return fail(kEvalTooDeep);
        if (!concat(out)) return false;
        for (;;) {
            int op;
            // Two-character operators are tried before their one-character prefixes, so "<=" is
            // not read as "<" then "=". Comparisons chain left to right on the 0 or 1 already
            // produced, so 3 > 2 > 1 is (1 > 1), which is 0.
            if (accept("<>") || accept("~=")) op = 0;
            else if (accept("<=")) op = 1;
            else if (accept(">=")) op = 2;
            else if (accept("=")) op = 3;
            else if (accept("<")) op = 4;
            else if (accept(">")) op = 5;
            else return true;
            Value rhs;
            if (!concat(rhs)) return false;
            out = Value::ofNumber(compare(out, rhs, op) ? 1 : 0);
        }
    }

    static bool compare(const Value &a, const Value &b, int op) {
        double x = 0;
        double y = 0;
        // Compares as numbers only when both sides are numbers or decimal texts. Otherwise both
        // sides are compared as text after trimRight, so '10' = 10 is 1, but '' = 0 is 0, because
        // the blank text is no decimal here, unlike in arithmetic.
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
            case 0: return c != 0;
            case 1: return c <= 0;
            case 2: return c >= 0;
            case 3: return c == 0;
            case 4: return c < 0;
            default: return c > 0;
        }
    }

    // Binds more loosely than + and -, so 1 + 2 & 3 gives "33". The length limit is checked before
    // the join is built.
    bool concat(Value &out) {
        if (!sum(out)) return false;
        while (accept("&")) {
            Value rhs;
            if (!sum(rhs)) return false;
            std::string joined = out.asText();
            const std::string right = rhs.asText();
            if (joined.size() + right.size() > kEvalMaxText) return fail(kEvalTooLong);
            joined += right;
            out = Value::ofText(std::move(joined));
        }
        return true;
    }

    bool sum(Value &out) {
        if (!product(out)) return false;
        for (;;) {
            bool plus;
            if (accept("+")) plus = true;
            else if (accept("-")) plus = false;
            else return true;
            Value rhs;
            double x;
            double y;
            // Both operands are parsed before either is converted, so '2' + 3 is 5, and a
            // non-decimal text fails only at this point.
            if (!product(rhs) || !toNumber(out, x) || !toNumber(rhs, y)) return false;
            if (!finite(plus ? x + y : x - y, out)) return false;
        }
    }

    bool product(Value &out) {
        if (!unary(out)) return false;
        for (;;) {
            char op;
            if (accept("*")) op = '*';
            else if (accept("/")) op = '/';
            else if (accept("%")) op = '%';
            else return true;
            Value rhs;
            double x;
            double y;
            if (!unary(rhs) || !toNumber(out, x) || !toNumber(rhs, y)) return false;
            // Both / and % refuse a zero divisor. fmod keeps the sign of the left side, so -7 % 3
            // is -1.
            if (op != '*' && y == 0) return fail(kEvalDivisionByZero);
            const double r = op == '*' ? x * y : (op == '/' ? x / y : std::fmod(x, y));
            if (!finite(r, out)) return false;
        }
    }

    bool unary(Value &out) {
        DepthGuard guard(*this);
        if (!guard.ok()) return fail(kEvalTooDeep);
        // The sign is read back from the character just consumed. Because unary recurses, --2 is 2
        // and each sign adds a depth level, and -2^2 is -4, since the sign covers the whole power.
        if (accept("-") || accept("+")) {
            const bool negate = src_[pos_ - 1] == '-';
            double x;
            if (!unary(out) || !toNumber(out, x)) return false;
            out = Value::ofNumber(negate ? -x : x);
            return true;
        }
        return power(out);
    }

    bool power(Value &out) {
        if (!primary(out)) return false;
        // The exponent goes through unary, which can reach power again, so 2^-1 is 0.5 and 2^3^2
        // is 2^9 = 512.
        if (!accept("^")) return true;
        Value rhs;
        double x;
        double y;
        if (!unary(rhs) || !toNumber(out, x) || !toNumber(rhs, y)) return false;
        return finite(std::pow(x, y), out);
    }

    bool primary(Value &out) {
        skipSpace();
        if (pos_ >= src_.size()) return fail(kEvalSyntax);
        const char c = src_[pos_];
        if (c == '(') {
            ++pos_;
            if (!expression(out)) return false;
            if (!accept(")")) return fail(kEvalSyntax);
            return true;
        }
        if (c == '\'') return text(out);
        if (isDigit(c) || c == '.') return number(out);
        if (isLetter(c)) return call(out);
        return fail(kEvalSyntax);
    }

    bool text(Value &out) {
        std::string t;
        ++pos_;
        for (;;) {
            // Two quotes in a row stand for one quote inside the text, so 'it''s' gives it's. A
            // text with no closing quote is a syntax error.
            const size_t quote = src_.find('\'', pos_);
            if (quote == std::string_view::npos) return fail(kEvalSyntax);
            t.append(src_.substr(pos_, quote - pos_));
            pos_ = quote + 1;
            if (pos_ < src_.size() && src_[pos_] == '\'') {
                t.push_back('\'');
                ++pos_;
                continue;
            }
            out = Value::ofText(std::move(t));
            return true;
        }
    }

    bool number(Value &out) {
        const size_t start = pos_;
        size_t end = start;
        while (end < src_.size() && isHexDigit(src_[end])) ++end;
        // The hexadecimal form needs a trailing H and must begin with a digit. Leading zeros are
        // dropped and the bits are read as a signed 32-bit value, so 0FFH is 255 and 0FFFFFFFFH is
        // -1.
        if (end < src_.size() && (src_[end] == 'H' || src_[end] == 'h') &&
            src_[start] != '.') {
            // The hexadecimal form the colour functions write; a 32-bit pattern like a LONG.
            std::string_view digits = src_.substr(start, end - start);
            while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
            pos_ = end + 1;
            if (pos_ < src_.size() && isNameChar(src_[pos_])) return fail(kEvalSyntax);
            // More than eight significant hex digits cannot fit in 32 bits.
            if (digits.size() > 8) return fail(kEvalOutOfRange);
            uint32_t v = 0;
            std::from_chars(digits.data(), digits.data() + digits.size(), v, 16);
            out = Value::ofNumber(static_cast<double>(static_cast<int32_t>(v)));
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
        // A lone "." reaches this point and fails here, because parseDecimal wants at least one
        // digit.
        if (!parseDecimal(src_.substr(start, end - start), v)) return fail(kEvalSyntax);
        pos_ = end;
        return finite(v, out);
    }

    // The name is looked up before any argument is parsed, so an unknown name fails at once. A
    // name without parentheses is called with no arguments.
    bool call(Value &out) {
        const size_t start = pos_;
        while (pos_ < src_.size() && isNameChar(src_[pos_])) ++pos_;
        const std::string_view name = src_.substr(start, pos_ - start);
        if (name.size() > kEvalMaxNameLength) return fail(kEvalUnknownName);
        const auto function = functions_.find(name);
        if (!function) return fail(kEvalUnknownName);

        DepthGuard guard(*this);
        if (!guard.ok()) return fail(kEvalTooDeep);
        std::vector<std::string> args;
        if (accept("(")) {
            if (!accept(")")) {
                do {
                    Value arg;
                    if (!expression(arg)) return false;
                    // Each argument is a full expression, comparisons included, and is passed as
                    // text, so f(1+1) receives "2".
                    args.push_back(arg.asText());
                } while (accept(","));
                if (!accept(")")) return fail(kEvalSyntax);
            }
        }
        std::string result;
        // Any nonzero return counts as a host failure. The result stays text even when it looks
        // numeric, and arithmetic parses it again when it needs a number.
        if ((*function)(args, result) != 0) return fail(kEvalHostFailure);
        if (result.size() > kEvalMaxText) return fail(kEvalTooLong);
        out = Value::ofText(std::move(result));
        return true;
    }

    std::string_view src_;
    const FunctionRegistry &functions_;
    size_t pos_ = 0;
    size_t depth_ = 0;
    int32_t error_ = kEvalOk;
};

}  // namespace

bool FunctionRegistry::validName(std::string_view name) {
    if (name.empty() || name.size() > kEvalMaxNameLength || !isLetter(name[0])) return false;
    for (char c : name) {
        if (!isNameChar(c)) return false;
    }
    return true;
}

// Keys are upper-cased, so adding a name in any letter case replaces the function stored under it.
// The shared copy is made before the lock is taken.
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
        // The swapped-out map is destroyed when the function returns, after the lock has been
        // released.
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
    // tlsReentry counts nested evaluate() calls on this thread. Each call has its own Parser and
    // depth count, so only this counter bounds the nesting across host functions.
    if (tlsReentry >= kEvalMaxReentry) {
        result.error = kEvalTooDeep;
        return result;
    }
    ++tlsReentry;
    // Every exception is caught, so the decrement below always runs and the counter stays
    // balanced.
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

// Whole numbers under 1e15 in magnitude print with no point (2.0 gives "2"). Other values get 15
// significant digits, so 0.1 + 0.2 gives "0.3" and 1e20 gives "1e+20". The early return also
// prints -0 as "0".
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
