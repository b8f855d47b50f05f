// The controller board's CAN firmware update on the simulated board: the
// whole update with its progress codes and burn counter, the slave's flash
// against the image, a host command served during the erase, the debug
// modes and every failure ending in state 256, and the version text's forms.
//
// A watcher device follows the run at every poll point and ends it once the
// program has reached its final state and served one more host command, so
// no run waits for a time limit; the long time-outs pass with a coarse poll
// step (4096 bus cycles), the loader model still answering at every poll.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "boardmem.h"
#include "boardstop.h"
#include "bremic/bremic_boot.h"
#include "bremic_fixture.h"
#include "bremiccan_fwprg.h"
#include "cpu.h"
#include "runtime.h"
#include "zubremic_can_prgsvc.h"
#include "zubremic_cfg.h"
#include "zubremic_startup.h"
#include "zumsg.h"

namespace {

using bremic_test::Outcome;
using bremic_test::report;
using bremic_test::RunSpec;

bsim::bremic::BremicProfile* profile() {
    return bsim::bremic::active_bremic_profile();
}

// What the watcher reports (Outcome::words).
enum Word {
    kState,
    kProgress,
    kCounterLow,  // flash word at 0x7FFF0
    kCounterHigh, // flash word at 0x7FFF2
    kErases,
    kImageMismatch, // words of the flash that differ from the image, + 1
    kSynthM,        // the synthesizer when the loader started
    kSynthN,
    kMsr,
    kServedInErase, // a command record executed while the progress read 3
    kBlocksWritten,
    kServedAfterEnd,  // a command record executed in the final state
    kProgressInOrder, // progress codes recorded as 1, 2, 3, ... in order
    kError1,          // error numbers in order; bit 31: a submodule other than 2047
    kError2,
    kError3,
};

} // namespace
extern msg_descriptor_type* msg_descriptor;
namespace {

constexpr std::uint32_t kTarget = 0x08200010; // host memory the command records write

// One command record into the host command queue (code 7: write a word).
void send_write(std::uint32_t addr, std::uint32_t value) {
    std::uint32_t q = zubremic_cfg_section->__cfg_CQP;
    auto word = [](std::uint32_t a) { return bsim::board_ptr<bsim::be_u32>(a); };
    std::uint32_t w = *word(q + 8);
    const std::uint32_t rec[6] = {7, 0, addr, 0, value, 0};
    for (int i = 0; i < 6; ++i)
        *word(q + 12 + 24 * w + 4 * i) = rec[i];
    *word(q + 8) = (w + 1) % 64; // the record is complete before the index moves
}

class Watcher final : public bsim::Device {
public:
    const char* name() const override { return "update watcher"; }
    std::uint32_t read(std::uint32_t, int) override { return 0; }
    void write(std::uint32_t, std::uint32_t, int) override {}
    void advance(std::uint64_t) override {
        if (!hwm_fw_appl_state.placed())
            return;
        std::uint32_t state = hwm_fw_appl_state->load();
        std::uint32_t progress = *bsim::board_ptr<bsim::be_u32>(ZUBREMIC_CAN_PROGRESS_ADDR);
        auto* l = profile()->can_loader();
        auto target = bsim::board_ptr<bsim::be_u32>(kTarget);
        errors();
        report(kState, state);
        report(kProgress, progress);
        report(kCounterLow, l->flash_word(0x7FFF0));
        report(kCounterHigh, l->flash_word(0x7FFF2));
        report(kErases, l->erases());
        report(kBlocksWritten, l->blocks_written());
        report(kMsr, bsim::mfmsr());
        if (l->starts() != 0 && !synth_taken_) {
            synth_taken_ = true;
            report(kSynthM, profile()->registers()->synthesizer().m);
            report(kSynthN, profile()->registers()->synthesizer().n);
        }
        if (progress == 3 && !erase_sent_) {
            erase_sent_ = true;
            send_write(kTarget, 0xE2A5E000);
        }
        if (progress == 3 && *target == 0xE2A5E000u)
            report(kServedInErase, 1);
        progress_order();
        if (state != 2 && state != 0x100)
            return;
        if (state == 2 && !checked_)
            check_image();
        if (!end_sent_) {
            end_sent_ = true;
            send_write(kTarget + 4, 0x0E0D0000u | state);
        }
        std::uint32_t done = *bsim::board_ptr<bsim::be_u32>(kTarget + 4);
        if (done == (0x0E0D0000u | state)) {
            report(kServedAfterEnd, 1);
            bsim::request_stop(bsim::BoardStop::Stopped, 0, "the update has ended");
        } else if (++polls_at_end_ > 200000) {
            bsim::request_stop(bsim::BoardStop::Stopped, 1, "the host is not served");
        }
    }

private:
    // The errors posted since the last poll, from the message buffer.
    void errors() {
        if (msg_descriptor == nullptr)
            return;
        std::uint32_t counter = msg_descriptor->msg_counter;
        for (; messages_ < counter; ++messages_) {
            for (const msg_buffer_entry_type& e : msg_descriptor->msg_buffer) {
                std::uint32_t code = e.code_h;
                if (e.count_1 != messages_ + 1 || (code >> 24 & 0xF) != MSG_MC_ERROR)
                    continue;
                bool other = (code >> 8 & 0xFFF) != 2047;
                if (errors_ < 3)
                    report(kError1 + errors_++, e.code_l | (other ? 0x80000000u : 0u));
            }
        }
    }
    void progress_order() {
        std::size_t n = 0;
        const bsim::RecordedWrite* w = bsim::recorded_writes(&n);
        for (; seen_ < n; ++seen_) {
            if (w[seen_].addr != ZUBREMIC_CAN_PROGRESS_ADDR)
                continue;
            if (w[seen_].value == in_order_ + 1)
                ++in_order_;
            else
                in_order_ = 0x100; // out of order: never 9
        }
        report(kProgressInOrder, in_order_);
    }
    // The flash against the image: buffer words swapped (the slave's order).
    void check_image() {
        checked_ = true;
        auto* l = profile()->can_loader();
        std::vector<std::uint16_t> image(0x40000, 0xFFFF);
        zubremic_can_prgsvc_flash_fwcopy(image.data(), bremiccan_blocks.firmware);
        std::uint32_t bad = 0;
        for (std::uint32_t w = 0; w < 0x40000; ++w) {
            if (w == 0x7FFF0 / 2 || w == 0x7FFF2 / 2)
                continue;
            std::uint16_t want = static_cast<std::uint16_t>(image[w] << 8 | image[w] >> 8);
            bad += l->flash_word(2 * w) != want;
        }
        report(kImageMismatch, bad + 1);
    }

