// libFuzzer target: what the NV data module and the flight recorder read back
// from the flash at start-up, from the input: the NV section (header and data
// sets), the recorder's configuration header and variable table in slot 4 of
// the HEAD block, and the first words of the recorder's data chunks. Stored
// data are outside input: start-up must end, read only inside its areas and
// never crash; a set-up error ends the program with its message (exit), which
// is fine.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <cstring>
#include <sys/wait.h>
#include <unistd.h>

#include "alvor/alvor_boot.h"
#include "alvor/zualvor_cfg.h"
#include "board.h"
#include "devices/norflash.h"
#include "flashalvor.h"
#include "zuflash.h"
#include "zuflash_service.h"
#include "zuflrec.h"
#include "zumem.h"
#include "zumsg.h"
#include "zunvdata.h"
#include "zuts.h"
#include "zuvcm.h"

namespace {
const std::uint8_t* g_data = nullptr;
std::size_t g_size = 0;
std::size_t g_at = 0;
constexpr std::uint32_t kBlock = 0x40000;
constexpr std::uint32_t kBlocks = 8;

std::uint32_t next_word() {
    std::uint32_t w = 0xFFFFFFFF;
    if (g_at + 4 <= g_size)
        std::memcpy(&w, g_data + g_at, 4);
    g_at += 4;
    return w;
}

// Chains as a program left them: NVDA in block 0, HEAD in 1, DATA in 2..5.
void lay_out() {
    zuflash_handle_type* h = &zualvor_flash_handle;
    zuflash_handle_get(h);
    zuflash_chain_malloc(h, 10, ZUFLASH_NVDA, 0, 0);
    zuflash_chain_malloc(h, 10, ZUFLASH_HEAD, 0, 0);
    zualvor_cfg_section->__cfg_bs_appl_location = 2;
    zuflash_chain_malloc(h, 4 * h->usable_block_size, ZUFLASH_DATA, 4, 0);
    bsim::flash::NorFlash& d = *bsim::flash::nor_flash();
    // The NV section: its header (the data start mostly right) and data sets.
    for (std::uint32_t w = 0; w < 64; ++w) {
        std::uint32_t v = next_word();
        if (w == 1 && (v & 1u))
            v = FLASHALVOR_BASE + 120;
        d.poke(96 + 4 * w, v);
    }
    // Slot 4's configuration header (the key mostly right) and table entries.
    std::uint32_t slot = kBlock + 0x28000;
    for (std::uint32_t w = 0; w < 32 + 3 * 32; ++w) {
        std::uint32_t v = next_word();
        if (w == 0 && (v & 1u))
            v = ZUFLREC_KEY;
        if (w == 1 && (v & 1u))
            v = FLASHALVOR_BASE + slot + 128;
        d.poke(slot + 4 * w, v);
    }
    // First words of a few chunks of each data block.
    for (std::uint32_t b = 2; b < 6; ++b)
        for (std::uint32_t c = 0; c < 8 && g_at < g_size; ++c) {
            std::uint32_t off = b * kBlock + 128 + 64 * (next_word() % 4094);
            d.poke(off, next_word());
            d.poke(off + 4, next_word());
        }
}

int body() {
    lay_out();
    ts_init(0, 0.0);
    zunvdata_vcm_register();
    zunvdata_init();
    unsigned char buf[16] = {};
    const unsigned char defaults[16] = {};
    zunvdata_read("gain", buf, 6, defaults);
    zunvdata_read("offset", buf, 4, defaults);
    zuflrec_vcm_register();
    zuflrec_initialize(next_word() & 1u, 4);
    std::uint32_t index = 0;
    zuflrec_add_variable("speed", 1, &index);
    zuflrec_start();
    for (int i = 0; i < 40; ++i) {
        zuflrec_write_int32(1, i);
        zuflash_background_service();
    }
    return 0;
}
} // namespace

// Firmware keeps its state in statics across the board library (messages,
// version control, time stamps, heaps): each input runs in a child process,
// a fresh board as after a reset.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::fflush(nullptr);
    pid_t pid = ::fork();
    if (pid < 0)
        return 0;
    if (pid > 0) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0) {
        }
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            __builtin_trap(); // the child hung, faulted or was reported
        return 0;
    }
    g_data = data;
    g_size = size;
    g_at = 0;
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
        // Firmware keeps its state in statics: each input is a fresh board.
        zumem_reset_state();
        zuflash_service_reset_state();
        zuflrec_reset_state();
        zunvdata_handle = zunvdata_handle_type{};
        zumem_init();
        vcm_module_register(VCM_ID_TESSAL_ALVOR, nullptr, "TessalAlvor", 1, 4, 0, 15, 0, 0, 0, 0);
        msg_init();
        return body();
    });
    if (r.reason != bsim::BoardStop::Exit) {
        std::fprintf(stderr, "board run ended by %s: %s\n", bsim::stop_reason_name(r.reason),
                     r.message.c_str());
        std::fflush(nullptr);
        ::_exit(3); // a start-up that hangs or faults
    }
    std::fflush(nullptr);
    ::_exit(0);
}
