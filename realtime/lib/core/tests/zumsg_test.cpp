// Message module and formatted messages on a simulated board.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <string>

#include "alvor/zualvor_cfg.h"
#include "core_fixture.h"
#include "runtime.h"
#include "zumsg.h"
#include "zuts.h"

using coretest::run_on_board;

namespace {

// The index is a buffer slot, not a message number: in a ring of 64 slots, message 65 sits in slot
// 0. The reference goes through msg_descriptor, so msg_init has to run first.
msg_buffer_entry_type& entry(int i) {
    return msg_descriptor->msg_buffer[i];
}
// Both counters of an entry must carry the same message number. Checking count_1 alone would not
// show an entry whose second counter was left behind.
bool complete(int i) {
    return entry(i).count_1 == entry(i).count_2;
}

// In an exit handler: the expectation failed, so the child ends with 77.
void expect_at_exit(bool ok, const char* what) {
    if (ok)
        return;
    // Printed before _exit, which ends the child at once and runs no further exit handlers. Status
    // 77 differs from the status 1 these tests expect, so a failed check cannot pass for the
    // intended end.
    std::fprintf(stderr, "at exit: %s\n", what);
    ::_exit(77);
}

} // namespace

// Message n lands in slot (n - 1) % 64, so message 65 is the first to meet an occupied slot and
// replaces message 1 there.
TEST(MessageModule, RingOverwritesTheOldestAndKeepsCounting) {
    EXPECT_EQ(run_on_board([] {
                  msg_init();
                  BOARD_REQUIRE(zualvor_cfg_section->__cfg_msg_offs != 0u);
                  BOARD_REQUIRE(msg_descriptor->msg_buffer_mode == 1u);
                  BOARD_REQUIRE(msg_descriptor->msg_length == 84u);
                  for (int i = 1; i <= 65; ++i)
                      msg_info_printf(0, i, "message %d", i);
                  BOARD_REQUIRE(msg_descriptor->msg_counter == 65u);
                  BOARD_REQUIRE(entry(0).count_1 == 65u && complete(0));
                  BOARD_REQUIRE(std::strcmp(entry(0).message, "message 65") == 0);
                  // Slot 1 still holds message 2: wrapping around replaces one entry and does not
                  // clear the rest.
                  BOARD_REQUIRE(entry(1).count_1 == 2u && complete(1));
                  return 0;
              }),
              0);
}

// In mode 0 the counter runs on to 66 while slots 0 to 63 keep messages 1 to 64, so messages 65
// and 66 are counted but not stored.
TEST(MessageModule, LinearBufferCountsButStopsStoringUntilReset) {
    EXPECT_EQ(run_on_board([] {
                  msg_init();
                  msg_mode_set(0);
                  for (int i = 1; i <= 66; ++i)
                      msg_info_set(0, i, "linear");
                  BOARD_REQUIRE(msg_descriptor->msg_counter == 66u);
                  BOARD_REQUIRE(entry(0).count_1 == 1u && entry(63).count_1 == 64u);
                  // The reset frees the slots but does not restart the numbering: after 66
                  // messages the next one is number 67, stored in slot 0.
                  msg_reset();
                  msg_info_set(0, 99, "after reset");
                  BOARD_REQUIRE(entry(0).code_l == 99u && entry(0).count_1 == 67u);
                  return 0;
              }),
              0);
}

TEST(MessageModule, AnyModeButZeroIsARingAndTheHostCannotWidenTheBuffer) {
    EXPECT_EQ(run_on_board([] {
                  msg_init();
                  msg_mode_set(5);
                  msg_descriptor->msg_buffer_length = 1000u; // as a host might write it
                  for (int i = 1; i <= 70; ++i)
                      msg_info_set(0, i, "ring");
                  // With 64 real slots, message 70 wraps to slot (70 - 1) % 64 = 5. Had the length
                  // of 1000 been believed, it would have gone to slot 69, outside the buffer, and
                  // slot 5 would still hold message 6.
                  BOARD_REQUIRE(entry(5).code_l == 70u);
                  // Message 7 is the oldest survivor, as messages 65 to 70 replaced 1 to 6.
                  BOARD_REQUIRE(entry(6).code_l == 7u);
                  return 0;
              }),
              0);
}

