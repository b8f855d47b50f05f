// The HIL-board updater's build of the initialisation: root entry 1.3.0 and
// the firmware check before any host service.
#include <gtest/gtest.h>

#include "alvor/zualvor_cfg.h"
#include "startup_fixture.h"
#include "zualvor_init.h"
#include "zualvor_startup.h"
#include "zuvcm.h"

using startuptest::Outcome;
using startuptest::run_program;
using startuptest::RunOptions;

namespace {
std::uint8_t g_minor = 3;
void set_firmware() {
    vcm_module_find(4096, nullptr)->vcm_version.mir = g_minor;
}
int program_init() {
    zualvor_init();
    return 0;
}
} // namespace

TEST(UpdaterInit, FailingFirmwareCheckEndsBeforeTheHostServices) {
    struct Case {
        std::uint8_t minor;
        int status;
        std::uint32_t marker;
        std::uint32_t last_boot_state;
    } cases[] = {
        {3, 0, ZUALVOR_CMD_SERVER_VALID, 0x29}, // 1.3.0 is enough for this build
        {2, 1, 0, 0x2B},                        // no exit handler yet: the start-up's _exit
    };
    for (const Case& c : cases) {
        g_minor = c.minor;
        RunOptions options;
        options.before_reset = set_firmware;
        Outcome o = run_program(program_init, options);
        ASSERT_EQ(o.error, "");
        EXPECT_EQ(o.status, c.status);
        EXPECT_EQ(o.cfg(0x480), c.marker);
        EXPECT_EQ(o.boot_states.back(), c.last_boot_state);
        EXPECT_EQ(o.word(0x0004), 0x0103000Fu); // the start-up's version in the vector area
        if (c.status != 0) {
            auto m = o.messages();
            ASSERT_EQ(m.size(), 2u);
            EXPECT_EQ(m[0],
                      "3/5/110 TessalAlvor 1.3 requires at least ZuAlvor firmware version 1.3.");
        }
    }
}
