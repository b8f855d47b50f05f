// Checks inside a board body, shared by the board-library fixtures: a failed
// check and a program that ends with the wrong message each give an exit
// status that no board program uses, so neither can pass for the exit(1) a
// test may expect.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "runtime.h"
#include "zumsg.h"

namespace boardcheck {

// Exit status of a failed BOARD_REQUIRE.
inline constexpr int kCheckFailed = 96;
// Exit status of a program that ended without the expected message.
inline constexpr int kWrongEnding = 97;

inline std::int32_t g_number = 0;
inline const char* g_text = "";
inline std::uint32_t g_counter = 0;

inline std::uint32_t message_counter() {
    return msg_descriptor != nullptr ? std::uint32_t(msg_descriptor->msg_counter) : 0u;
}

// True when a message with this number and text was posted after message
// number `from` (counted from the start).
inline bool posted_since(std::uint32_t from, std::int32_t number, const char* text) {
    const msg_descriptor_type* d = msg_descriptor;
    if (d == nullptr)
        return false;
    std::uint32_t count = d->msg_counter;
    if (count > MSG_BUFFER_LENGTH && from < count - MSG_BUFFER_LENGTH)
        from = count - MSG_BUFFER_LENGTH;
    for (std::uint32_t i = from; i < count; ++i) {
        const msg_buffer_entry_type& e = d->msg_buffer[i % MSG_BUFFER_LENGTH];
        if (static_cast<std::int32_t>(std::uint32_t(e.code_l)) == number &&
            std::strncmp(e.message, text, MSG_LENGTH) == 0)
            return true;
    }
    return false;
}

inline void check_ending() {
    if (posted_since(g_counter, g_number, g_text))
        return;
    std::fprintf(stderr, "program ended without message %d \"%s\"; it posted:\n", g_number, g_text);
    const msg_descriptor_type* d = msg_descriptor;
    for (std::uint32_t i = g_counter; d != nullptr && i < d->msg_counter; ++i) {
        const msg_buffer_entry_type& e = d->msg_buffer[i % MSG_BUFFER_LENGTH];
        std::fprintf(stderr, "  %d \"%.*s\"\n", static_cast<std::int32_t>(std::uint32_t(e.code_l)),
                     int(MSG_LENGTH), e.message);
    }
    std::fflush(nullptr);
    ::_exit(kWrongEnding);
}

// The program is to end from here on, posting message number and text on
// its way out: any other ending leaves with kWrongEnding. Register it after
// the set-up whose own messages or exit handlers do not count.
inline void expect_ending(std::int32_t number, const char* text) {
    g_number = number;
    g_text = text;
    g_counter = message_counter();
    brt::atexit(check_ending);
}

} // namespace boardcheck

// Inside a board body: stop with a status that names the failure.
#define BOARD_REQUIRE(cond)                                                                        \
    do {                                                                                           \
        if (!(cond)) {                                                                             \
            std::fprintf(stderr, "%s:%d: board check failed: %s\n", __FILE__, __LINE__, #cond);    \
            return boardcheck::kCheckFailed;                                                       \
        }                                                                                          \
    } while (0)
