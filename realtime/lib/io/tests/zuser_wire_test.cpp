// Serial channels talking over simulated wires, through the interrupt
// handlers of every back-end.
#include <gtest/gtest.h>

#include <cstring>

#include "serial_fixture.h"
#include "zufenwars.h"
#include "zuser.h"

namespace {

using bsim::BoardStop;

// Sends count bytes from a to b and reads them back, checking every byte.
int exchange(zuserChannel* a, zuserChannel* b, std::uint32_t count, std::uint8_t seed) {
    // The two counts move separately. Each poll offers at most 32 new bytes and adds what
    // zuser_transmit reports in written, so a partly accepted chunk goes on from the right place
    // at the next poll.
    std::uint32_t sent = 0, got = 0;
    std::uint8_t buf[64];
    bool ok = sertest::wait_for(
        [&] {
            if (sent < count) {
                std::uint8_t out[32];
                std::uint32_t n = count - sent < 32 ? count - sent : 32;
                // A byte's value depends on its position in the whole stream, so a lost or doubled
                // byte shifts the later ones and shows up. With seed 3 the stream begins 3, 10,
                // 17.
                for (std::uint32_t i = 0; i < n; ++i)
                    out[i] = static_cast<std::uint8_t>(seed + (sent + i) * 7);
                std::uint32_t written = 0;
                zuser_transmit(a, n, out, &written);
                sent += written;
            }
            std::uint32_t r = 0;
            zuser_receive(b, sizeof buf, buf, &r);
            for (std::uint32_t i = 0; i < r; ++i) {
                if (buf[i] != static_cast<std::uint8_t>(seed + (got + i) * 7))
                    return true; // a wrong byte ends the wait; checked below
            }
            got += r;
            return got >= count;
        },
        5.0);
    // After a wrong byte got lacks the last read and is still below count. Surplus bytes push it
    // above count. Both give 1, as a time-out does.
    return ok && got == count ? 0 : 1;
}

TEST(SerialWire, OnboardAndSerialChannelExchangeThroughTheirHandlers) {
    auto system = sertest::system_with({5});
    system.uart_wires.push_back({"onboard", "serial:5:1"});
    auto out = sertest::run(
        [](bsim::hil::HilProfile&) {
            zufenwars_init(sertest::serial_base(5));
            zuserChannel* onb = zuser_init(0, 0, 1024);
            zuserChannel* ser = zuser_init(sertest::serial_base(5), 0, 1024);
            zuser_config(onb, 1, 115200, 8, 0, 0, 2, -1, 0);
            zuser_config(ser, 1, 115200, 8, 0, 0, 2, -1, 0);
            // One direction finishes before the other begins, and the different seeds keep their
            // streams apart.
            BOARD_CHECK(exchange(onb, ser, 2000, 3) == 0);
            BOARD_CHECK(exchange(ser, onb, 2000, 9) == 0);
            return 0;
        },
        system);
    ASSERT_EQ(out.reason, BoardStop::Exit) << out.error;
    EXPECT_EQ(out.status, 0);
}

} // namespace
