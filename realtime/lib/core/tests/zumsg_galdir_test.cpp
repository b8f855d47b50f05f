// The message module as the LIN-board programmer's build has it: cut texts
// are marked with '~', and a reset restarts the counter.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core_fixture.h"
#include "zumsg.h"
#include "zuvcm.h"

using coretest::run_on_board;

TEST(MessageModuleGaldir, CutTextEndsInATilde) {
    EXPECT_EQ(run_on_board([] {
                  msg_init();
                  // One character more than the 80 that are kept.
                  std::string t81(81, 'a');
                  msg_info_set(0, 1, t81.c_str());
                  std::string stored = msg_descriptor->msg_buffer[0].message;
                  // The mark takes the last of the 80 places, so only 79 characters of the text
                  // itself survive.
                  BOARD_REQUIRE(stored == std::string(79, 'a') + "~");
                  vcm_module_descriptor_type* e = vcm_module_find(MSG_VCM_ID, nullptr);
                  BOARD_REQUIRE(e != nullptr && e->vcm_version.mai == 1);
                  return 0;
              }),
              0);
}

TEST(MessageModuleGaldir, ResetRestartsTheCounterAndEntriesStayConsistent) {
    EXPECT_EQ(run_on_board([] {
                  msg_init();
                  msg_info_set(0, 1, "first");
                  msg_info_set(0, 2, "second");
                  msg_reset();
                  // The two messages before the reset had raised the counter, so 0 shows that it
                  // really restarted.
                  BOARD_REQUIRE(msg_descriptor->msg_counter == 0u);
                  msg_info_set(0, 3, "after reset");
                  // The new message goes into entry 0 again and overwrites the first one. Both
                  // counts must agree and be 1; without the restart this would be the third
                  // message.
                  msg_buffer_entry_type& e = msg_descriptor->msg_buffer[0];
                  BOARD_REQUIRE(e.count_1 == 1u && e.count_2 == 1u && e.code_l == 3u);
                  BOARD_REQUIRE(std::strcmp(e.message, "after reset") == 0);
                  return 0;
              }),
              0);
}
