// A target with a planted fault: scripts/fuzz.sh runs it first, through the same steps as the real
// targets, and refuses to go on unless that run is reported as a finding with its input kept. A
// fuzz step that swallowed findings would otherwise pass forever without anybody noticing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const char planted[] = "planted fault";
    if (size >= sizeof planted - 1 && std::memcmp(data, planted, sizeof planted - 1) == 0) std::abort();
    return 0;
}
