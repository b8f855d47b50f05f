/*
 * Helpers for tests that run the LIN slave programmer against simulated boards. one_board and
 * window describe a board and its address, run_update runs the whole program with an update host,
 * and run_on_lin runs a single test body with the library started. The remaining helpers read back
 * state, time, messages and image files for the checks.
 */
#include "lin_fixture.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

#include "alvor/zualvor_cfg.h"
#include "alvor_galdir_fwprg.h"
#include "childboard.h"
#include "cpu.h"
#include "fwhandshake.h"
#include "hwaccess.h"
#include "korvant_test_paths.h"
#include "library_fixture.h"
#include "update_host.h"
#include "zualvor_startup.h"
#include "zumsg.h"
#include "zuvcm.h"

namespace lintest {

namespace {

// Lets the plain function load_test_bios reach the Update of the current run; run_update sets it
// before the run starts.
const Update* g_update = nullptr;

// The test's BIOS image in place of the embedded one.
void load_test_bios() {
    // An empty vector keeps the embedded image. A test image needs the full 131072 bytes, as
    // load_bios reads up to its last word whatever the content.
    if (!g_update->bios.empty())
        galdir_bios_image = g_update->bios.data();
}

void print_messages() {
    for (const std::string& m : messages())
        std::fprintf(stderr, "  %s\n", m.c_str());
}

void start_library() {
    libtest::start_library(4, true);
}

} // namespace

bsim::lin::LinSystem one_board(std::uint32_t slot, bool with_loader) {
    bsim::lin::LinSystem s;
    bsim::lin::LinBoardSettings b;
    b.slot = slot;
    // Without the loader words the board keeps the default of its settings.
    if (with_loader) {
        b.loader.resize(8192);
        for (std::uint32_t i = 0; i < 8192; ++i) {
            const unsigned char* p = zugaldir_loader_array + 4 * i;
            b.loader[i] = std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 |
                          std::uint32_t{p[2]} << 8 | p[3];
        }
    }
    s.boards.push_back(b);
    return s;
}

std::uint32_t window(std::uint32_t slot) {
    // Slot 3 gives 0x09800000. Slots 0 to 15 fill the four address bits 23 to 26; a larger slot
    // would run into bit 27.
    return 0x08000000u + slot * 0x00800000u;
}

std::uint32_t appl_state() {
    return hwm_fw_appl_state->load();
}

double board_seconds() {
    return static_cast<double>(bsim::bus_cycles()) / bsim::bus_clock_hz();
}

std::vector<std::string> messages() {
    std::vector<std::string> out;
    libtest::for_each_message([&](const msg_buffer_entry_type& e, const std::string& text) {
        // The first number is bits 8 to 19 of code_h: 0x00000500 gives 5. posted compares the
        // whole line, so its argument needs both numbers and the text in this form.
        out.push_back(std::to_string((std::uint32_t(e.code_h) >> 8) & 0xFFF) + "/" +
                      std::to_string(libtest::message_number(e)) + ": " + text);
    });
    return out;
}

bool posted(const std::string& line) {
    for (const std::string& m : messages()) {
        if (m == line)
            return true;
    }
    return false;
}

std::vector<std::uint32_t> image_words(const std::string& file) {
    std::ifstream in(std::string(LIN_IMAGE_DIR) + "/" + file, std::ios::binary);
    std::string b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file that cannot be opened gives an empty vector, and up to three bytes after the last
    // full word are dropped. The casts to unsigned char below keep bytes from 0x80 up from turning
    // negative.
    std::vector<std::uint32_t> w(b.size() / 4);
    for (std::size_t i = 0; i < w.size(); ++i)
        w[i] = std::uint32_t{static_cast<unsigned char>(b[4 * i])} << 24 |
               std::uint32_t{static_cast<unsigned char>(b[4 * i + 1])} << 16 |
               std::uint32_t{static_cast<unsigned char>(b[4 * i + 2])} << 8 |
               static_cast<unsigned char>(b[4 * i + 3]);
    return w;
}

int run_update(const Update& u, Checks checks, double time_limit_s) {
    // Keeps the address and not a copy, so u must live until the run is over.
    g_update = &u;
    auto run = fwtest::hosted_update<bsim::lin::LinProfile>(u, std::move(checks), galdir_main);
    run.before_program = load_test_bios;
    run.on_unfinished = print_messages;
    return fwtest::run_hosted_update(run, u.system, time_limit_s);
}

int run_on_lin(std::function<int(bsim::lin::LinProfile&)> body, bsim::lin::LinSystem system,
               double time_limit_s) {
    return bsim::testing::run_body_in_child(std::move(body), system, time_limit_s, start_library);
}

} // namespace lintest
