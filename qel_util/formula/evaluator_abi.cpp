// The host's side of the expression evaluator: registration of the functions and
// variables that formulas call, and a plain evaluation.
#include <string>
#include <vector>

#include "qel/utilities.h"
#include "qel_util/formula/evaluator.h"
#include "runtime/texts.h"

namespace {

constexpr int32_t kFirstResultCapacity = 256;

// Calls a C callback with zero-terminated copies of the arguments; a result longer than the first
// buffer is asked for once more with room for its full length.
int32_t callHost(QEL_EVAL_FUNCTION function, void *userData, const std::vector<std::string> &args,
                 std::string &out) {
    std::vector<const char *> argv;
    std::vector<int32_t> argLen;
    argv.reserve(args.size() + 1);
    argLen.reserve(args.size() + 1);
    for (const std::string &a : args) {
        argv.push_back(a.c_str());
        argLen.push_back(static_cast<int32_t>(a.size()));
    }
    argv.push_back(nullptr);  // like argv of main: argv[argc] is NULL, never a NULL array
    argLen.push_back(0);
    std::string buf(static_cast<size_t>(kFirstResultCapacity), '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int32_t n = function(userData, static_cast<int32_t>(args.size()), argv.data(),
                                   argLen.data(), buf.data(), static_cast<int32_t>(buf.size()));
        if (n < 0) return n;
        if (static_cast<size_t>(n) < buf.size()) {
            out.assign(buf.data(), static_cast<size_t>(n));
            return 0;
        }
        if (static_cast<size_t>(n) > rt::kEvalMaxText) return rt::kEvalTooLong;
        buf.assign(static_cast<size_t>(n) + 1, '\0');
    }
    return -1;  // longer again on the second call: a result that cannot be trusted
}

}  // namespace

extern "C" {

QEL_API int32_t QEL_EVAL_REGISTER(const char *name, int32_t nameLen, QEL_EVAL_FUNCTION function,
                                  void *userData) {
    if (function == nullptr) return 0;
    try {
        return rt::hostFunctions().add(
                   rt::argText(name, nameLen),
                   [function, userData](const std::vector<std::string> &args, std::string &out) {
                       return callHost(function, userData, args, out);
                   })
                   ? 1
                   : 0;
    } catch (...) {
        return 0;
    }
}

QEL_API int32_t QEL_EVAL_UNREGISTER(const char *name, int32_t nameLen) {
    try {
        return rt::hostFunctions().remove(rt::argText(name, nameLen)) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

QEL_API void QEL_EVAL_CLEAR(void) { rt::hostFunctions().clear(); }

QEL_API int32_t QEL_EVALUATE(const char *expression, int32_t len, int32_t *error, char *result,
                             int32_t capacity) {
    const rt::EvalResult r = rt::evaluate(rt::argText(expression, len));
    if (error != nullptr) *error = r.error;
    return rt::putResult(result, capacity, r.value);
}

}  // extern "C"
