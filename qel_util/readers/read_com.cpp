// The read dispatcher: picks the reader of a model among the rows of dispatch_rows.cpp and hands
// it the port's pending text; a model without a row takes the standard line reader.
#include "qel_util/readers/read_com.h"

#include "qel/serial.h"
#include "qel_util/serial/serial_layer.h"
#include "runtime/texts.h"

namespace qel {
namespace {

void standardRow(const ReadRequest &r, PendingText &pending, std::string &result) {
    readStandard(r.port, r.terminator, kDispatchLimit, pending, result);
}

const DispatchRow *rowOf(std::string_view model) {
    const std::string key = rt::toUpper1252(rt::trimRight(model));
    for (const DispatchRow &row : dispatchRows())
        if (row.model == key) return &row;
    return nullptr;
}

}  // namespace

bool readerIsAsked(std::string_view model) {
    const DispatchRow *row = rowOf(model);
    return row && row->asksReader;
}

std::string readCom(int port, std::string_view model, std::string_view terminatorCodes,
                    int32_t language, PendingText &pending) {
    // A reader's exchange goes on with the port it began with, whatever other threads do.
    const com::Exchange exchange(port);
    const DispatchRow *row = rowOf(model);
    RowReader reader = row ? row->read : standardRow;
    std::string result;
    reader(ReadRequest{port, terminatorCodes, language}, pending, result);
    if (result.size() > kReadingLength) result.resize(kReadingLength);
    return result;
}

}  // namespace qel

// ---- C ABI ------------------------------------------------------------------------------------

extern "C" {

QEL_API int32_t QEL_READ_COM(int16_t port, const char *model, int32_t modelLen,
                             const char *terminator, int32_t terminatorLen, int32_t language,
                             char *pending, int32_t pendingCapacity, char *result,
                             int32_t capacity) {
    qel::PendingText text(pendingCapacity > 0 ? static_cast<size_t>(pendingCapacity) : 0,
                          std::string(rt::argCString(pending, pendingCapacity)));
    std::string reading = qel::readCom(port, rt::argText(model, modelLen),
                                       rt::argText(terminator, terminatorLen), language, text);
    rt::putCString(pending, pendingCapacity, text.text());
    return rt::putResult(result, capacity, rt::padTo(reading, qel::kReadingLength));
}

QEL_API int16_t QEL_MODEL_ASKS_READER(const char *model, int32_t len) {
    return qel::readerIsAsked(rt::argText(model, len)) ? 1 : 0;
}

}  // extern "C"
