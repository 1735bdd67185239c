// Transaction-function formulas: completion of the calls a formula holds (arguments quoted, context
// numbers appended), evaluation with its fall-backs, and the helpers that embed values in SQL and
// XML texts.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace qel {

constexpr size_t kFormulaMax = 7500;   // formula, working text, call texts and results
constexpr int kFormulaMaxCalls = 999;  // what a three-digit placeholder can number

using FormulaContext = std::array<int32_t, 3>;

// The clipped formula (cut to 7,500) with every recognised call replaced by its completed form;
// the result is cut to 7,500 characters.
std::string completeFormula(std::string_view formula, const FormulaContext &context);
// One call text ("NAME(arguments)") completed by the rule its name selects.
std::string completeCall(std::string_view call, const FormulaContext &context);
// The argument text that follows a name: up to the parenthesis that closes the first one.
size_t argumentExtent(std::string_view rest);

// The evaluator's value, else the clipped expression when it holds "(" and ")", else the value of
// the expression taken as a text literal, else the clipped expression. Cut to 7,500.
std::string tryEvaluate(std::string_view expression);
std::string evaluateShare(std::string_view formula, const FormulaContext &context);

std::string parameterPicture(int32_t type, std::string_view picture);
std::string valideSql(std::string_view value);
std::string valideXml(std::string_view value);
std::string formatSqlNumber(double value);

}  // namespace qel
