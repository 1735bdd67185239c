// Checks of the C ABI's buffer rules, shared by the export tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// A text-result export called with a buffer of `capacity` bytes followed by guard bytes: the full
// length comes back, the text is cut to capacity - 1 plus a zero, nothing past capacity is touched.
inline void expectResultAbi(const std::function<int32_t(char *, int32_t)> &call,
                            std::string_view full) {
    EXPECT_EQ(call(nullptr, 0), static_cast<int32_t>(full.size()));
    const auto size = static_cast<int32_t>(full.size());
    for (int32_t capacity : {0, 1, 3, size, size + 1}) {
        SCOPED_TRACE(capacity);
        std::string buf(static_cast<size_t>(capacity) + 4, '#');
        EXPECT_EQ(call(buf.data(), capacity), size);
        if (capacity > 0) {
            const size_t kept = std::min(full.size(), static_cast<size_t>(capacity - 1));
            EXPECT_EQ(buf.substr(0, kept), full.substr(0, kept));
            EXPECT_EQ(buf[kept], '\0');
        }
        EXPECT_EQ(buf.substr(static_cast<size_t>(capacity)), "####");
    }
}
