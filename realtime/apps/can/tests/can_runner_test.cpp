// alvor_can_fwprg under the board runner with two simulated HIL boards, and
// this test as the host: it reads what the program's sub-interrupt handler
// saw from board memory, the CAN slaves' reports from the runner's log and
// the frames from the bus log.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "korvant_test_paths.h"
#include "runnertest.h"

namespace {

constexpr std::uint32_t kCfg = 0x27FF0000;

using bsim::testing::read_file;
using bsim::testing::wait_for;

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

class CanRunner : public bsim::testing::RunnerTest {
protected:
    CanRunner() : RunnerTest({CAN_PROGRAM_BIN, "can0", kCfg}) { setup_.log = true; }
    // Word n of the program's can_demo record (state, subints[16], end marks, recoveries).
    std::uint32_t demo(unsigned n) { return word(*view_.symbol("can_demo") + 4 * n); }
    std::uint32_t subints(unsigned n) { return demo(1 + n); }
    std::uint32_t end_marks() { return demo(17); }
    std::uint32_t recoveries() { return demo(18); }
    // Fields after base and second_base (words 19 and 20).
    std::uint32_t field(unsigned n) { return demo(21 + n); }
    std::uint32_t inform_result(unsigned i) { return field(i); }
    std::uint32_t inform_id(unsigned i) { return field(8 + i); }
    std::uint32_t inform_len(unsigned i) { return field(16 + i); }
    std::uint32_t inform_data(unsigned i, unsigned half) { return field(24 + 2 * i + half); }
    std::uint32_t inform_stamp_us(unsigned i) { return field(40 + i); }
    std::uint32_t inform_tx_stamp_us(unsigned i) { return field(48 + i); }
    std::uint32_t after_inform(unsigned n) { return field(56 + n); }
};

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Times (seconds) of the bus log's frames with this text after "can0 ".
std::vector<double> frame_times(const std::string& log, const std::string& frame) {
    std::vector<double> out;
    for (const std::string& line : lines_of(log)) {
        double t = 0;
        char text[64] = {};
        if (std::sscanf(line.c_str(), "(%lf) can0 %63s", &t, text) == 2 && frame == text)
            out.push_back(t);
    }
    return out;
}
} // namespace

