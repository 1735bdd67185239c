// Fuzzes the completion of transaction-function formulas and the expression evaluator: the input
// is completed with context numbers taken from its first bytes, the completed text is evaluated
// with a few host functions registered, and the raw input is evaluated as an expression too.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "qel_util/formula/colors.h"
#include "qel_util/formula/evaluator.h"
#include "qel_util/formula/formula.h"
#include "qel_util/formula/params.h"

namespace {

void registerHostFunctions() {
    static const bool done = [] {
        const auto join = [](const std::vector<std::string> &args, std::string &out) {
            out.clear();
            for (const std::string &a : args) out += a + "|";
            return 0;
        };
        for (const char *name : {"TR_NOREEL", "TR_SELECTIONSQL", "TR_SELECTIONINT",
                                 "TR_FICHIERSQL", "TR_FICHIERSQL_VARIABLE", "TR_SCRIPT",
                                 "EXECUTE_TRANSACTION", "EXECUTE_REQUETE_SQL", "X"}) {
            rt::hostFunctions().add(name, join);
        }
        rt::hostFunctions().add("FAILS", [](const std::vector<std::string> &, std::string &) {
            return 1;
        });
        return true;
    }();
    (void)done;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    registerHostFunctions();
    std::string_view in(reinterpret_cast<const char *>(data), size);
    qel::FormulaContext context{0, 0, 0};
    for (size_t i = 0; i < 3 && !in.empty(); ++i) {
        context[i] = static_cast<int8_t>(in[0]);
        in.remove_prefix(1);
    }

    const std::string completed = qel::completeFormula(in, context);
    if (completed.size() > qel::kFormulaMax) std::abort();
    const std::string value = qel::tryEvaluate(completed);
    if (value.size() > qel::kFormulaMax) std::abort();

    const rt::EvalResult raw = rt::evaluate(in);
    if (raw.error != rt::kEvalOk && !raw.value.empty()) std::abort();
    if (raw.error < rt::kEvalOk || raw.error > rt::kEvalInternal) std::abort();

    if (qel::firstParameter(in).size() > qel::kFirstParameterMax) std::abort();
    if (qel::lastParameter(in).size() > qel::kLastParameterMax) std::abort();
    (void)qel::colourFromString(in.substr(0, 64));
    (void)qel::valideXml(in);
    return 0;
}
