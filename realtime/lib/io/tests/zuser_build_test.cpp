// The serial module's message numbering in the HIL-board updater's build:
// its errors go with submodule 5 (the LIN-board updater's build, which the
// serial tests run on, posts 29).
#include <gtest/gtest.h>
#include <unistd.h>

#include "runtime.h"
#include "system_fixture.h"
#include "zumsg.h"
#include "zuser.h"

namespace {
void require_submodule_5() {
    const msg_descriptor_type* d = msg_descriptor;
    bool ok =
        d != nullptr && d->msg_counter != 0 &&
        ((std::uint32_t(d->msg_buffer[(d->msg_counter - 1) % MSG_BUFFER_LENGTH].code_h) >> 8) &
         0xFFFu) == 5;
    ::_exit(ok ? 1 : boardcheck::kWrongEnding);
}
} // namespace

TEST(ZuserMessages, ErrorsGoWithSubmoduleFiveInTheHilUpdatersBuild) {
    EXPECT_EQ(systest::run_on_hil(
                  [](bsim::hil::HilProfile&) {
                      brt::atexit(require_submodule_5); // runs after the message check
                      boardcheck::expect_ending(
                          601,
                          "zuser_config( 0x00, ch=-1, serCh: The UART channel wasn't initialized.");
                      zuser_config(nullptr, 1, 9600, 8, 0, 0, 0, -1, 0);
                      return 0;
                  },
                  systest::one_board(3)),
              1);
}
