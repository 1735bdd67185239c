/*
 * Implements the two RFID reader models. onBytes gathers the host's bytes in partial_, cuts out
 * whole frames by their length byte, records each one with its CRC verdict in commands_ and wakes
 * waitCommands(). For each frame with a good CRC it asks the model's answer() for a reply body,
 * which rfidFrame wraps with a length byte and CRC. The table-driven rfidCrc both checks incoming
 * frames and seals replies. bytesOfHex and parseRfidTag turn tag text into the RfidTag values a
 * configuration lists.
 */
#include "tools/devsim/rfid_personalities.h"

#include <array>
#include <utility>

namespace devsim {
namespace {

// Table-driven, unlike the library's bit loop: the two are meant to agree without sharing code.
constexpr std::array<uint16_t, 256> makeCrcTable() {
    std::array<uint16_t, 256> table{};
    // Entry i is the register after byte i has gone through eight reflected shift-and-XOR steps,
    // so rfidCrc can handle a whole byte with one lookup; entry 0 stays 0 because no set bit ever
    // appears.
    for (unsigned i = 0; i < 256; ++i) {
        uint16_t r = static_cast<uint16_t>(i);
        for (int k = 0; k < 8; ++k) r = static_cast<uint16_t>((r >> 1) ^ ((r & 1u) ? 0x8408u : 0u));
        table[i] = r;
    }
    return table;
}
constexpr auto kCrcTable = makeCrcTable();

constexpr uint8_t kInventory = 0x01;
constexpr uint8_t kReadData = 0x02;
constexpr uint8_t kTagsFollow = 0x01;
constexpr uint8_t kNoTag = 0xFB;
constexpr uint8_t kAntenna = 0x01;
constexpr uint8_t kRssi = 0xC8;

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::string head(const RfidReaderConfig &config, uint8_t command, uint8_t status) {
    return {static_cast<char>(config.address), static_cast<char>(command),
            static_cast<char>(status)};
}

}  // namespace

uint16_t rfidCrc(std::string_view bytes) {
    uint16_t crc = 0xFFFF;
    // Each byte is XORed into the low 8 bits of the register, and that selects a table entry; the
    // register then shifts right by 8 and is XORed with the entry, which gives the same result as
    // eight bit steps.
    for (char c : bytes) crc = static_cast<uint16_t>((crc >> 8) ^ kCrcTable[(crc ^ static_cast<uint8_t>(c)) & 0xFFu]);
    return crc;
}

std::string rfidFrame(std::string_view body) {
    // The length byte is body size + 2 and must fit in a byte, so 253 is the largest body: 253 + 2
    // = 255.
    if (body.size() > 253) return {};
    std::string frame(1, static_cast<char>(body.size() + 2));
    frame.append(body);
    // The CRC is computed after the length byte is written, so it covers that byte as well as the
    // body; a 3-byte body gives length byte 5 and a 6-byte frame.
    const uint16_t crc = rfidCrc(frame);
    frame.push_back(static_cast<char>(crc & 0xFF));
    frame.push_back(static_cast<char>(crc >> 8));
    return frame;
}

std::optional<std::string> bytesOfHex(std::string_view hex) {
    // An odd size is rejected before the loop, so hex[i + 1] is always in range; empty text gives
    // an empty string, not nullopt.
    if (hex.size() % 2 != 0) return std::nullopt;
    std::string out;
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int high = hexValue(hex[i]), low = hexValue(hex[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        out.push_back(static_cast<char>(high * 16 + low));
    }
    return out;
}

std::optional<RfidTag> parseRfidTag(std::string_view text) {
    const size_t eq = text.find('=');
    RfidTag tag;
    // Without '=', eq is npos and substr takes the whole text. An EPC must have 1 to 255 bytes,
    // because its size goes out as a single byte in inventory replies.
    auto epc = bytesOfHex(text.substr(0, eq));
    if (!epc || epc->empty() || epc->size() > 255) return std::nullopt;
    tag.epc = std::move(*epc);
    if (eq == std::string_view::npos) {
        tag.tidStatus = kNoTag;
        return tag;
    }
    const std::string_view answer = text.substr(eq + 1);
    if (answer == "fa" || answer == "FA") {
        tag.tidStatus = 0xFA;
    } else if (answer == "fb" || answer == "FB") {
        tag.tidStatus = 0xFB;
    } else if (answer == "none") {
        tag.tidSilent = true;
    } else if (answer.substr(0, 4) == "err:") {
        auto code = bytesOfHex(answer.substr(4));
        // A code of 00 is refused, because status 0x00 is the one that sends `tid` as data.
        if (!code || code->size() != 1 || (*code)[0] == 0) return std::nullopt;
        tag.tidStatus = static_cast<uint8_t>((*code)[0]);
    } else {
        auto tid = bytesOfHex(answer);
        if (!tid) return std::nullopt;
        tag.tid = std::move(*tid);
    }
    return tag;
}

std::string RfidCommand::body() const {
    // This drops the length byte and the two CRC bytes: a 5-byte frame gives the 2 bytes starting
    // at index 1.
    return frame.size() < 3 ? std::string() : frame.substr(1, frame.size() - 3);
}

RfidReader::RfidReader(RfidReaderConfig config) : config_(std::move(config)) {}

RfidReader::~RfidReader() { stop(); }

void RfidReader::configure(RfidReaderConfig config) {
    std::lock_guard lock(mutex_);
    config_ = std::move(config);
}

std::vector<RfidCommand> RfidReader::commands() const {
    std::lock_guard lock(mutex_);
    return commands_;
}

bool RfidReader::waitCommands(size_t count, std::chrono::milliseconds bound) const {
    std::unique_lock lock(mutex_);
    return recorded_.wait_for(lock, bound, [&] { return commands_.size() >= count; });
}

void RfidReader::onBytes(std::string_view chunk, Device &device) {
    std::string out;
    SendOptions opts;
    {
        std::lock_guard lock(mutex_);
        partial_.append(chunk);
        opts.chunkSize = config_.chunkSize;
        opts.chunkGap = config_.chunkGap;
        // A frame is its length byte and as many bytes again; several may come in one piece.
        while (!partial_.empty()) {
            // The length byte counts the bytes after itself: 0x04 means a 5-byte frame. An
            // incomplete frame stays in partial_ until more bytes arrive.
            const size_t size = static_cast<uint8_t>(partial_[0]) + size_t{1};
            if (partial_.size() < size) break;
            RfidCommand command;
            command.frame = partial_.substr(0, size);
            partial_.erase(0, size);
            // A length byte of 0 or 1 makes a frame too short to hold a CRC, so it is recorded
            // with crcOk still false.
            if (size >= 3) {
                const std::string_view f = command.frame;
                // The CRC arrives low byte first, as rfidFrame writes it.
                const uint16_t got = static_cast<uint16_t>(static_cast<uint8_t>(f[size - 2]) |
                                                           static_cast<uint8_t>(f[size - 1]) << 8);
                command.crcOk = rfidCrc(f.substr(0, size - 2)) == got;
            }
            commands_.push_back(command);
            // Bad or silenced frames are already recorded above, so waitCommands still counts
            // them.
            if (!command.crcOk || config_.silent) continue;
            const std::optional<std::string> body = answer(command.body(), config_);
            if (!body) continue;
            std::string frame = rfidFrame(*body);
            // Inverting the CRC low byte guarantees the reply's CRC never matches.
            if (config_.badCrc && frame.size() >= 2) frame[frame.size() - 2] ^= '\xFF';
            out += config_.before + frame + config_.after;
        }
    }
    // The notify and the send happen after the lock is released, so device.send never runs while
    // mutex_ is held.
    recorded_.notify_all();
    if (!out.empty()) device.send(std::move(out), opts);
}

std::optional<std::string> Dl920Reader::answer(std::string_view body,
                                               const RfidReaderConfig &config) const {
    // body[0] is the address and body[1] the command; the DL920 answers inventory only.
    if (body.size() < 2 || static_cast<uint8_t>(body[1]) != kInventory) return std::nullopt;
    if (config.inventoryError) return head(config, kInventory, *config.inventoryError);
    if (config.tags.empty()) return head(config, kInventory, kNoTag);
    std::string reply = head(config, kInventory, kTagsFollow);
    reply.push_back(static_cast<char>(config.tags.size()));
    for (const RfidTag &tag : config.tags) {
        reply.push_back(static_cast<char>(tag.epc.size()));
        reply += tag.epc;
    }
    return reply;
}

std::optional<std::string> Rru9816Reader::answer(std::string_view body,
                                                 const RfidReaderConfig &config) const {
    if (body.size() < 2) return std::nullopt;
    const auto command = static_cast<uint8_t>(body[1]);
    if (command == kInventory) {
        if (config.inventoryError) return head(config, kInventory, *config.inventoryError);
        std::string reply = head(config, kInventory, kTagsFollow);
        reply.push_back(static_cast<char>(kAntenna));
        reply.push_back(static_cast<char>(config.tags.size()));
        for (const RfidTag &tag : config.tags) {
            reply.push_back(static_cast<char>(tag.epc.size()));
            reply += tag.epc;
            reply.push_back(static_cast<char>(kRssi));
        }
        return reply;
    }
    if (command != kReadData) return std::nullopt;
    // Address, command, EPC word count, EPC, then bank, start word, word count and a four-byte
    // password: the EPC is what lies between the word count and the last seven bytes.
    if (body.size() < 10) return head(config, kReadData, kNoTag);
    // The word-count byte at index 2 is not checked; a 12-byte body gives a 2-byte EPC starting at
    // index 3, and a 10-byte body gives an empty EPC.
    const std::string_view epc = body.substr(3, body.size() - 10);
    // With duplicate EPCs, the first matching tag decides the reply.
    for (const RfidTag &tag : config.tags) {
        if (tag.epc != epc) continue;
        // tidSilent is checked before tidStatus, so a silent tag stays unanswered whatever its
        // status.
        if (tag.tidSilent) return std::nullopt;
        if (tag.tidStatus != 0x00) return head(config, kReadData, tag.tidStatus);
        return head(config, kReadData, 0x00) + tag.tid;
    }
    return head(config, kReadData, kNoTag);
}

}  // namespace devsim
