// The simulated HIL board and its CAN slave, driven word by word as the
// processor board drives them.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "devices/canbus.h"
#include "devices/hilboard.h"
#include "devices/kelbbus.h"

using bsim::hil::HilBoard;
using bsim::hil::HilBoardSettings;

namespace {

constexpr std::uint32_t kBase = 0x08000000 + 2 * 0x00800000;
constexpr std::uint64_t kMs = 66000;

struct Slave {
    explicit Slave(HilBoardSettings s = {}) : board(s) {}
    // Addressed by word number: word 0xFF0 lies at byte offset 0x100000 + 0x3FC0.
    void dpm(std::uint32_t n, std::uint32_t v) { board.write(kBase + 0x100000 + 4 * n, v, 4); }
    std::uint32_t dpm(std::uint32_t n) { return board.read(kBase + 0x100000 + 4 * n, 4); }
    void mode(std::uint32_t v) { board.write(kBase + 0x20000C, v, 4); }
    // advance() takes absolute time, so the cycles add up in now over the whole test.
    void run_for(std::uint64_t cycles) {
        now += cycles;
        board.advance(now);
    }
    // Word 0 is filled before the two mode writes; the firmware test makes one write of 0x00400000
    // instead and leaves word 0 alone.
    void start_loader() {
        dpm(0, 0x1234);
        mode(0x00800000);
        mode(0x00C00000);
    }
    // Status word 0xFF1 is cleared first, so a returned 0 means that no answer came, while the
    // answered commands checked here return 3. The code goes in before word 0xFF0, which raises
    // the request.
    std::uint32_t command(std::uint32_t code) {
        dpm(0xFF1, 0);
        dpm(0xFF5, code);
        dpm(0xFF0, 1);
        run_for(kMs);
        return dpm(0xFF1);
    }
    HilBoard board;
    std::uint64_t now = 0;
};
} // namespace

// Board revision 4 gives 4 << 9 = 0x800 and PAL revision 3 gives 3 << 1 = 6, so the expected word
// is 0xED000806.
TEST(HilBoard, IdentificationWordCarriesBoardAndRevisions) {
    HilBoardSettings s;
    s.board_revision = 4;
    s.pal_revision = 3;
    HilBoard b(s);
    EXPECT_EQ(b.id_word(), 0xED000000u | 4u << 9 | 3u << 1);
}

TEST(HilBoard, FirmwareReportsItsVersionAndGoesOn) {
    Slave s;
    s.mode(0x00400000);
    // The slave does its work as time advances, so the version word is still 0 here.
    EXPECT_EQ(s.dpm(2), 0u);
    s.run_for(2 * kMs);
    EXPECT_EQ(s.dpm(2), 0x0881u);
    EXPECT_EQ(s.dpm(7), 7u);
    s.dpm(0xFF0, 0x1E1E);
    s.run_for(kMs);
    EXPECT_EQ(s.dpm(0xFF0), 0u);
    EXPECT_EQ(s.dpm(7 * 514), 12u); // channel 0 acknowledged
}

// Word 0x2A0 carries an argument in and a result out, so it is written again before the commands
// that take an argument there.
TEST(HilBoard, LoaderAnswersCommandsAndProgramsTheFlash) {
    Slave s;
    s.start_loader();
    EXPECT_EQ(s.command(0x7777), 3u);
    EXPECT_EQ(s.dpm(0x2A0), 3104u);
    s.dpm(0x2A0, 1);
    s.dpm(0xFF2, 0x0000);
    EXPECT_EQ(s.command(0x4444), 3u);
    s.dpm(0x2A0, 1);
    EXPECT_EQ(s.command(0x1111), 3u);
    EXPECT_EQ(s.dpm(0x2A0), 1u); // still erasing
    // The erase goes on by the virtual clock after its command was answered; 30 ms more lets it
    // end, and the status query then leaves 0 in word 0x2A0.
    s.run_for(30 * kMs);
    s.dpm(0x2A0, 1);
    s.command(0x1111);
    EXPECT_EQ(s.dpm(0x2A0), 0u);
    EXPECT_EQ(s.board.flash_word(1, 0x10), 0u);
    s.dpm(0xFF2, 0);
    s.dpm(0x2A0, 1);
    s.dpm(0x2A1, 0x40);
    s.dpm(0x2A2, 0x580);
    // Flash addresses rise by 2 per word: word i of the buffer goes to 0x40 + 2i, so word 5, value
    // 0x105, is found at 0x4A.
    for (std::uint32_t i = 0; i < 32; ++i)
        s.dpm(0x2C0 + i, 0x100 + i);
    EXPECT_EQ(s.command(0x5555), 3u);
    EXPECT_EQ(s.board.flash_word(1, 0x40 + 2 * 5), 0x105u);
    s.dpm(0x2A0, 1);
    s.dpm(0x2A1, 0x40);
    s.command(0x3333);
    EXPECT_EQ(s.dpm(0x2C0 + 31), 0x11Fu);
}

// command() clears the status word itself, so the 0 it returns is its own value, which the slave
// never replaced.
TEST(HilBoard, NoAnswerLeavesTheStatusAlone) {
    HilBoardSettings settings;
    settings.fault = bsim::hil::SlaveFault::NoAnswer;
    Slave s(settings);
    s.start_loader();
    EXPECT_EQ(s.command(0x7777), 0u);
}

