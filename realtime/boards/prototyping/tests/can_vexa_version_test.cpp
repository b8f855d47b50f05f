// The CAN module's firmware version report (message 401) and check (109),
// on the simulated unit after zucendra_init.
#include <gtest/gtest.h>

#include "can_vexa_version.h"
#include "unit_fixture.h"
#include "zucendra_cfg.h"
#include "zucendra_init.h"

using unittest::Outcome;
using unittest::run_program;
using unittest::RunOptions;

namespace {
int program_reports() {
    zucendra_init();
    std::uint32_t a3 = zucendra_slot_module_address(3);
    std::uint32_t a9 = zucendra_slot_module_address(9);
    can_vexa_fw_info makers{0x0981, 0, 0, 0, 0};
    can_vexa_print_version(a3, &makers);
    can_vexa_fw_info user{0x0994, 2, 0, 1, 0};
    can_vexa_print_version(a9, &user);
    can_vexa_fw_info custom{0x0980, 0, 0, 0, 4711};
    can_vexa_print_version(a3, &custom);
    can_vexa_fw_info user_release{0x0980, 3, 1, 4, 0};
    can_vexa_print_version(a9, &user_release);
    can_vexa_fw_info none{0, 0, 0, 0, 0};
    can_vexa_print_version(a3, &none);
    can_vexa_fw_info beta{0x098B, 0, 0, 0, 0};
    can_vexa_print_version(a3, &beta);
    return 3;
}
} // namespace

// The names count modules, not slots, so slot 9 appears as M2.
TEST(CanVexaVersion, ReportNamesTheModuleAndItsFirmware) {
    RunOptions options;
    options.settings.modules = {{3, 64, 1, 0}, {9, 64, 1, 0}};
    Outcome o = run_program(program_reports, options);
    ASSERT_EQ(o.error, "");
    EXPECT_EQ(o.status, 3);
    auto msgs = o.messages();
    ASSERT_GE(msgs.size(), 7u);
    // Takes the six messages before the final one, which is left out of the comparison; earlier
    // start-up messages don't matter.
    std::vector<std::string> last(msgs.end() - 7, msgs.end() - 1);
    EXPECT_EQ(last, (std::vector<std::string>{
                        "1/16/401 CAN_Vexo1_M1: Korvant firmware rev. 1.3 detected.",
                        // 81 characters: the message module keeps 80
                        "1/16/401 CAN_Vexo1_M2: User firmware 2.0.1 based on Korvant firmware "
                        "rev. 1.3.a2 detected",
                        "1/16/401 CAN_Vexo1_M1: Custom firmware PN 4711 rev. 1.3 detected.",
                        "1/16/401 CAN_Vexo1_M2: User firmware 3.1.4 based on Korvant firmware "
                        "rev. 1.3 detected.",
                        "1/16/401 CAN_Vexo1_M1: No firmware detected.",
                        "1/16/401 CAN_Vexo1_M1: Korvant firmware rev. 1.3.b1 detected."}));
}

// Calls the check directly, without a simulated unit. The limit shows in the word shifted right by
// 7: 0x0901 gives 0x12 and passes, while 0x08F9 gives 0x11 and returns 109 despite its larger low
// bits. A zero word, reported above as no firmware, fails too.
TEST(CanVexaVersion, FirmwareOlderThan12FailsTheCheck) {
    struct Case {
        std::uint32_t word;
        int result;
    } cases[] = {{0x0981, 0}, {0x0881, 109}, {0x0901, 0}, {0x08F9, 109}, {0x1001, 0}, {0, 109}};
    for (const Case& c : cases)
        EXPECT_EQ(can_vexa_check_version(c.word), c.result) << std::hex << c.word;
}
