// Background hooks (in the build that has them) and the standard module's
// version entry.
#include <gtest/gtest.h>

#include <string>

#include "system_fixture.h"
#include "zustd.h"
#include "zuvcm.h"

#ifdef TESSAL_BACKGROUND_HOOKS
namespace {
// Each hook appends its letter, so the string shows both the order and the number of calls.
std::string calls;
void hook_a() {
    calls += "A";
}
void hook_b() {
    calls += "B";
}
void hook_c() {
    calls += "C";
}
} // namespace

TEST(Zustd, HooksRunLastRegisteredFirstOnEveryPass) {
    EXPECT_EQ(systest::run_on_hil(
                  [](bsim::hil::HilProfile&) {
                      // Processing an empty list must be harmless, because the background can run
                      // before a hook is registered.
                      tessal_background_hook_process(); // none yet: nothing happens
                      BOARD_REQUIRE(calls.empty());
                      BOARD_REQUIRE(tessal_background_hook(hook_a) == 0);
                      BOARD_REQUIRE(tessal_background_hook(hook_b) == 0);
                      BOARD_REQUIRE(tessal_background_hook(hook_c) == 0);
                      tessal_background_hook_process();
                      tessal_background_hook_process();
                      // Two passes over A, B, C give CBA twice: the list is walked from the newest
                      // entry and is not used up by a pass.
                      BOARD_REQUIRE(calls == "CBACBA");
                      return 0;
                  },
                  systest::one_board(3)),
              0);
}
#endif

TEST(Zustd, StandardApiRegisteredOnce) {
    EXPECT_EQ(systest::run_on_hil(
                  [](bsim::hil::HilProfile&) {
                      BOARD_REQUIRE(zustd_vcm_register() == 0);
                      // The second registration reports 1 and must not add another entry.
                      BOARD_REQUIRE(zustd_vcm_register() == 1);
                      vcm_module_descriptor_type* e = vcm_module_find(4385, nullptr);
                      // A search given an entry goes on behind it, so the null result proves that
                      // this module is listed just once.
                      BOARD_REQUIRE(e != nullptr && vcm_module_find(4385, e) == nullptr);
                      BOARD_REQUIRE(e->vcm_version.high() == 0x0103000Fu);
                      return 0;
                  },
                  systest::one_board(3)),
              0);
}
