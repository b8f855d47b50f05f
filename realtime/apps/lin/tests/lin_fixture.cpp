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
#include "zualvor_startup.h"
#include "zumsg.h"
#include "zuvcm.h"

namespace lintest {

namespace {

constexpr std::uint32_t kHostDevice = 0x30000000; // no board device answers there
constexpr int kServedPolls = 200;

const Update* g_update = nullptr;
Checks g_checks;
bsim::lin::LinProfile* g_profile = nullptr;
std::function<int(bsim::lin::LinProfile&)> g_body;

class ScriptedHost final : public bsim::Device {
public:
    const char* name() const override { return "scripted host"; }
    std::uint32_t read(std::uint32_t, int) override { return 0; }
    void write(std::uint32_t, std::uint32_t, int) override {}
    void advance(std::uint64_t now) override {
        if (done_)
            return;
        const Update& u = *g_update;
        if (!sent_ && u.dest != 0 &&
            now >= static_cast<std::uint64_t>(u.dest_at_s * bsim::bus_clock_hz())) {
            hwm_fw_dest_addr = u.dest;
            sent_ = true;
        }
        std::uint32_t state = hwm_fw_appl_state->load();
        if (state != FW_STATE_DONE && state != FW_STATE_FAILED)
            return;
        if (++after_ < kServedPolls)
            return;
        done_ = true;
        int result = g_checks(*g_profile);
        bsim::request_stop(bsim::BoardStop::Stopped, result, "checks done");
    }

private:
    bool sent_ = false;
    bool done_ = false;
    int after_ = 0;
};

int update_trampoline() {
    bsim::attach_device(kHostDevice, 4, std::make_unique<ScriptedHost>());
    if (g_update->dest_preset)
        hwm_fw_dest_addr = g_update->dest;
    if (!g_update->bios.empty())
        galdir_bios_image = g_update->bios.data();
    return galdir_main();
}

int library_trampoline() {
    libtest::start_library(4, true);
    return g_body(*g_profile);
}
} // namespace

bsim::lin::LinSystem one_board(std::uint32_t slot, bool with_loader) {
    bsim::lin::LinSystem s;
    bsim::lin::LinBoardSettings b;
    b.slot = slot;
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
    std::vector<std::uint32_t> w(b.size() / 4);
    for (std::size_t i = 0; i < w.size(); ++i)
        w[i] = std::uint32_t{static_cast<unsigned char>(b[4 * i])} << 24 |
               std::uint32_t{static_cast<unsigned char>(b[4 * i + 1])} << 16 |
               std::uint32_t{static_cast<unsigned char>(b[4 * i + 2])} << 8 |
               static_cast<unsigned char>(b[4 * i + 3]);
    return w;
}

int run_update(const Update& u, Checks checks, double time_limit_s) {
    return bsim::testing::run_in_child([&] {
        g_update = &u;
        g_checks = checks;
        bsim::lin::LinProfile profile(u.system);
        g_profile = &profile;
        bsim::BoardConfig config;
        config.publish = false;
        config.clocks.time_limit_s = time_limit_s;
        config.clocks.poll_step_cycles = 3300; // 50 us per poll point
        bsim::RunResult r = bsim::run_board(config, profile, update_trampoline, _zualvor_reset);
        if (r.reason == bsim::BoardStop::Stopped && r.message == "checks done")
            return r.exit_status;
        std::fprintf(stderr, "update run ended by %s: %s (state never final)\n",
                     bsim::stop_reason_name(r.reason), r.message.c_str());
        for (const std::string& m : messages())
            std::fprintf(stderr, "  %s\n", m.c_str());
        return 100 + static_cast<int>(r.reason);
    });
}

int run_on_lin(std::function<int(bsim::lin::LinProfile&)> body, bsim::lin::LinSystem system,
               double time_limit_s) {
    return bsim::testing::run_in_child([&] {
        g_body = body;
        bsim::lin::LinProfile profile(system);
        g_profile = &profile;
        bsim::BoardConfig config;
        config.publish = false;
        config.stop_at_exit = true;
        config.clocks.time_limit_s = time_limit_s;
        config.clocks.poll_step_cycles = 640;
        return bsim::testing::board_exit_status(
            bsim::run_board(config, profile, library_trampoline));
    });
}

} // namespace lintest