TEST(MessageModule, TextsAreCutAtEightyCharacters) {
    EXPECT_EQ(run_on_board([] {
                  msg_init();
                  // The pair straddles the limit: 80 characters are stored whole, and of 81 the
                  // final z is lost. The distinct letters keep one entry from being taken for the
                  // other.
                  std::string t80(80, 'x'), t81 = std::string(80, 'y') + "z";
                  msg_info_set(0, 1, t80.c_str());
                  msg_info_set(0, 2, t81.c_str());
                  msg_info_set(0, 3, "");
                  BOARD_REQUIRE(std::string(entry(0).message) == t80);
                  BOARD_REQUIRE(std::string(entry(1).message) == std::string(80, 'y'));
                  // The terminator follows the 80 characters, so the message field must hold at
                  // least 81 bytes.
                  BOARD_REQUIRE(entry(1).message[80] == '\0');
                  BOARD_REQUIRE(entry(2).message[0] == '\0');
                  return 0;
              }),
              0);
}

TEST(MessageModule, ErrorCodeWordAndLastError) {
    EXPECT_EQ(run_on_board([] {
                  msg_init();
                  msg_error_set(5, 42, "an error");
                  // The second lowest byte is the submodule, 0x05 here and 0x07 for the warning
                  // below. The message number 42 is not part of this word; it is found in code_l
                  // and through msg_last_error_number.
                  BOARD_REQUIRE(entry(0).code_h == 0x13200585u);
                  BOARD_REQUIRE(msg_last_error_number() == 42 && msg_last_error_submodule() == 5u);
                  msg_set(MSG_MC_WARNING, MSG_DLG_NONE, 7, 1, "w");
                  BOARD_REQUIRE(entry(1).code_h == 0x12000785u);
                  // Zero is an ordinary error number: it replaces 42 as the last error and does
                  // not mean that there was none.
                  msg_error_set(3, 0, "number 0");
                  BOARD_REQUIRE(msg_last_error_number() == 0 && msg_last_error_submodule() == 3u);
                  return 0;
              }),
              0);
}

TEST(MessageModule, HookSuppressesErrorsBeforeTheyAreCounted) {
    EXPECT_EQ(run_on_board([] {
                  msg_init();
                  msg_error_set(5, 11, "kept");
                  // A hook result of 0 drops the error, 1 lets it pass. The lambda captures
                  // nothing, so it can be handed over as a plain function.
                  msg_error_hook_set([](std::uint32_t, std::int32_t n) { return n == 12 ? 0 : 1; });
                  msg_error_set(5, 12, "dropped");
                  // The dropped error uses up no message number and leaves the last error at 11,
                  // so a host reading the counter sees no gap.
                  BOARD_REQUIRE(msg_descriptor->msg_counter == 1u);
                  BOARD_REQUIRE(msg_last_error_number() == 11);
                  msg_error_set(5, 13, "kept too");
                  BOARD_REQUIRE(msg_last_error_number() == 13);
                  return 0;
              }),
              0);
}

TEST(MessageModule, InvalidDialogPostsErrorEighteenAndEndsTheProgram) {
    EXPECT_EQ(run_on_board([] {
                  msg_init();
                  // The checks sit in an exit handler because msg_set does not come back from an
                  // invalid dialog. The handler must be registered before that call.
                  brt::atexit([] {
                      expect_at_exit(msg_last_error_number() == 18, "error 18 posted");
                      expect_at_exit(std::strcmp(entry(0).message,
                                                 "Message Module: Invalid dialog specification!") ==
                                         0,
                                     "its text");
                  });
                  // Dialog 1 is the invalid value. If the call did return, the status would be 0
                  // and not the expected 1.
                  msg_set(MSG_MC_INFO, 1, 0, 0, "bad dialog");
                  return 0;
              }),
              1);
}

TEST(MessageModule, ErrorsFormatWithoutTheRuntimeHeap) {
    // Handlers post errors while the background may be inside malloc: the
    // error buffers are reserved at msg_init, so posting never allocates.
    EXPECT_EQ(run_on_board([] {
                  msg_init();
                  // The blocks are kept on purpose, so that the runtime heap is used up when the
                  // error is formatted.
                  while (brt::malloc(4096) != nullptr) {
                  }
                  // The result is the length of the formatted text, 8 for "value 17".
                  BOARD_REQUIRE(msg_error_printf(5, 1, "value %d", 17) == 8);
                  BOARD_REQUIRE(std::strcmp(entry(0).message, "value 17") == 0);
                  return 0;
              }),
              0);
}