TEST_F(CanRunner, ChannelsMessagesFramesAndBusOff) {
    std::string bus_log = dir_ + "/bus.log";
    std::string script = dir_ + "/partner.txt";
    std::string record = dir_ + "/partner.log";
    std::ofstream(script) << "# the partner node\n1.0 7FF#DEADBEEF\n1.5 00000456#01\n";
    start({"--hil-board", "6", "--hil-can-bus-off", "0@0.3", "--hil-board", "7", "--can-log",
           bus_log, "--can-partner-script", script, "--can-partner-record", record});
    ASSERT_TRUE(wait_for([&] { return demo(0) == 2; })) << runner_log();
    ASSERT_TRUE(wait_for([&] { return recoveries() == 1 && subints(2) >= 160; }, 30.0))
        << runner_log() << "RX sub-interrupts " << subints(2) << ", bus-off " << subints(4)
        << ", requested " << subints(3) << ", end marks " << end_marks();
    std::string log = runner_log();
    // Both channels of the first board at 500 kBd, the second board at 250 kBd.
    EXPECT_TRUE(contains(log, "HIL board slot 6: CAN channel 0 at 500000 bit/s (BTR0 0x80, "
                              "BTR1 0x6F, sample point 70 %)"))
        << log;
    EXPECT_TRUE(contains(log, "HIL board slot 6: CAN channel 1 at 500000 bit/s (BTR0 0x80, "
                              "BTR1 0x6F, sample point 70 %)"));
    EXPECT_TRUE(contains(log, "HIL board slot 7: CAN channel 0 at 250000 bit/s (BTR0 0x81"));
    // Every kind with its parameter words: 10 ms = 30000 ticks; the time-outs
    // 100 and 500 frames of 136 bits (81600 and 408000 ticks).
    const char* registrations[] = {
        "CAN function 23 registered on queue 0, index 1: 4 65535 0 0 291 0 0 30000 0 30000 0 "
        "16064 1",
        "CAN function 30 registered on queue 1, index 1: 0 2 1 1 291 0 0",
        "CAN function 26 registered on queue 2, index 1: 0 65535 2 1 512 0 0",
        "CAN function 33 registered on queue 3, index 1: 0 65535 3 0 512 0 0 0 0 0 0 14784 6",
        "CAN function 61 registered on queue 3, index 2: 0 65535 3 0",
    };
    for (const char* r : registrations)
        EXPECT_TRUE(contains(log, std::string("HIL board slot 6: ") + r)) << r;
    // Each received frame raised the RX message's sub-interrupt; every service
    // that delivered one ended with -1.
    EXPECT_GE(end_marks(), 1u);
    EXPECT_EQ(subints(3), 1u);  // requested
    EXPECT_EQ(subints(15), 0u); // the buffer warning is the driver's own
    EXPECT_EQ(subints(4), 1u);  // the injected bus-off of channel 0
    EXPECT_TRUE(contains(log, "HIL board slot 6: CAN channel 0 bus-off"));
    EXPECT_TRUE(contains(log, "HIL board slot 6: CAN channel 0 leaves bus-off"));
    // The second board's channel sees no frame and counts errors.
    EXPECT_TRUE(contains(log, "HIL board slot 7: CAN channel 0: frame at another bit rate "
                              "(receive errors: 1)"));
    stop();

    std::string frames = read_file(bus_log);
    std::vector<double> t = frame_times(frames, "123#");
    ASSERT_GE(t.size(), 40u) << frames.substr(0, 400);
    unsigned periodic = 0, gap = 0;
    for (std::size_t i = 1; i < t.size(); ++i) {
        // A frame of another message on the bus can hold one back by its length.
        double d = t[i] - t[i - 1];
        if (d > 0.0097 && d < 0.0103)
            ++periodic;
        else
            ++gap; // the bus-off
    }
    // The bus-off and the partner's two frames ahead of a periodic one.
    EXPECT_LE(gap, 3u);
    EXPECT_GE(periodic, t.size() - 4);
    // The partner's frames went out; it recorded the periodic ones.
    EXPECT_EQ(frame_times(frames, "7FF#DEADBEEF").size(), 1u);
    EXPECT_EQ(frame_times(frames, "00000456#01").size(), 1u);
    EXPECT_GE(frame_times(read_file(record), "123#").size(), 100u);
    // The remote request and the mailbox's answer.
    EXPECT_EQ(frame_times(frames, "200#R").size(), 1u);
    EXPECT_EQ(frame_times(frames, "200#").size(), 1u);
    // can-utils reads the log (package in scripts/packages.d/hilcan).
    std::string asc = dir_ + "/bus.asc";
    std::string cmd = "log2asc -I " + bus_log + " -O " + asc + " can0";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::string text = read_file(asc);
    EXPECT_TRUE(contains(text, "123")) << text.substr(0, 300);
    // One header: log2asc found a start time.
    EXPECT_EQ(lines_of(text)[1], "base hex  timestamps absolute");
    EXPECT_FALSE(contains(text.substr(10), "\ndate "));
    EXPECT_GE(lines_of(text).size(), t.size());
}

TEST_F(CanRunner, SlaveThatStopsAcknowledgingEndsTheRegistration) {
    start({"--hil-board", "6", "--hil-fault", "no-acknowledge"});
    ASSERT_TRUE(wait_for([&] { return demo(0) == 256; })) << runner_log();
    bool found = false;
    for (const std::string& m : messages())
        found = found || m == "106: zudorvel_can_msg_tx_register(6,..) slave: Not responding.";
    EXPECT_TRUE(found);
    stop();
}

