// libFuzzer target: the flash administration's start-up scan, and the
// freeing and loading that walk stored chains, over a flash image whose
// blocks come from the input. The stored headers are outside input to the
// scan: it must end (no endless walk), stay inside the flash and never crash;
// a driver failure would stop it in its loop, which no fuzzed image causes
// since the flash device itself works.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "alvor/alvor_boot.h"
#include "alvor/zualvor_cfg.h"
#include "board.h"
#include "devices/norflash.h"
#include "zuflash.h"
#include "zumem.h"

namespace {
const std::uint8_t* g_data = nullptr;
std::size_t g_size = 0;
constexpr std::uint32_t kBlock = 0x10000;
constexpr std::uint32_t kBlocks = 16;
zuflash_handle_type handle;

// Input bytes spread over the blocks' first 512 bytes and the recorder
// slots' configuration headers; the first bytes also pick the block flags.
void fill_flash() {
    bsim::flash::NorFlash& d = *bsim::flash::nor_flash();
    std::size_t at = 0;
    auto next = [&]() -> std::uint32_t {
        std::uint32_t w = 0xFFFFFFFF;
        if (at + 4 <= g_size)
            std::memcpy(&w, g_data + at, 4);
        at += 4;
        return w;
    };
    for (std::uint32_t b = 0; b < kBlocks; ++b)
        d.set_block_flags(b, at < g_size ? (g_data[at++] & 0x22) : 0);
    for (std::uint32_t b = 0; b < kBlocks && at < g_size; ++b) {
        for (std::uint32_t w = 0; w < 32; ++w) {
            std::uint32_t v = next();
            // Addresses in headers point into the flash more often than not.
            if (w >= 5 && w <= 6 && (v & 0x80000000u))
                v = 0x18000000u + (v & 0x000F0000u);
            d.poke(b * kBlock + 4 * w, v);
        }
    }
}

int body() {
    fill_flash();
    zuflash_handle_get(&handle);
    for (std::uint32_t a = 0; a < 4; ++a)
        zuflash_application_load(&handle, a);
    for (std::uint32_t b = 0; b < kBlocks; b += 3)
        zuflash_chain_free(&handle, 0x18000000u + b * kBlock + 100);
    zuflash_flight_rec_free(&handle, 4);
    return 0;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    g_data = data;
    g_size = size;
    bsim::alvor::AlvorBootSettings s;
    s.flash_size = kBlock * kBlocks;
    s.flash_block_size = kBlock;
    bsim::alvor::AlvorProfile profile(s);
    bsim::BoardConfig config;
    config.publish = false;
    config.stop_at_exit = true;
    config.clocks.time_limit_s = 30.0;
    config.clocks.poll_step_cycles = 6400;
    bsim::RunResult r = bsim::run_board(config, profile, [] {
        cfg_section_type* cfg = zualvor_cfg_section;
        _ZU_HEAP = _ZU_HEAP_START = (cfg->__cfg_memptr_program_end + 1 + 15) & 0xFFFFFFF0u;
        _ZU_HEAP_END = (_ZU_HEAP_START + 0xFFFF) & 0xFFFFFFF0u;
        zumem_init();
        return body();
    });
    if (r.reason != bsim::BoardStop::Exit) {
        // A scan that hangs or faults is the bug this target looks for.
        __builtin_trap();
    }
    return 0;
}