TEST(HilBoard, FlashKeptInItsFileAcrossBoards) {
    std::string path = ::testing::TempDir() + "hilboard_flash_test.bin";
    // A file left by an earlier run would give the first board old contents.
    std::remove(path.c_str());
    HilBoardSettings settings;
    settings.flash_file = path;
    {
        // The inner scope destroys this board before the next one is built, so the erased state
        // can reach that one only through the file.
        Slave s(settings);
        s.start_loader();
        s.dpm(0x2A0, 4);
        s.dpm(0xFF2, 0x8000);
        s.command(0x4444);
        s.run_for(30 * kMs);
        EXPECT_EQ(s.command(0x6666), 3u);
    }
    HilBoard again(settings);
    EXPECT_EQ(again.flash_word(4, 0xFFC0 + 2 * 16), 0u); // the erased version block
    EXPECT_EQ(again.flash_word(1, 0), 0x5A00u);
    std::remove(path.c_str());
}

TEST(KelbIcu, InitialisationSequenceAndAcknowledge) {
    bsim::kelb::Icu icu;
    // The 8259A start sequence: 0x11 opens it, then come the vector base 24, the slave number 2
    // and the mode byte. The data write after these is the interrupt mask, and ~0x40 = 0xBF leaves
    // only input 6 open.
    icu.command(0x11);
    icu.data(3 * 8);
    icu.data(2);
    icu.data(0x09);
    icu.data(static_cast<std::uint8_t>(~0x40u));
    icu.command(0x0A);
    EXPECT_TRUE(icu.initialised());
    EXPECT_EQ(icu.cascade(), 2);
    EXPECT_FALSE(icu.request(5)); // masked
    EXPECT_TRUE(icu.request(6));
    EXPECT_EQ(icu.acknowledge(), 3u * 8 + 6);
    // 0x0B makes command reads show the requests in service instead of those pending. Input 6
    // shows as 0x40 until the end-of-interrupt command 0x20 clears it.
    icu.command(0x0B);
    EXPECT_EQ(icu.read_command(), 0x40);
    icu.command(0x20);
    EXPECT_EQ(icu.read_command(), 0);
    EXPECT_EQ(icu.acknowledge(), 0x80u | (3 * 8 + 7)); // nothing pending
}

TEST(KelbBus, AcknowledgeCycleAnswersTheSlotWithARequest) {
    bsim::kelb::PeripheralBus bus;
    HilBoard quiet{HilBoardSettings{}}, asking{HilBoardSettings{}};
    bus.plug(1, &quiet);
    bus.plug(4, &asking);
    for (std::uint32_t slot : {1u, 4u}) {
        bsim::kelb::Icu& icu = bus.board(slot)->icu();
        icu.command(0x11);
        // A vector base of eight times the slot lets the vector name the slot: 38 is slot 4, input
        // 6.
        icu.data(static_cast<std::uint8_t>(slot * 8));
        icu.data(1);
        icu.data(0x09);
        icu.data(0x00);
    }
    // With no request on either board the cycle gives 0x87, which carries neither slot's vector
    // base.
    EXPECT_EQ(bus.acknowledge_cycle(), 0x87u);
    asking.icu().request(6);
    EXPECT_EQ(bus.acknowledge_cycle(), 4u * 8 + 6);
    EXPECT_EQ(bus.read(0x11000000 + 4 * 0x40 + 0x3C, 4) >> 16, 0xED00u);
    EXPECT_EQ(bus.read(0x11000000 + 2 * 0x40 + 0x3C, 4), 0xFFFFFFFFu); // empty slot
}

namespace {

// A node with a queue of frames, as a controller keeps them.
class QueueNode final : public bsim::can::Node {
public:
    std::uint32_t clocks_per_bit() const override { return on ? 48 : 0; }
    // Hands out a copy and leaves the frame queued; sent() removes it, so the queue still holds
    // the frame while it is on the wire.
    bool next_frame(bsim::can::Frame* out) override {
        if (queue.empty())
            return false;
        *out = queue.front();
        return true;
    }
    void sent(const bsim::can::Frame&, std::uint64_t) override {
        // ASSERT_FALSE returns from the function when it fails, so erase() never runs on an empty
        // vector.
        ASSERT_FALSE(queue.empty()) << "sent() for a frame no longer queued";
        queue.erase(queue.begin());
        ++sent_count;
    }
    void received(const bsim::can::Frame&, std::uint64_t) override { ++received_count; }
    void bus_error(bool) override {}
    bool on = true;
    std::vector<bsim::can::Frame> queue;
    int sent_count = 0, received_count = 0;
};

// A controller that leaves the bus while its frame is on the wire (bus-off
// with its queue dropped) breaks the frame off: before, the bus still
// reported the frame sent and the controller erased from an empty queue.
TEST(CanBus, ASenderLeavingTheBusMidFrameBreaksTheFrameOff) {
    bsim::can::Bus bus;
    QueueNode sender, receiver;
    bus.join(&sender);
    bus.join(&receiver);
    bsim::can::Frame f{};
    f.id = 0x123;
    f.dlc = 8;
    sender.queue.push_back(f);
    bus.advance(1);       // the frame goes on the wire
    sender.on = false;    // bus-off ...
    sender.queue.clear(); // ... and the queue dropped
    bus.advance(1000000);
    EXPECT_EQ(sender.sent_count, 0);
    EXPECT_EQ(receiver.received_count, 0);
    EXPECT_EQ(bus.frames(), 0u);

    sender.on = true; // back on the bus, a new frame goes through
    sender.queue.push_back(f);
    // Two steps are given because a frame can go on the wire in one advance() and end in a later
    // one.
    bus.advance(2000000);
    bus.advance(3000000);
    EXPECT_EQ(sender.sent_count, 1);
    EXPECT_EQ(receiver.received_count, 1);
    // The nodes are declared after the bus and so destroyed before it; they leave first so that
    // the bus keeps no pointer to a dead node.
    bus.leave(&sender);
    bus.leave(&receiver);
}

} // namespace
