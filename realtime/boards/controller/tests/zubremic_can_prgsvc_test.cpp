// The CAN slave's flash-loader service against the simulated loader: the
// loader placed from its image block and started, its size limit, and erase,
// write and read through the mailbox with their time-outs.
#include <gtest/gtest.h>

#include <vector>

#include "bremic/bremic_boot.h"
#include "bremic_fixture.h"
#include "hwaccess.h"
#include "zubremic_can_prgsvc.h"
#include "zubremic_init.h"
#include "zubremic_int.h"
#include "zubremic_startup.h"

namespace {

using bremic_test::Outcome;
using bremic_test::RunSpec;

// Writes x most significant byte first, so 0x100 becomes 00 00 01 00. The vector must already
// reach at + 4, since the bytes are set in place and nothing grows here.
void put32(std::vector<unsigned char>& v, std::size_t at, std::uint32_t x) {
    for (int i = 0; i < 4; ++i)
        v[at + i] = static_cast<unsigned char>(x >> (24 - 8 * i));
}

// An image block: length, then an ELF32 big-endian image with one
// program-data section at slave address addr, its section headers last.
std::vector<unsigned char> block(std::uint32_t addr, const std::vector<unsigned char>& data) {
    std::vector<unsigned char> elf(52, 0);
    elf[0] = 0x7F, elf[1] = 'E', elf[2] = 'L', elf[3] = 'F', elf[4] = 1, elf[5] = 2;
    std::uint32_t data_at = 52;
    elf.insert(elf.end(), data.begin(), data.end());
    // Pads the data so that the section headers start on a multiple of 4. Five data bytes end at
    // 57, three zeros follow, shoff becomes 60 and the image with its two 40-byte headers is 140
    // bytes long. The section's size field still says 5.
    while (elf.size() % 4)
        elf.push_back(0);
    std::uint32_t shoff = static_cast<std::uint32_t>(elf.size());
    put32(elf, 32, shoff);
    elf[46] = 0, elf[47] = 40;      // e_shentsize
    elf.resize(elf.size() + 80, 0); // the empty header, then ours
    put32(elf, shoff + 40 + 4, 1);
    put32(elf, shoff + 40 + 12, addr);
    put32(elf, shoff + 40 + 16, data_at);
    put32(elf, shoff + 40 + 20, static_cast<std::uint32_t>(data.size()));
    std::vector<unsigned char> b(4, 0);
    // The length counts the ELF image alone, not its own 4 bytes: a 140-byte image gives a
    // 144-byte block.
    put32(b, 0, static_cast<std::uint32_t>(elf.size()));
    b.insert(b.end(), elf.begin(), elf.end());
    return b;
}

// The service gets a raw pointer into this vector, so fill it before run() and leave it alone
// until run() returns.
std::vector<unsigned char> g_block;
std::vector<unsigned char> g_expected; // the loader model's code (empty: any)

bsim::bremic::BremicProfile* profile() {
    return bsim::bremic::active_bremic_profile();
}

// Runs body on the simulated board. The faults and the expected code go to the loader model
// through spec.before; the body follows once the board is initialised and the block pointer is
// set.
Outcome run(std::function<int()> body,
            std::function<void(bsim::bremic::CanLoaderFaults&)> fault = {}) {
    RunSpec spec;
    spec.time_limit = 60.0;
    // Coarse polls: the time-outs of seconds pass in few of them.
    spec.poll_step_cycles = 4096;
    spec.before = [fault](bsim::bremic::BremicProfile& p) {
        if (fault)
            fault(p.can_loader()->faults());
        // An empty vector's data() need not be null, so "any code" is passed as an explicit null
        // pointer.
        p.can_loader()->expect_code(g_expected.empty() ? nullptr : g_expected.data());
    };
    static std::function<int()> g_body;
    // Static storage lets the lambda below reach the body without a capture. Each call replaces
    // the body of the one before.
    g_body = std::move(body);
    return bremic_test::run(
        [] {
            zubremic_init();
            zubremic_can_prgsvc_loader_block = g_block.data();
            return g_body();
        },
        spec, zubremic_system_reset);
}

TEST(ZubremicCanPrgsvc, LoaderStartPlacesTheLoaderSwappedAndStartsIt) {
    g_block = block(0x100, {1, 2, 3, 4, 5});
    // Each check returns its own number, so the status of a failed run tells which one it was; 42
    // means that all of them passed.
    Outcome o = run([] {
        if (zubremic_can_prgsvc_flashsvc_start() != 0)
            return 1;
        if (bsim::hw_read16(ZUBREMIC_SLVMC_DPM + 0x100) != 0x0201 ||
            bsim::hw_read16(ZUBREMIC_SLVMC_DPM + 0x104) != 0x0005)
            return 2; // swapped words; the odd byte copied with a 0 beyond
        if (bsim::hw_read16(ZUBREMIC_SLAVE_CTRL_REG) & 0x1004)
            return 3; // started from its memory, out of reset
        const auto& s = profile()->registers()->synthesizer();
        if (s.m != 88 || s.n != 63)
            return 4;
        if (bsim::hw_read16(ZUBREMIC_SLVMC_DPM + ZUBREMIC_CAN_MB_COMMAND) != 0)
            return 5; // the ready sign was cleared
        return profile()->can_loader()->starts() == 1 ? 42 : 6;
    });
    EXPECT_EQ(o.status, 42);
}

TEST(ZubremicCanPrgsvc, LoaderSizeLimit) {
    // The first block ends at 0x7EF + 0x10 = 0x7FF and is accepted; the second ends one byte
    // further, at 0x800, and is refused.
    struct Case {
        std::uint32_t addr, size;
        int status;
    } cases[] = {{0x7FF - 0x10, 0x10, 42}, {0x800 - 0x10, 0x10, 1}};
    for (const Case& c : cases) {
        g_block = block(c.addr, std::vector<unsigned char>(c.size, 0xAB));
        // A failure that came back as a return value would show as 7. The refused case expects 1,
        // so there the program has to end inside the call.
        Outcome o = run([] { return zubremic_can_prgsvc_flashsvc_start() == 0 ? 42 : 7; });
        EXPECT_EQ(o.status, c.status) << std::hex << c.addr + c.size;
    }
}

TEST(ZubremicCanPrgsvc, SilentLoaderTimesOut) {
    g_block = block(0x100, {1, 2});
    Outcome o = run([] { return zubremic_can_prgsvc_flashsvc_start(); },
                    [](bsim::bremic::CanLoaderFaults& f) { f.silent = true; });
    EXPECT_EQ(o.status, 1);
}

TEST(ZubremicCanPrgsvc, SlaveStartsOnlyOnItsOwnLoaderCode) {
    struct Case {
        std::vector<unsigned char> placed, expected;
        int status;
    } cases[] = {
        {block(0x100, {1, 2, 3}), block(0x100, {1, 2, 3}), 0},
        {block(0x100, {1, 2, 3}), block(0x100, {1, 2, 4}), 1}, // one byte differs
        {block(0x100, {1, 2, 3}), block(0x102, {1, 2, 3}), 1}, // another address
    };
    for (const Case& c : cases) {
        g_block = c.placed;
        g_expected = c.expected;
        Outcome o = run([] {
            int r = zubremic_can_prgsvc_flashsvc_start();
            // Packs both results into one status: a refused start gives 1 * 10 + 1 = 11, a good
            // one 0. A time-out without a refusal would give 10 and fail the check.
            return r * 10 + static_cast<int>(profile()->can_loader()->refused_starts());
        });
        EXPECT_EQ(o.status, c.status * 11);
    }
    // The expected code is shared by the whole suite, so it is emptied again; otherwise later
    // tests with other blocks would be held to it.
    g_expected.clear();
}

TEST(ZubremicCanPrgsvc, EraseWriteAndRead) {
    g_block = block(0x100, {1, 2});
    Outcome o = run([] {
        if (zubremic_can_prgsvc_flashsvc_start() != 0)
            return 1;
        // Puts a value other than 0xFFFF in the flash first, so that the erase has something
        // visible to change.
        profile()->can_loader()->set_flash_word(0x2000, 0x1234);
        if (zubremic_can_prgsvc_flash_erase() != 0)
            return 2;
        if (profile()->can_loader()->flash_word(0x2000) != 0xFFFF)
            return 3;
        // Fills the 2048 data bytes with words that carry their own offset. Offset 6 holds 0x4006
        // and the last word, at 2046, holds 0x47FE, so a shifted or shortened write shows up.
        for (std::uint32_t i = 0; i < 2048; i += 2)
            bsim::hw_write16(ZUBREMIC_SLVMC_DPM + ZUBREMIC_CAN_MB_DATA + i,
                             static_cast<std::uint16_t>(0x4000 + i));
        if (zubremic_can_prgsvc_flash_write(2048, 0x1000) != 0)
            return 4;
        if (profile()->can_loader()->flash_word(0x1000 + 6) != 0x4006)
            return 5;
        std::uint16_t v = 0;
        if (zubremic_can_prgsvc_flash_read(0x1000 + 2046, &v) != 0 || v != 0x47FE)
            return 6;
        // Address 0 is outside the 0x1000 to 0x17FF just written, so it still reads as erased. v
        // held 0x47FE until now, which shows that the call stored a value.
        if (zubremic_can_prgsvc_get_version(0x0, &v) != 0 || v != 0xFFFF)
            return 7;
        return 42;
    });
    EXPECT_EQ(o.status, 42);
}

TEST(ZubremicCanPrgsvc, TimeOuts) {
    struct Case {
        const char* what;
        void (*fault)(bsim::bremic::CanLoaderFaults&);
        int status;
        double seconds; // the failing wait's time-out
    } cases[] = {
        {"erase stuck at stage 2",
         [](bsim::bremic::CanLoaderFaults& f) { f.erase_stuck_at_2 = true; }, 3, 15.0},
        {"write never ends", [](bsim::bremic::CanLoaderFaults& f) { f.write_timeout = true; }, 4,
         2.0},
        {"read never ends", [](bsim::bremic::CanLoaderFaults& f) { f.read_timeout = true; }, 5,
         2.0},
    };
    for (const Case& c : cases) {
        g_block = block(0x100, {1, 2});
        static double seconds;
        seconds = c.seconds;
        Outcome o = run(
            [] {
                if (zubremic_can_prgsvc_flashsvc_start() != 0)
                    return 1;
                // Taken after the loader's start, so that the start does not count towards the
                // erase time.
                std::uint32_t t0 = zubremic_timebase_low_read();
                // The failing step ends after its time-out, not much later.
                auto timed = [&t0](int r) {
                    double s = (zubremic_timebase_low_read() - t0) * zubremic_decr_prd;
                    // A result at the wrong time is moved out of the expected range: erase error 3
                    // after 15.2 s stays 3, but after 14 s or 17 s it becomes 93.
                    return s >= seconds && s < seconds + 1.0 ? r : 90 + r;
                };
                int e = zubremic_can_prgsvc_flash_erase();
                if (e != 0)
                    return timed(e);
                // The timing lambda holds t0 by reference, so setting it again here times the
                // write alone.
                t0 = zubremic_timebase_low_read();
                int w = zubremic_can_prgsvc_flash_write(2048, 0);
                if (w != 0)
                    return timed(w);
                std::uint16_t v = 0x5555;
                t0 = zubremic_timebase_low_read();
                int r = zubremic_can_prgsvc_flash_read(0, &v);
                return r != 0 && v == 0x5555 ? timed(r) : 99; // no value on failure
            },
            c.fault);
        EXPECT_EQ(o.status, c.status) << c.what;
    }
}

} // namespace
