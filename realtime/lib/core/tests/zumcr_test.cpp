/*
 * Checks a ring buffer that several clients read independently, with each test body run through
 * run_on_board and judged by the number it returns or the program ends with. set_up_ring makes its
 * calls in the order they need: library root, module, buffer, client. client_reads then empties
 * one client and compares the digits it got. A write answers 0 when the element is stored, 1 when
 * it is stored at the cost of the oldest one, and 2 when it is refused. Tests of fatal endings arm
 * an exit handler before the call that must not return.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>

#include "core_fixture.h"
#include "runtime.h"
#include "structures_fixture.h"
#include "zumcr.h"
#include "zuvcm.h"

using coretest::run_on_board;

namespace {

// Elements have the size of an int, so tests can pass the address of an int to zumcr_write. A
// result other than 0 means a step failed; callers then leave at once, because the buffer and
// client indices may be unset.
int set_up_ring(std::uint32_t elements, int policy, zumcr_t_p_overrun_fcn fcn,
                std::uint32_t* buffer, std::uint32_t* client) {
    structtest::library_with_root();
    BOARD_REQUIRE(zumcr_init() == 0);
    BOARD_REQUIRE(zumcr_buffer(sizeof(int), elements, buffer) == 0);
    BOARD_REQUIRE(zumcr_client(*buffer, policy, fcn, client) == 0);
    return 0;
}

// What the client reads until it is empty, as digits.
bool client_reads(std::uint32_t buffer, std::uint32_t client, const char* expected) {
    // Zero-filled and limited to 31 digits, so the text stays terminated. Values must be 0 to 9 to
    // come out as one digit each.
    char got[32] = {};
    int n = 0;
    int v;
    // Reading consumes the elements: a second call for the same client starts where this one
    // stopped, and an empty client gives an empty text.
    while (n < 31 && zumcr_read(buffer, client, &v) == 0)
        got[n++] = static_cast<char>('0' + v);
    return std::strcmp(got, expected) == 0;
}

// For programs that must end: the exit handler checks what was posted and
// turns a wrong ending into its own exit code.
std::int32_t g_expected_number = 0;
// Only the pointer is kept, so the text must live until the program ends; callers pass string
// literals.
const char* g_expected_text = nullptr;
void check_fatal_message() {
    // _exit sets the final code and runs no further exit handlers, so 99 replaces the 1 the tests
    // expect.
    if (!structtest::message_posted(g_expected_number, g_expected_text))
        ::_exit(99);
}
void expect_fatal(std::int32_t number, const char* text) {
    g_expected_number = number;
    g_expected_text = text;
    brt::atexit(check_fatal_message);
}

TEST(ZuMcr, InitRegistersOnceAndKeepsTheBuffers) {
    EXPECT_EQ(0, run_on_board([] {
                  structtest::library_with_root();
                  BOARD_REQUIRE(zumcr_init() == 0);
                  auto* e = vcm_module_find(ZUMCR_VCM_ID, nullptr);
                  BOARD_REQUIRE(e != nullptr && vcm_module_status_get(e) == 1);
                  BOARD_REQUIRE(std::strcmp(e->vcm_module_name, "Multi Client Ringbuffer") == 0);
                  BOARD_REQUIRE(e->vcm_version.high() == 0x0100000Fu);
                  // Starts at 9 so that the check for index 0 proves the index was really written.
                  std::uint32_t b = 9;
                  zumcr_buffer(4, 3, &b);
                  BOARD_REQUIRE(b == 0);
                  // The second call answers 1 and leaves the existing buffer in place, which is
                  // why the next one gets index 1 and not 0 again.
                  BOARD_REQUIRE(zumcr_init() == 1);
                  BOARD_REQUIRE(zumcr_buffers.number == 1);
                  zumcr_buffer(4, 3, &b);
                  BOARD_REQUIRE(b == 1);
                  return 0;
              }));
}

TEST(ZuMcr, OverrunPoliciesDecideTheFourthWriteIntoThreeElements) {
    struct Case {
        int policy;
        std::uint32_t fourth;
        const char* reads;
    };
    // The client has read nothing when the fourth write comes, so all three elements are taken.
    // Rejecting keeps 1, 2, 3; dropping gives up the 1 and stores the 4.
    for (const Case& c :
         {Case{ZUMCR_OVERRUN_REJECT, 2, "123"}, Case{ZUMCR_OVERRUN_DROP_OLDEST, 1, "234"}}) {
        EXPECT_EQ(0, run_on_board([&] {
                      std::uint32_t b, cl;
                      if (set_up_ring(3, c.policy, nullptr, &b, &cl) != 0)
                          return 1;
                      for (int v : {1, 2, 3})
                          BOARD_REQUIRE(zumcr_write(b, &v) == 0);
                      int four = 4;
                      BOARD_REQUIRE(zumcr_write(b, &four) == c.fourth);
                      BOARD_REQUIRE(client_reads(b, cl, c.reads));
                      return 0;
                  }))
            << "policy " << c.policy;
    }
}

TEST(ZuMcr, EveryClientReadsEverythingFromWhereItJoined) {
    EXPECT_EQ(0, run_on_board([] {
                  std::uint32_t b, early, late, third;
                  if (set_up_ring(4, ZUMCR_OVERRUN_REJECT, nullptr, &b, &early) != 0)
                      return 1;
                  for (int v : {1, 2})
                      zumcr_write(b, &v);
                  // A client starts at the current write position, so this one never sees the 1
                  // and 2 written before it joined.
                  BOARD_REQUIRE(zumcr_client(b, ZUMCR_OVERRUN_REJECT, nullptr, &late) == 0);
                  BOARD_REQUIRE(late == 1);
                  for (int v : {3, 4})
                      zumcr_write(b, &v);
                  BOARD_REQUIRE(client_reads(b, late, "34"));
                  // the early client still holds four: the ring wraps for the late one
                  for (int v : {5, 6})
                      BOARD_REQUIRE(zumcr_write(b, &v) == 2);
                  // The refused 5 and 6 are missing here although the late client had room for
                  // them: a refusal holds for the whole ring, not for one client.
                  BOARD_REQUIRE(client_reads(b, early, "1234"));
                  // Both clients are empty now, so all four slots are free again.
                  for (int v : {5, 6, 7, 8})
                      BOARD_REQUIRE(zumcr_write(b, &v) == 0);
                  BOARD_REQUIRE(client_reads(b, early, "5678"));
                  BOARD_REQUIRE(client_reads(b, late, "5678"));
                  BOARD_REQUIRE(zumcr_client(b, 0, nullptr, &third) == 0); // becomes fatal
                  BOARD_REQUIRE(zumcr_buffers.p_buffers[b].p_clients[third].overrun_policy ==
                                ZUMCR_OVERRUN_FATAL);
                  // Leaves one unread element for all three clients, so that the clear has
                  // something to remove.
                  zumcr_write(b, &b);
                  BOARD_REQUIRE(zumcr_clear(b) == 0);
                  BOARD_REQUIRE(client_reads(b, early, "") && client_reads(b, third, ""));
                  return 0;
              }));
}

TEST(ZuMcr, TheStrictestOverrunningClientDecides) {
    EXPECT_EQ(0, run_on_board([] {
                  std::uint32_t b, dropping, refusing, idle;
                  if (set_up_ring(2, ZUMCR_OVERRUN_DROP_OLDEST, nullptr, &b, &dropping) != 0)
                      return 1;
                  // Both clients join before the first write and so hold the same two unread
                  // elements.
                  zumcr_client(b, ZUMCR_OVERRUN_REJECT, nullptr, &refusing);
                  for (int v : {1, 2})
                      zumcr_write(b, &v);
                  // a fatal client that has read everything is not overrun
                  zumcr_client(b, ZUMCR_OVERRUN_FATAL, nullptr, &idle);
                  int three = 3;
                  // Two clients are overrun here, one answering 1 and the other 2. The 2 wins, and
                  // nothing is stored for anyone.
                  BOARD_REQUIRE(zumcr_write(b, &three) == 2);
                  BOARD_REQUIRE(client_reads(b, refusing, "12"));
                  BOARD_REQUIRE(zumcr_write(b, &three) == 1); // only the dropping one is full
                  BOARD_REQUIRE(client_reads(b, dropping, "23"));
                  // A single 3 each: the first attempt left no trace, and the second reached all
                  // clients.
                  BOARD_REQUIRE(client_reads(b, refusing, "3") && client_reads(b, idle, "3"));
                  return 0;
              }));
}

std::uint32_t g_answer = 0;
std::uint32_t g_calls = 0;
// 99 is no index these tests hand out, so a match later shows that the callback received the real
// values.
std::uint32_t g_called_buffer = 99, g_called_client = 99;
int g_offered = 0;
// Stands in for a client's own overrun decision: it notes what it was given and returns the answer
// the test chose.
std::uint32_t ask(std::uint32_t buffer, std::uint32_t client, const void* element) {
    ++g_calls;
    g_called_buffer = buffer;
    g_called_client = client;
    std::memcpy(&g_offered, element, sizeof g_offered);
    return g_answer;
}

TEST(ZuMcr, CallbackAnswersDecideForItsClient) {
    struct Case {
        std::uint32_t answer;
        std::uint32_t result;
        const char* reads;
    } cases[] = {{1, 1, "23"}, {2, 2, "12"}};
    for (const Case& c : cases) {
        EXPECT_EQ(0, run_on_board([&] {
                      std::uint32_t b, cl;
                      if (set_up_ring(2, ZUMCR_OVERRUN_CALLBACK, ask, &b, &cl) != 0)
                          return 1;
                      g_answer = c.answer;
                      for (int v : {1, 2})
                          zumcr_write(b, &v);
                      // Two writes fit into two elements, so the callback is not asked yet. The
                      // counter is not reset between the cases, so each board run has to start
                      // with fresh globals.
                      BOARD_REQUIRE(g_calls == 0);
                      int three = 3;
                      BOARD_REQUIRE(zumcr_write(b, &three) == c.result);
                      BOARD_REQUIRE(g_calls == 1 && g_offered == 3);
                      BOARD_REQUIRE(g_called_buffer == b && g_called_client == cl);
                      BOARD_REQUIRE(client_reads(b, cl, c.reads));
                      return 0;
                  }));
    }
}

TEST(ZuMcr, OverrunThatIsNotAllowedEndsTheProgramWithItsMessage) {
    // Three ways to the same ending: the fatal policy, a callback whose answer is out of range,
    // and the callback policy without a callback.
    struct Case {
        int policy;
        zumcr_t_p_overrun_fcn fcn;
        std::uint32_t answer;
    } cases[] = {
        {ZUMCR_OVERRUN_FATAL, nullptr, 0},
        {ZUMCR_OVERRUN_CALLBACK, ask, 7}, // an answer above 3 counts as 3
        {ZUMCR_OVERRUN_CALLBACK, nullptr, 0},
    };
    for (const Case& c : cases) {
        // The codes tell the endings apart: 1 is the expected fatal exit, 2 a failed set-up, 3 a
        // second write that returned, and 99 a wrong message.
        EXPECT_EQ(1, run_on_board([&] {
                      std::uint32_t b, cl;
                      if (set_up_ring(1, c.policy, c.fcn, &b, &cl) != 0)
                          return 2;
                      g_answer = c.answer;
                      int v = 1;
                      // Fills the only element, so the same write below is the one that overruns.
                      zumcr_write(b, &v);
                      expect_fatal(214, "zumcr_write(): Overrun for client 0, buffer 0");
                      zumcr_write(b, &v);
                      return 3;
                  }));
    }
}

TEST(ZuMcr, SetUpErrorsEndTheProgramWithTheirMessage) {
    struct Case {
        std::int32_t number;
        const char* text;
        // Lambdas without captures convert to plain function pointers, so each case can bring its
        // own failing call.
        void (*call)();
    } cases[] = {
        {210, "zumcr_buffer(): ZUMCR initialization missing.",
         [] {
             std::uint32_t b;
             zumcr_buffer(4, 4, &b);
         }},
        {211, "zumcr_client(): Invalid buffer index (3).",
         [] {
             std::uint32_t c;
             // The module must be ready here, so that the index is the error and not the missing
             // initialization. No buffer exists yet, so no index is valid.
             zumcr_init();
             zumcr_client(3, 1, nullptr, &c);
         }},
        {211, "zumcr_clear(): Invalid buffer index (0).",
         [] {
             zumcr_init();
             zumcr_clear(0);
         }},
        {15, "zumcr_buffer(): Memory allocation error.",
         [] {
             std::uint32_t b;
             zumcr_init();
             // The product is 2^32, which is 0 in 32 bits; the call still has to fail and not
             // settle for an empty block.
             zumcr_buffer(0x10000, 0x10000, &b); // 4 GB: more than any board has
         }},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(1, run_on_board([&] {
                      structtest::library_with_root();
                      expect_fatal(c.number, c.text);
                      c.call();
                      return 3;
                  }))
            << c.text;
    }
}

TEST(ZuMcr, IndicesThatWereNeverHandedOutReadAndWriteNothing) {
    EXPECT_EQ(0, run_on_board([] {
                  std::uint32_t b, cl;
                  if (set_up_ring(2, ZUMCR_OVERRUN_REJECT, nullptr, &b, &cl) != 0)
                      return 1;
                  int v = 5;
                  // An unknown buffer counts as refused for a writer and as empty for a reader;
                  // neither ends the program, unlike zumcr_client and zumcr_clear.
                  BOARD_REQUIRE(zumcr_write(7, &v) == 2);
                  BOARD_REQUIRE(zumcr_read(b, 4, &v) == 1);
                  BOARD_REQUIRE(zumcr_read(7, 0, &v) == 1);
                  BOARD_REQUIRE(client_reads(b, cl, ""));
                  return 0;
              }));
}

// Global because the interrupt handler takes no arguments and must find the ring by itself.
std::uint32_t g_ring = 0;
int g_samples = 0;
void sample_interrupt() {
    int v = 5 + g_samples++;
    zumcr_write(g_ring, &v);
}

TEST(ZuMcr, WriterInterruptDuringAReadIsTakenAfterIt) {
    EXPECT_EQ(0, run_on_board([] {
                  std::uint32_t cl;
                  if (set_up_ring(3, ZUMCR_OVERRUN_REJECT, nullptr, &g_ring, &cl) != 0)
                      return 1;
                  structtest::install_line_handler(11, sample_interrupt);
                  for (int v : {1, 2, 3})
                      zumcr_write(g_ring, &v);
                  // Raised while the ring is full. Were the handler to run before the read, its 5
                  // would be refused and the client would end with 23.
                  structtest::raise_line(11);
                  int v = 0;
                  BOARD_REQUIRE(zumcr_read(g_ring, cl, &v) == 0 && v == 1);
                  BOARD_REQUIRE(g_samples == 1); // written into the slot the read freed
                  BOARD_REQUIRE(client_reads(g_ring, cl, "235"));
                  return 0;
              }));
}

} // namespace
