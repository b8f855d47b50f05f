/*
 * Ties the shared scripted-host run to this update program and the HIL board profile, and gives
 * the tests' checks short readers for the state, progress words and expected image.
 */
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
#include "update_host.h"

namespace hilcantest {

// Slot windows are 0x00800000 apart, so slot 6 gives 0x0B000000.
std::uint32_t window(std::uint32_t slot) {
    return 0x08000000u + slot * 0x00800000u;
}

std::uint32_t progress_word(std::uint32_t index) {
    return bsim::board_ptr<bsim::be_u32>(CANPRG_PROGRESS_AREA)[index];
}

bool host_saw_waiting() {
    // The flag is set inside the child process, so it has to be asked there, from the checks.
    return fwtest::host_saw_waiting<bsim::hil::HilProfile>();
}

std::uint32_t appl_state() {
    return hwm_fw_appl_state->load();
}

std::string expected_segment1() {
    std::ifstream in(HILCAN_IMAGE_SEG1, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int run_update(const Update& u, Checks checks, double time_limit_s) {
    return fwtest::run_hosted_update(
        fwtest::hosted_update<bsim::hil::HilProfile>(u, std::move(checks), hilcan_main), u.system,
        time_limit_s);
}

} // namespace hilcantest
