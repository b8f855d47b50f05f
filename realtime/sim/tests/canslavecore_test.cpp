// The CAN side shared by the simulated CAN slaves: messages that a new
// registration replaces, driven directly as the slaves drive it.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "devices/canbus.h"
#include "devices/canslavecore.h"

namespace {

using bsim::can::SlaveCore;
using bsim::can::SlaveCoreProfile;

constexpr std::uint32_t kQueue = 1, kIndex = 5, kMsgNo = 7;

struct Reply {
    std::uint32_t k, index;
    std::vector<std::uint32_t> words;
};

// A core whose two channels are on the bus at the same bit rate, so each
// acknowledges the other's frames.
class SlaveCoreTest : public ::testing::Test {
protected:
    void make(const SlaveCoreProfile& profile) {
        SlaveCore::Io io;
        io.reply = [this](std::uint32_t k, std::uint32_t index, std::vector<std::uint32_t> w) {
            replies.push_back({k, index, std::move(w)});
        };
        io.set_error = [](std::uint32_t, std::uint16_t) {};
        io.raise_subint = [](std::uint32_t) {};
        io.ticks_at = [](std::uint64_t cycles) { return cycles; };
        io.replies_lost = [] { return 0u; };
        core = std::make_unique<SlaveCore>(profile, io);
        for (std::uint32_t ch = 0; ch < 2; ++ch) {
            // 24 MHz, BTR0 0, BTR1 0x14, no bus-off sub-interrupt, mailbox 15 format 0.
            core->direct(0, 60, {24000000 & 0xFFFF, 24000000 >> 16, 0, 0x14, 0xFFFF, ch, 0});
            core->direct(0, 80, {ch, 0});
        }
    }
    // A TX message with data replies (inform 1), identifier 0x123 on channel 0.
    void register_tx() {
        core->registered(kQueue, kIndex, 23, {1, 0xFFFF, kMsgNo, 0, 0x123, 0, 0});
    }
    // Command 83: send the message once now with two data bytes.
    void send_once() { core->direct(kQueue, 83, {kMsgNo, 0, 0, 2, 0xBBAA}); }
    void run_for(std::uint64_t cycles) {
        now += cycles;
        core->advance(now);
    }

    std::unique_ptr<SlaveCore> core;
    std::vector<Reply> replies;
    std::uint64_t now = 1000;
};

TEST_F(SlaveCoreTest, AFrameQueuedForAReplacedMessageStillGoesOut) {
    SlaveCoreProfile module;
    module.send_once_at_start = false;
    make(module);
    register_tx();
    core->execute(kQueue, kIndex, 23, {}, {});
    send_once();
    // The same index registered again while the frame waits for the bus.
    register_tx();
    const std::uint64_t frames = bsim::can::can_bus().frames();
    run_for(66000);
    EXPECT_EQ(bsim::can::can_bus().frames(), frames + 1);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].index, kIndex);
    EXPECT_EQ(replies[0].words, (std::vector<std::uint32_t>{2, 0xBBAA, 0, 0, 0}));
}

TEST_F(SlaveCoreTest, AnIndexRegisteredAgainAsAServiceHasNoMessageLeft) {
    make(SlaveCoreProfile{});
    register_tx();
    core->execute(kQueue, kIndex, 23, {}, {});
    core->registered(kQueue, kIndex, 87, {0, 1, 0});
    const std::uint64_t frames = bsim::can::can_bus().frames();
    send_once();
    run_for(66000);
    EXPECT_EQ(bsim::can::can_bus().frames(), frames);
    EXPECT_TRUE(replies.empty());
}

} // namespace
