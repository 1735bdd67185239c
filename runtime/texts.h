// Byte-text helpers shared by the library and Tapwire.
//
// Texts are bytes (Windows-1252 for the French texts). These helpers are the only place where the
// fixed-capacity rules of the C ABI are applied, so that no export writes past a caller's buffer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace rt {

// A text passed by value across the C ABI: (pointer, length). NULL or a negative length is empty.
inline std::string_view argText(const char *text, int32_t len) {
    if (text == nullptr || len <= 0) return {};
    return {text, static_cast<size_t>(len)};
}

// A zero-terminated text passed by reference: read up to its zero, never past capacity - 1 bytes
// (a buffer whose caller forgot the terminator is still read safely).
std::string_view argCString(const char *buf, int32_t capacity);

// Writes `value` zero-terminated into a caller's buffer, cut to capacity - 1 bytes.
// NULL or a capacity below 1 writes nothing.
void putCString(char *buf, int32_t capacity, std::string_view value);

// Writes `value` into a fixed text of exactly `length` bytes, blank-padded, no terminator.
void putFixed(char *buf, int32_t length, std::string_view value);

// Text result of an export: `value` cut to capacity - 1 bytes plus a zero, and the full length
// returned so that the caller can see a cut.
int32_t putResult(char *result, int32_t capacity, std::string_view value);

// `value` padded with blanks (or cut) to exactly `width` bytes.
std::string padTo(std::string_view value, size_t width);

std::string_view trimRight(std::string_view s);   // trailing blanks removed
std::string_view trimLeft(std::string_view s);    // leading blanks removed
std::string_view trim(std::string_view s);        // both
inline bool isBlank(std::string_view s) { return trimRight(s).empty(); }

// The decimal number at the start of the text after leading blanks, with an optional sign;
// anything else gives 0. Saturates at the limits of int64_t instead of overflowing.
int64_t numericValue(std::string_view s);

// Clamp into the 32-bit range (for results that the ABI returns as LONG).
int32_t clampToInt32(int64_t v);

// Upper-case in Windows-1252: ASCII letters and the accented letters of the code page.
std::string toUpper1252(std::string_view s);

// A byte as two upper-case hexadecimal digits, high digit first.
std::string hexByte(uint8_t byte);

}  // namespace rt
