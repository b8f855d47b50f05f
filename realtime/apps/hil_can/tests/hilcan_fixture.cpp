#include "hilcan_fixture.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>

#include "alvor_dorvelcan_fwprg.h"
#include "boardmem.h"
#include "canprg.h"
#include "fwhandshake.h"
#include "hwaccess.h"
#include "korvant_test_paths.h"
#include "testing.h"
#include "zualvor_startup.h"

namespace hilcantest {

namespace {

constexpr std::uint32_t kHostDevice = 0x30000000; // no board device answers there
constexpr std::uint64_t kBusHz = 66000000;
constexpr int kServedPolls = 200;

const Update* g_update = nullptr;
Checks g_checks;
bsim::hil::HilProfile* g_profile = nullptr;
bool g_saw_waiting = false;

class ScriptedHost final : public bsim::Device {
public:
    const char* name() const override { return "scripted host"; }
    std::uint32_t read(std::uint32_t, int) override { return 0; }
    void write(std::uint32_t, std::uint32_t, int) override {}
    void advance(std::uint64_t now) override {
        if (done_)
            return;
        const Update& u = *g_update;
        if (!sent_ && u.dest != 0 && now >= static_cast<std::uint64_t>(u.dest_at_s * kBusHz)) {
            hwm_fw_dest_addr = u.dest;
            sent_ = true;
        }
        std::uint32_t state = hwm_fw_appl_state->load();
        g_saw_waiting = g_saw_waiting || state == FW_STATE_WAITING;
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

int trampoline() {
    bsim::attach_device(kHostDevice, 4, std::make_unique<ScriptedHost>());
    if (g_update->dest_preset)
        hwm_fw_dest_addr = g_update->dest;
    return hilcan_main();
}
} // namespace

std::uint32_t window(std::uint32_t slot) {
    return 0x08000000u + slot * 0x00800000u;
}

std::uint32_t progress_word(std::uint32_t index) {
    return bsim::board_ptr<bsim::be_u32>(CANPRG_PROGRESS_AREA)[index];
}

bool host_saw_waiting() {
    return g_saw_waiting;
}

std::uint32_t appl_state() {
    return hwm_fw_appl_state->load();
}

std::string expected_segment1() {
    std::ifstream in(HILCAN_IMAGE_SEG1, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int run_update(const Update& u, Checks checks, double time_limit_s) {
    return bsim::testing::run_in_child([&] {
        g_update = &u;
        g_checks = checks;
        bsim::hil::HilProfile profile(u.system);
        g_profile = &profile;
        bsim::BoardConfig config;
        config.publish = false;
        config.clocks.time_limit_s = time_limit_s;
        config.clocks.poll_step_cycles = 3300; // 50 us per poll point
        bsim::RunResult r = bsim::run_board(config, profile, trampoline, _zualvor_reset);
        if (r.reason == bsim::BoardStop::Stopped && r.message == "checks done")
            return r.exit_status;
        std::fprintf(stderr, "update run ended by %s: %s (state never final)\n",
                     bsim::stop_reason_name(r.reason), r.message.c_str());
        return 100 + static_cast<int>(r.reason);
    });
}

} // namespace hilcantest
