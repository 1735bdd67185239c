// UHF RFID reader models: DL920 and RRU9816.
//
// Both read the host's command frames (length byte L, L - 2 body bytes, CRC-16/MCRF4XX low and
// high over the length byte and the body), record every frame, and answer the well-formed ones
// with one reply frame in the same layout. A frame whose CRC is wrong (or that is too short to
// hold one) is recorded as such and not answered, as a real reader drops it.
//
//   DL920    inventory (command 0x01) -> L, address, 0x01, status 0x01, N, N x (E, EPC), CRC;
//            status 0xFB and nothing more when there is no tag.
//   RRU9816  inventory (command 0x01) -> L, address, 0x01, status 0x01, antenna 0x01, N,
//            N x (E, EPC, RSSI), CRC;
//            read (command 0x02) -> L, address, 0x02, status 0x00, TID bytes, CRC for a tag
//            with a TID, or its status (0xFA, 0xFB, an error) with no data; an EPC the reader
//            does not know answers 0xFB.
// Other commands are recorded and not answered.
//
// The knobs of RfidReaderConfig make a misbehaving reader: replies in pieces, stray bytes around
// a reply, an error status for the inventory, wrong reply CRCs, silence. The models are written
// independently of the library's frame code, so that a fault there cannot hide itself here.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/devsim/personalities.h"

namespace devsim {

// CRC-16/MCRF4XX: reflected polynomial 0x8408, initial value 0xFFFF, no final XOR
// (check value 0x6F91 over "123456789").
uint16_t rfidCrc(std::string_view bytes);

// A frame around `body`: length byte (body size + 2), body, CRC low, CRC high. A body longer
// than 253 bytes gives an empty frame.
std::string rfidFrame(std::string_view body);

// Hexadecimal text (either letter case, no separators) to bytes; nullopt when it is not an even
// number of hexadecimal digits.
std::optional<std::string> bytesOfHex(std::string_view hex);

struct RfidTag {
    std::string epc{};  // bytes
    // What a read of this tag's TID answers (RRU9816): status 0x00 with `tid` (possibly no data),
    // or `tidStatus` (0xFA, 0xFB or an error code) with no data; `tidSilent`: no answer at all.
    std::string tid{};
    uint8_t tidStatus = 0x00;
    bool tidSilent = false;
};

// A tag as the command line writes it: EPCHEX[=TIDHEX|fa|fb|err:XX|none]. Without "=" the tag
// has no TID and answers 0xFB; "none" leaves a read unanswered. nullopt when it does not parse.
std::optional<RfidTag> parseRfidTag(std::string_view text);

struct RfidReaderConfig {
    uint8_t address = 0x00;
    std::vector<RfidTag> tags{};           // in the field, in inventory order
    std::optional<uint8_t> inventoryError{};  // answer inventories with this status and no tag data
    size_t chunkSize = 0;                   // > 0: replies go out in pieces of this size
    std::chrono::milliseconds chunkGap{0};  // idle time between two pieces
    std::string before{};                   // stray bytes sent just before each reply
    std::string after{};                    // stray bytes sent just after each reply
    bool badCrc = false;                    // replies carry a wrong CRC
    bool silent = false;                    // record, never answer
};

// One frame as the reader received it.
struct RfidCommand {
    std::string frame;  // every byte, length byte and CRC included
    bool crcOk = false;
    // The bytes between the length byte and the CRC (empty when the frame is too short).
    std::string body() const;
};

class RfidReader : public RespondingPersonality {
public:
    ~RfidReader() override;  // stop()

    // Replaces the configuration; takes effect from the next frame.
    void configure(RfidReaderConfig config);
    // Every frame received since start, in order.
    std::vector<RfidCommand> commands() const;
    // True as soon as at least `count` frames are recorded, false when `bound` passes first.
    bool waitCommands(size_t count, std::chrono::milliseconds bound) const;

protected:
    explicit RfidReader(RfidReaderConfig config);
    // The reply body (address onwards, without length byte and CRC) for a well-formed command
    // body, or nullopt for no answer.
    virtual std::optional<std::string> answer(std::string_view body,
                                              const RfidReaderConfig &config) const = 0;

private:
    void onStart() override { partial_.clear(); }
    void onBytes(std::string_view chunk, Device &device) override;

    mutable std::condition_variable recorded_;
    RfidReaderConfig config_;
    std::string partial_;  // bytes of a frame not yet complete
    std::vector<RfidCommand> commands_;
};

class Dl920Reader final : public RfidReader {
public:
    explicit Dl920Reader(RfidReaderConfig config) : RfidReader(std::move(config)) {}
    // Stopped here, while answer() still belongs to this class, not in the base's destructor.
    ~Dl920Reader() override { stop(); }
    const char *name() const override { return "DL920 RFID reader"; }

private:
    std::optional<std::string> answer(std::string_view body,
                                      const RfidReaderConfig &config) const override;
};

class Rru9816Reader final : public RfidReader {
public:
    explicit Rru9816Reader(RfidReaderConfig config) : RfidReader(std::move(config)) {}
    // Stopped here, while answer() still belongs to this class, not in the base's destructor.
    ~Rru9816Reader() override { stop(); }
    const char *name() const override { return "RRU9816 RFID reader"; }

private:
    std::optional<std::string> answer(std::string_view body,
                                      const RfidReaderConfig &config) const override;
};

}  // namespace devsim