TEST(MessageModule, HookMayPostAFormattedErrorItself) {
    EXPECT_EQ(run_on_board([] {
                  msg_init();
                  msg_error_hook_set([](std::uint32_t, std::int32_t n) {
                      // The inner error calls this hook again, with n = 2. The test for 1 ends the
                      // recursion there.
                      if (n == 1)
                          msg_error_printf(5, 2, "inner %d", 2);
                      return 1;
                  });
                  msg_error_printf(5, 1, "outer %d", 1);
                  // The hook runs before the outer error is stored, so the inner one takes slot 0.
                  // The outer text must survive the nested formatting unchanged.
                  BOARD_REQUIRE(std::strcmp(entry(0).message, "inner 2") == 0);
                  BOARD_REQUIRE(std::strcmp(entry(1).message, "outer 1") == 0);
                  return 0;
              }),
              0);
}

TEST(FormattedMessages, LongTextsAreBoundedAndTheFullLengthIsReturned) {
    EXPECT_EQ(run_on_board([] {
                  msg_init();
                  std::string big(3000, 'q');
                  // As with snprintf, the result is the length the text would have had, 3000,
                  // although 80 characters are stored.
                  BOARD_REQUIRE(msg_info_printf(0, 1, "%s", big.c_str()) == 3000);
                  BOARD_REQUIRE(std::string(entry(0).message) == std::string(80, 'q'));
                  return 0;
              }),
              0);
}

TEST(FormattedMessages, TimeTextRoundsBeforeSplitting) {
    // Rounding comes first so that a carry reaches the minutes: 59.9999999 with six digits becomes
    // 60.000000 and prints as 00:01:00, never as 00:00:60. Hours do not wrap at 24: 108000 / 3600
    // = 30. With 0 digits the decimal point goes too.
    struct Case {
        int digits;
        double t;
        const char* text;
    } cases[] = {
        {6, 3725.25, "01:02:05.250000 "},    {0, 3725.25, "01:02:05 "},
        {6, 59.9999999, "00:01:00.000000 "}, {0, 3599.7, "01:00:00 "},
        {3, 108000.0, "30:00:00.000 "},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run_on_board([&] {
                      // A null separator leaves the current one in place, here the single space
                      // that ends each expected text.
                      BOARD_REQUIRE(msg_timestamp_format_set(c.digits, nullptr) == 1);
                      char text[64];
                      msg_timestamp_text(text, sizeof text, c.t);
                      if (std::strcmp(text, c.text) != 0) {
                          std::fprintf(stderr, "got \"%s\", want \"%s\"\n", text, c.text);
                          return 1;
                      }
                      return 0;
                  }),
                  0)
            << c.t;
    }
}

TEST(FormattedMessages, PrefixAndFormatSettings) {
    EXPECT_EQ(run_on_board([] {
                  msg_init();
                  ts_init(0, 0.0);
                  BOARD_REQUIRE(msg_timestamp_mode_set(7) == 0);
                  BOARD_REQUIRE(msg_timestamp_mode_set(1) == 1);
                  BOARD_REQUIRE(msg_timestamp_format_set(2, "| ") == 1);
                  // The result counts the four characters of "tick" and not the time stamp in
                  // front of them.
                  BOARD_REQUIRE(msg_info_printf(0, 1, "tick") == 4);
                  BOARD_REQUIRE(std::strcmp(entry(0).message, "00:00:00.00| tick") == 0);
                  // Ten digits are refused with 0, yet the call has an effect: the next stamp has
                  // six digits in place of the two set before, while the separator "| " stays.
                  BOARD_REQUIRE(msg_timestamp_format_set(10, nullptr) == 0);
                  msg_info_printf(0, 2, "x");
                  BOARD_REQUIRE(std::strcmp(entry(1).message, "00:00:00.000000| x") == 0);
                  return 0;
              }),
              0);
}