    bool synth_taken_ = false, erase_sent_ = false, end_sent_ = false;
    bool checked_ = false;
    std::size_t seen_ = 0;
    std::uint32_t in_order_ = 0;
    unsigned polls_at_end_ = 0;
    std::uint32_t messages_ = 0;
    int errors_ = 0;
};

struct Update {
    std::uint32_t debug_mode = 0;
    void (*fault)(bsim::bremic::BremicProfile&) = nullptr;
    std::uint16_t counter_low = 0xFFFF, counter_high = 0xFFFF;
    BremicCanBlocks blocks;  // none: the program's own
    bool heap_short = false; // about 200 KB of heap left when the program starts
};

Update with_debug_mode(std::uint32_t mode) {
    Update u;
    u.debug_mode = mode;
    return u;
}
Update with_fault(void (*fault)(bsim::bremic::BremicProfile&)) {
    Update u;
    u.fault = fault;
    return u;
}

Outcome update(const Update& u) {
    RunSpec spec;
    spec.stop_at_exit = false;
    spec.poll_step_cycles = 4096;
    spec.time_limit = 2000.0; // a bound only: the watcher ends the run
    spec.before = [u](bsim::bremic::BremicProfile& p) {
        bsim::attach_device(0x1FFE0000, 0x10, std::make_unique<Watcher>());
        p.can_loader()->set_flash_word(0x7FFF0, u.counter_low);
        p.can_loader()->set_flash_word(0x7FFF2, u.counter_high);
        // The loader starts only on the code of the program's loader block.
        p.can_loader()->expect_code(bremiccan_loader_block());
        // Real erases take their time: a command record can come in meanwhile.
        p.can_loader()->set_erase_stage_seconds(0.05);
        if (u.fault)
            u.fault(p);
    };
    static Update g;
    g = u;
    return bremic_test::run(
        [] {
            FwDbgMde = g.debug_mode; // as the host writes it while the start is held
            bremiccan_blocks = g.blocks;
            if (g.heap_short) {
                // Take the heap in 64 KB blocks, then give three back: less
                // than the 512 KB image buffer is left.
                static std::vector<void*> taken;
                while (void* p = brt::malloc(64 * 1024))
                    taken.push_back(p);
                for (int i = 0; i < 3 && !taken.empty(); ++i) {
                    brt::free(taken.back());
                    taken.pop_back();
                }
            }
            return bremiccan_main();
        },
        spec, zubremic_system_reset);
}

std::uint32_t be32(const unsigned char* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}
void put32(unsigned char* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(v >> (24 - 8 * i));
}

// A copy of a block whose first program-data section moves to addr with size.
std::vector<unsigned char> moved_section(const unsigned char* block, std::uint32_t addr,
                                         std::uint32_t size) {
    std::vector<unsigned char> b(block, block + 4 + be32(block));
    unsigned char* image = b.data() + 4;
    std::uint32_t shoff = be32(image + 32);
    for (std::uint32_t h = shoff + 40; h + 40 <= b.size() - 4; h += 40) {
        if (be32(image + h + 4) != 1)
            continue;
        put32(image + h + 12, addr);
        put32(image + h + 20, size);
        break;
    }
    return b;
}

TEST(BremicCanUpdate, ProgramsTheSlaveAndCountsTheBurn) {
    // The counter words read 0x0004 and 0xFFFF: counter 0xFFFF0004 + 1.
    Update u;
    u.counter_low = 0x0004;
    Outcome o = update(u);
    EXPECT_EQ(o.reason, bsim::BoardStop::Stopped);
    EXPECT_EQ(o.status, 0) << "the host was not served after the end";
    EXPECT_EQ(o.words[kState], 2u);
    EXPECT_EQ(o.words[kProgress], 9u);
    EXPECT_EQ(o.words[kProgressInOrder], 9u);
    EXPECT_EQ(o.words[kImageMismatch], 1u) << "words of the flash that differ from the image";
    EXPECT_EQ(o.words[kBlocksWritten], 256u);
    // The counter as two 16-bit words, lower half first, read back as written.
    EXPECT_EQ(o.words[kCounterLow], 0x0005u);
    EXPECT_EQ(o.words[kCounterHigh], 0xFFFFu);
    EXPECT_EQ(o.words[kSynthM], 88u);
    EXPECT_EQ(o.words[kSynthN], 63u);
    EXPECT_EQ(o.words[kServedInErase], 1u) << "a command record sent during the erase";
    EXPECT_EQ(o.words[kServedAfterEnd], 1u);
    EXPECT_EQ(o.words[kError1], 0u) << "no error";
}

TEST(BremicCanUpdate, FailedCounterReadsCountFromZero) {
    // The counter holds 4, but both reads of it fail: their words stay
    // 0xFFFF, the new counter is 0 and the update goes on.
    Update u = with_fault(
        [](bsim::bremic::BremicProfile& p) { p.can_loader()->faults().failing_reads = 2; });
    u.counter_low = 0x0004;
    u.counter_high = 0x0000;
    Outcome o = update(u);
    EXPECT_EQ(o.words[kState], 2u);
    EXPECT_EQ(o.words[kCounterLow], 0u);
    EXPECT_EQ(o.words[kCounterHigh], 0u);
    EXPECT_EQ(o.words[kImageMismatch], 1u);
}

std::vector<unsigned char> g_loader_too_large, g_firmware_outside;

TEST(BremicCanUpdate, FailuresEndInState256) {
    using P = bsim::bremic::BremicProfile;
    // The loader's section made to end at 0x800; the firmware's to reach
    // beyond the 512 KB image.
    g_loader_too_large = moved_section(bremiccan_loader_block(), 0x0400, 0x400);
    g_firmware_outside = moved_section(bremiccan_firmware_block(), 0x7F000, 0x4000);
    struct Case {
        const char* what;
        Update u;
        std::uint32_t last_progress;
        unsigned erases, blocks;
        std::uint32_t errors[3];
    } cases[] = {
        {"debug mode 1: the loader taken as silent", with_debug_mode(1), 1, 0, 0, {201, 300}},
        {"debug mode 2: a write error after the whole run",
         with_debug_mode(2),
         8,
         2,
         256,
         {204, 300}},
        {"silent loader",
         with_fault([](P& p) { p.can_loader()->faults().silent = true; }),
         1,
         0,
         0,
         {201, 300}},
        {"loader too large", {}, 1, 0, 0, {65535, 300}},
        {"erase stuck at stage 2",
         with_fault([](P& p) { p.can_loader()->faults().erase_stuck_at_2 = true; }),
         3,
         0,
         0,
         {204, 300}},
        {"write time-out",
         with_fault([](P& p) { p.can_loader()->faults().write_timeout = true; }),
         5,
         2,
         0,
         {204, 300}},
        {"read time-out at verify",
         with_fault([](P& p) { p.can_loader()->faults().read_timeout = true; }),
         7,
         2,
         256,
         {204, 300}},
        {"verify finds a flipped word",
         with_fault([](P& p) { p.can_loader()->faults().flip_word_at = 0x100; }),
         7,
         2,
         256,
         {205, 204, 300}},
        {"a firmware section outside 512 KB: refused, nothing erased", {}, 2, 0, 0, {65533, 300}},
        {"the same under debug mode 2: still refused, nothing erased, no write error",
         with_debug_mode(2),
         2,
         0,
         0,
         {65533, 300}},
        {"the same under debug mode 3 (no effect)", with_debug_mode(3), 2, 0, 0, {65533, 300}},
        {"no memory for the image buffer: refused, nothing erased", {}, 2, 0, 0, {65534, 300}},
        {"the same under debug mode 2: still refused, nothing erased",
         with_debug_mode(2),
         2,
         0,
         0,
         {65534, 300}},
    };
    cases[11].u.heap_short = cases[12].u.heap_short = true;
    cases[3].u.blocks = {g_loader_too_large.data(), bremiccan_firmware_block()};
    for (int i : {8, 9, 10})
        cases[i].u.blocks = {bremiccan_loader_block(), g_firmware_outside.data()};
    for (const Case& c : cases) {
        Outcome o = update(c.u);
        EXPECT_EQ(o.reason, bsim::BoardStop::Stopped) << c.what;
        EXPECT_EQ(o.status, 0) << c.what << ": the host was not served after the failure";
        EXPECT_EQ(o.words[kState], 0x100u) << c.what;
        EXPECT_EQ(o.words[kProgress], c.last_progress) << c.what;
        EXPECT_EQ(o.words[kErases], c.erases) << c.what;
        EXPECT_EQ(o.words[kBlocksWritten], c.blocks) << c.what;
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(o.words[kError1 + i], c.errors[i]) << c.what << ": error " << i + 1;
    }
}

TEST(BremicCanUpdate, OverTemperatureDuringTheUpdatePowersTheBoardDown) {
    // The exit handler of the update never returns, so it powers the board
    // down itself once it has reported the failure.
    RunSpec spec;
    spec.stop_at_exit = false;
    spec.time_limit = 1.5;
    spec.settings.over_temperature_at_s = 0.5;
    spec.before = [](bsim::bremic::BremicProfile&) {
        bsim::attach_device(0x1FFE0000, 0x10, std::make_unique<Watcher>());
    };
    Outcome t = bremic_test::run([] { return bremiccan_main(); }, spec, zubremic_system_reset);
    EXPECT_EQ(t.words[kState], 0x100u);
    ASSERT_FALSE(t.boot_states.empty());
    EXPECT_EQ(t.boot_states.back(), 0x0Cu);
    EXPECT_EQ(t.words[kMsr] & 0x40000u, 0x40000u); // MSR POW: the board sleeps
}

// The host may find the words by their place: the handshake words open the
// program's initialised data, the debug word follows them.
TEST(BremicCanUpdate, HostWordsOpenTheProgramsData) {
    RunSpec spec;
    spec.time_limit = 1.0;
    Outcome o = bremic_test::run(
        [] {
            const std::uint32_t start = bsim::program_data_area().start;
            if (hwm_fw_appl_state.address() != start || hwm_fw_dest_addr.address() != start + 4 ||
                FwDbgMde.address() != start + 8)
                return 1;
            return 42;
        },
        spec, zubremic_system_reset);
    EXPECT_EQ(o.status, 42);
}

TEST(BremicCanUpdate, VersionTexts) {
    struct Case {
        std::uint32_t major, minor, sub, type, build, standard;
        const char* text;
    } cases[] = {
        {2, 3, 0, 15, 0, 1, "CANBremic firmware 2.3"},
        {2, 3, 4, 10, 7, 1, "CANBremic firmware 2.3.a7"},
        {2, 3, 4, 11, 7, 1, "CANBremic firmware 2.3.b7"},
        {2, 3, 4, 15, 7, 1, "CANBremic firmware 2.3.4"},
        {2, 3, 4, 15, 7, 0, "CANBremic user firmware 5.6.7"},
        {2, 3, 0, 10, 7, 0, "CANBremic user firmware 5.6.7"},
    };
    for (const Case& c : cases) {
        char text[96];
        int n = fw_version_sprintf(c.major, c.minor, c.sub, c.type, c.build, c.standard, 5, 6, 7,
                                   text, sizeof text, "CANBremic");
        EXPECT_STREQ(text, c.text);
        EXPECT_EQ(n, static_cast<int>(std::strlen(c.text)));
    }
}

} // namespace