// The driver's run-time operations in alvor_can_fwprg: frames from channel 0
// to channel 1 read with every inform combination, a remote request, a new
// repetition time, services on both boards, the slave's memory, a reply
// flood and the error word it leaves.
TEST_F(CanRunner, RunTimeOperationsOverTheSimulatedBus) {
    std::string bus_log = dir_ + "/bus.log";
    start({"--hil-board", "6", "--hil-board", "7", "--can-log", bus_log});
    ASSERT_TRUE(wait_for([&] { return demo(0) == 2; })) << runner_log();
    ASSERT_EQ(after_inform(21), 1u) << "checks_done";
    for (unsigned i = 0; i < 8; ++i) {
        SCOPED_TRACE("inform " + std::to_string(i));
        // Inform 0 asks for no reply: the read finds none.
        EXPECT_EQ(inform_result(i), i == 0 ? 5u : 0u);
        // Each receiving message has the identifier of its frame.
        EXPECT_EQ(inform_id(i), 0x240u + i);
        if (i & 1) {
            EXPECT_EQ(inform_len(i), i + 1);
            // i + 1 bytes 0xA0, 0xA1, ...; the rest 0.
            std::uint32_t want[2] = {0, 0};
            for (unsigned b = 0; b <= i; ++b)
                want[b / 4] |= (0xA0u + b) << (8 * (b % 4));
            EXPECT_EQ(inform_data(i, 0), want[0]);
            EXPECT_EQ(inform_data(i, 1), want[1]);
        } else {
            EXPECT_EQ(inform_len(i), 0u);
        }
        // The receiver's time stamp is the sender's: the same frame's end.
        if (i & 4)
            EXPECT_NEAR(inform_stamp_us(i), inform_tx_stamp_us(i), 1.0);
        else
            EXPECT_EQ(inform_stamp_us(i), 0u);
        EXPECT_GT(inform_tx_stamp_us(i), 0u);
    }
    // One receive sub-interrupt per frame (inform 0 too), each service
    // ending with -1.
    EXPECT_EQ(after_inform(0), 8u);
    EXPECT_GE(end_marks(), 8u);
    // The delta time follows the virtual clock between the two sends.
    EXPECT_NEAR(static_cast<double>(after_inform(1)), static_cast<double>(after_inform(2)), 250.0);
    EXPECT_GT(after_inform(1), 7000u);
    // The remote request answered by the RM mailbox's data, seen by the RQRX.
    EXPECT_EQ(after_inform(3), 0u);
    EXPECT_EQ(after_inform(4), 0x210u);
    EXPECT_EQ(after_inform(5), 4u);
    EXPECT_EQ(after_inform(6), 0xC4C3C2C1u);
    // Services: frames counted on both channels of the first board; the
    // second board's channel at 250 kBd sees every frame as an error.
    EXPECT_EQ(after_inform(7), 0u);
    std::uint32_t tx_ok = after_inform(8), rx_ok = after_inform(9);
    EXPECT_GE(tx_ok, 20u);
    EXPECT_GE(rx_ok, 10u);
    EXPECT_EQ(after_inform(10), 0u);
    EXPECT_EQ(after_inform(11), 0u);  // still error active: receive errors stop at 127
    EXPECT_GE(after_inform(12), 10u); // the frames since its channel started
    EXPECT_NE(after_inform(13), 0u);  // the firmware version word
    // The flood: the read reports 6, the queue's error word 9 (a reply lost).
    EXPECT_EQ(after_inform(14), 6u);
    EXPECT_EQ(after_inform(15), 9u);
    // The slave's memory read back.
    EXPECT_EQ(after_inform(16), 0u);
    EXPECT_EQ(after_inform(17), 0x1234u);
    EXPECT_EQ(after_inform(18), 0xABCDu);
    EXPECT_EQ(after_inform(19), 0x0001u);
    EXPECT_EQ(after_inform(20), 0xFFFFu);
    // The driver's own buffer warning never reached the user handler.
    EXPECT_EQ(subints(15), 0u);
    stop();

    std::string frames = read_file(bus_log);
    // The remote request and its answer with the mailbox's data.
    EXPECT_EQ(frame_times(frames, "210#R").size(), 2u);
    // The registration's own request may be answered with the data too (a
    // slower run writes the data before that request goes out).
    EXPECT_GE(frame_times(frames, "210#C1C2C3C4").size(), 1u);
    EXPECT_LE(frame_times(frames, "210#C1C2C3C4").size(), 2u);
    EXPECT_EQ(frame_times(frames, "243#A0A1A2A3").size(), 1u);
    // The repetition time: 4 ms, then 2 ms after the change.
    std::vector<double> t = frame_times(frames, "230#");
    ASSERT_GE(t.size(), 25u);
    unsigned at4 = 0, at2 = 0;
    for (std::size_t i = 1; i < t.size(); ++i) {
        double d = t[i] - t[i - 1];
        if (std::abs(d - 0.004) < 0.0003)
            ++at4;
        else if (std::abs(d - 0.002) < 0.0003)
            ++at2;
    }
    EXPECT_GE(at4, 8u);
    EXPECT_GE(at2, 15u);
    EXPECT_GE(at4 + at2, t.size() - 3);
}
