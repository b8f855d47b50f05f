// The ECU function-interface protocol's engine functions against the
// simulated board's ECU-side unit: each init operation's checks in order and
// its once-only guard, the parameter blocks the unit receives, the start
// rules, enable and disable with a lagging unit, the injection patterns and
// PWM duties as the unit consumes them, the getters on the unit's sets, and
// the lag and no-data limits with the stop sequence before the end.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "alvor/zualvor_int.h"
#include "boardstop.h"
#include "cpu.h"
#include "devices/ecuboard.h"
#include "hwaccess.h"
#include "serial_fixture.h"
#include "zutolmar.h"

namespace {

using bsim::BoardStop;
using bsim::ecu::EcuBoard;
using bsim::ecu::TolmarBlock;
using bsim::ecu::TolmarUnit;
// The board settings and the base address both come from this slot, so the handle and the
// simulated board have to change together.
constexpr std::uint32_t kSlot = 7;
const std::uint32_t kBase = sertest::hil_base(kSlot);
// Host memory the body leaves words in for the test.
constexpr std::uint32_t kOut = 0x26900000;

// Every body works on this one handle, and many write its flags and module fields directly. Each
// run therefore begins with set_up, which calls zutolmar_init on it again.
zutolmar_handle_type handle;

// Just the limit test passes a record path, because it reads back what the board logged. The other
// tests leave it empty.
bsim::hil::HilSystem ecu_system(const std::string& record = "") {
    bsim::hil::HilSystem s;
    bsim::ecu::EcuBoardSettings b;
    b.slot = kSlot;
    b.block_word = 0x2000; // the board-level words away from the protocol's
    b.record = record;
    s.ecu_boards.push_back(b);
    return s;
}

// A unit with every module (crank/cam, three injection modules, I/O module),
// set up on channel 1.
EcuBoard* set_up(bsim::hil::HilProfile& p) {
    // The version words are filled in before the unit is switched on and before zutolmar_init
    // runs, so the set-up meets a complete unit. Cases that need a module to be missing clear the
    // handle's field afterwards and leave these words alone.
    EcuBoard* b = p.ecu_board(0);
    auto& v = b->unit(1).version;
    v[14] = 2;
    v[17] = v[20] = v[23] = 1;
    v[26] = 3;
    b->unit_on(1);
    zutolmar_init(&handle, kBase, 1);
    return b;
}

// The process id keeps test processes running side by side apart, and the counter keeps the calls
// within one process apart. The function makes up a name and creates no file.
std::string temp_record() {
    static int n = 0;
    return "/tmp/zutolmar_engine_test_" + std::to_string(::getpid()) + "_" + std::to_string(++n);
}

// A file that can't be opened gives an empty list, which in_order then refuses for a non-empty
// wanted list. The file is removed after reading, so a record can be read once.
std::vector<std::string> read_lines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    ::unlink(path.c_str());
    return out;
}

// True when the lines contain the wanted ones in this order.
bool in_order(const std::vector<std::string>& lines, const std::vector<std::string>& wanted) {
    std::size_t i = 0;
    for (const std::string& l : lines) {
        // A line matches when it begins with the wanted text, so longer log lines still count.
        // Lines in between are skipped, and one line can satisfy at most one wanted entry. The
        // size test comes first because i may already stand past the last entry.
        if (i < wanted.size() && l.rfind(wanted[i], 0) == 0)
            ++i;
    }
    return i == wanted.size();
}

// A camshaft set-up that passes the checks, with pattern 0 alone enabled and the other fields
// zero. Tests change single fields of a copy, so a refusal can be traced to the field they
// changed.
zutolmar_camshaft_type good_cam() {
    zutolmar_camshaft_type c{};
    c.Pattern_Enable[0] = 1;
    c.First_pulse_pin_level_state[0] = 1;
    c.First_pulse_angle_width[0] = 30.0;
    c.Sec_pulse_pin_level_state[0] = 0;
    c.Sec_pulse_angle_width[0] = 60.0;
    c.First_Sync_Angle[0] = 90.0;
    return c;
}

// The defaults form a legal crank set-up, so a call spells out its arguments only as far as the
// one it wants to spoil. The arguments after that stay legal.
void crank(std::uint16_t type = 0, std::uint16_t pol = 1, std::uint16_t wheel = 0,
           std::uint16_t gaps = 1, double pitch = 6.0, double gap = 18.0) {
    zutolmar_crank_init(&handle, type, pol, wheel, gaps, pitch, gap);
}
// The defaults are legal here too. Calls that set up a second module depend on the default
// frequency of 20000 and offset of 90, since a later module must agree with the first on both.
void module(std::uint16_t m = 1, double up = 10, double lp = 8, double uh = 6, double lh = 4,
            double freq = 20000, double volt = 12, double offset = 90) {
    zutolmar_inj_module_init(&handle, m, up, lp, uh, lh, freq, volt, offset);
}
// The number is given apart from the angles, so a test can claim 13 interrupts without writing 13
// angles into the structure. The copy loop has no bound of its own: callers must not pass more
// angles than InterruptAngle holds.
void interrupts(std::uint16_t number, std::vector<double> angles, std::uint16_t six = 0) {
    zutolmar_interrupt_type in{};
    in.IntNumber = number;
    in.Interrupt_6deg_enable = six;
    for (std::size_t i = 0; i < angles.size(); ++i)
        in.InterruptAngle[i] = angles[i];
    zutolmar_interrupt_init(&handle, &in);
}

// Runs body after the set-up; the program must end with the message
// ("submodule/number text", the text as the message buffer keeps it: at
// most 79 characters).
void expect_end(const std::function<void(EcuBoard*)>& body, const std::string& message) {
    // A body that comes back normally makes the program return 0, so the status check for 1 also
    // catches an operation that should have ended the program and did not.
    auto out = sertest::run(
        [&](bsim::hil::HilProfile& p) {
            body(set_up(p));
            return 0;
        },
        ecu_system(), 20.0, 6400);
    ASSERT_EQ(out.reason, BoardStop::Exit) << out.error;
    EXPECT_EQ(out.status, 1) << message;
    // The limit of 79 characters applies to the text after the number. For "5/600 ZuTOLMAR..." the
    // text starts at index 6, so up to 6 + 79 = 85 characters are compared. Shorter messages are
    // compared whole.
    std::size_t text = message.find(' ') + 1;
    EXPECT_TRUE(sertest::has_message(out, message.substr(0, text + 79))) << message;
}

} // namespace

TEST(ZutolmarEngine, InitOperationsCheckInOrderAndEndWithTheirMessages) {
    // Builds a body that spoils one field of a good camshaft set-up and leaves the other arguments
    // legal. The returned lambda copies the spoil pointer because it is called long after bad_cam
    // has returned.
    auto bad_cam = [](void (*spoil)(zutolmar_camshaft_type&)) {
        return [spoil](EcuBoard*) {
            zutolmar_camshaft_type c = good_cam();
            spoil(c);
            zutolmar_cam_init(&handle, 0, 0, 0, &c, 5.0);
        };
    };
    // Most rows break two rules at once and expect the message of the earlier check, which pins
    // the order and not just the limits. The order isn't that of the numbers: an illegal wheel
    // type (646) is reported before the illegal pitch 0.0 (643) given in the same call. Whoever
    // reorders checks in the engine will see these rows fail.
    struct Case {
        std::function<void(EcuBoard*)> body;
        const char* message;
    } cases[] = {
        {[](EcuBoard*) {
             // A channel number alone doesn't make a handle initialized: without zutolmar_init the
             // operation has to end with 600.
             zutolmar_handle_type fresh{};
             fresh.ChannelNo = 1;
             zutolmar_adc_init(&fresh);
         },
         "5/600 ZuTOLMAR: the software wasn't initialized. Please call zutolmar_init() first."},
        {[](EcuBoard*) {
             // Sensor type 9 is illegal as well, so message 640 shows that the missing module is
             // noticed before any argument is looked at.
             handle.CamCrankModule = 0;
             crank(9);
         },
         "5/640 ZUTOLMAR zutolmar_crank_init: TOLMAR does not contains a crank- camshaft module."},
        {[](EcuBoard*) { crank(4, 2); },
         "5/641 ZUTOLMAR zutolmar_crank_init: illegal crankshaft sensor type specified."},
        {[](EcuBoard*) { crank(0, 2, 2); },
         "5/642 ZUTOLMAR zutolmar_crank_init: illegal crankshaft sensor polarity specified."},
        {[](EcuBoard*) { crank(0, 1, 2, 0, 0.0); },
         "5/646 ZUTOLMAR zutolmar_crank_init: illegal crankwheel type specified."},
        {[](EcuBoard*) { crank(0, 1, 0, 0, 0.0, 5.0); },
         "5/643 ZUTOLMAR zutolmar_crank_init: illegal crankshaft wheel tooth pitch specified."},
        {[](EcuBoard*) { crank(0, 1, 0, 0, 90.0, 5.9); },
         "5/644 ZUTOLMAR zutolmar_crank_init: illegal crankshaft wheel gap width specified."},
        {[](EcuBoard*) { crank(0, 1, 0, 5, 6.0, 90.0); },
         "5/645 ZUTOLMAR zutolmar_crank_init: illegal number of gaps specified."},
        {[](EcuBoard* b) {
             // The arguments are all legal here, so the operation gets as far as sending and ends
             // on the missing acknowledgement. The other rows with Ack::Never work alike, each
             // expecting its own operation's number.
             b->unit(1).ack = TolmarUnit::Ack::Never;
             crank();
         },
         "5/647 ZUTOLMAR zutolmar_crank_init: time-out at sending TOLMAR crankshaft init command."},
        {[](EcuBoard* b) {
             // With 0x99 put into word 0x28 beforehand, the program must end with the general send
             // message 679 and not with the crank operation's own time-out 647.
             b->set_dpm(1, 0x28, 0x99);
             crank();
         },
         "5/679 ZUTOLMAR: Error during sending command to TOLMAR."},
        {[](EcuBoard*) {
             // Sensor type 2 is illegal too, as the next row shows, but the missing module has to
             // be reported first.
             handle.CamCrankModule = 0;
             zutolmar_camshaft_type c = good_cam();
             zutolmar_cam_init(&handle, 2, 0, 0, &c, 5.0);
         },
         "5/630 ZUTOLMAR zutolmar_cam_init: TOLMAR does not contains a crank- camshaft module."},
        {[](EcuBoard*) {
             zutolmar_camshaft_type c = good_cam();
             zutolmar_cam_init(&handle, 2, 2, 0, &c, 5.0);
         },
         "5/631 ZUTOLMAR zutolmar_cam_init: illegal camshaft sensor type specified."},
        {[](EcuBoard*) {
             zutolmar_camshaft_type c = good_cam();
             zutolmar_cam_init(&handle, 0, 2, 3, &c, 5.0);
         },
         "5/632 ZUTOLMAR zutolmar_cam_init: illegal camshaft sensor polarity specified."},
        {[](EcuBoard*) {
             zutolmar_camshaft_type c = good_cam();
             zutolmar_cam_init(&handle, 0, 0, 3, &c, 95.0);
         },
         "5/633 ZUTOLMAR zutolmar_cam_init: illegal camshaft sensor edge sensitivity specified."},
        {[](EcuBoard*) {
             // Tolerance 90.1 and pattern value 2 are both illegal, and the tolerance must win.
             // Edge value 2 passes here while 3 was refused in the row before.
             zutolmar_camshaft_type c = good_cam();
             c.Pattern_Enable[0] = 2;
             zutolmar_cam_init(&handle, 0, 0, 2, &c, 90.1);
         },
         "5/634 ZUTOLMAR zutolmar_cam_init: illegal camshaft sensor tolerance window specified."},
        {bad_cam([](zutolmar_camshaft_type& c) { c.Pattern_Enable[3] = 2; }),
         "5/635 ZUTOLMAR zutolmar_cam_init: illegal camshaft pattern specified."},
        // A disabled pattern is checked too.
        {bad_cam([](zutolmar_camshaft_type& c) { c.Sec_pulse_pin_level_state[2] = 2; }),
         "5/635 ZUTOLMAR zutolmar_cam_init: illegal camshaft pattern specified."},
        {bad_cam([](zutolmar_camshaft_type& c) { c.First_pulse_angle_width[0] = -0.1; }),
         "5/635 ZUTOLMAR zutolmar_cam_init: illegal camshaft pattern specified."},
        {[](EcuBoard* b) {
             // NeverWithdraw must end in a time-out just as Never does in the other rows, so the
             // operation may not wait without limit in either acknowledge mode.
             b->unit(1).ack = TolmarUnit::Ack::NeverWithdraw;
             zutolmar_camshaft_type c = good_cam();
             zutolmar_cam_init(&handle, 0, 0, 0, &c, 5.0);
         },
         "5/636 ZUTOLMAR zutolmar_cam_init: time-out at sending TOLMAR camshaft init command."},
        // The module number is checked before the set-up itself.
        {[](EcuBoard*) {
             zutolmar_handle_type none{};
             zutolmar_inj_module_init(&none, 0, 10, 8, 6, 4, 20000, 12, 90);
         },
         "5/656 ZUTOLMAR zutolmar_inj_module_init: illegal injection module specified"},
        {[](EcuBoard*) {
             // InjModule counts from 0, so module 2 is entry 1. The illegal current 99 must not be
             // reached. The rows after this one move through the arguments in call order, putting
             // each on or just beyond a limit: an upper pickup current of 2.9 is refused and 3
             // passes, a lower one of 2.4 is refused and 2.5 passes, 4999 and 50001 are refused as
             // frequencies and 5000 passes. A lower holding current of 20 passes beside an upper
             // one of 3, so the two aren't compared with each other.
             handle.InjModule[1] = 0;
             module(2, 99);
         },
         "5/657 ZUTOLMAR zutolmar_inj_module_init: TOLMAR doesn't contains a 2. injection module."},
        {[](EcuBoard*) { module(1, 2.9, 2.4); },
         "5/658 ZUTOLMAR zutolmar_inj_module_init: illegal upper pickup current specified."},
        {[](EcuBoard*) { module(1, 30, 2.4, 2.9); },
         "5/659 ZUTOLMAR zutolmar_inj_module_init: illegal lower pickup current specified."},
        {[](EcuBoard*) { module(1, 30, 30, 20.1, 1.9); },
         "5/660 ZUTOLMAR zutolmar_inj_module_init: illegal upper holding current specified."},
        {[](EcuBoard*) { module(1, 3, 2.5, 3, 1.9, 4999); },
         "5/661 ZUTOLMAR zutolmar_inj_module_init: illegal lower holding current specified"},
        {[](EcuBoard*) { module(1, 3, 2.5, 3, 20, 50001, 41); },
         "5/662 ZUTOLMAR zutolmar_inj_module_init: illegal current control frequency specified"},
        {[](EcuBoard*) { module(1, 3, 2.5, 3, 20, 5000, 40.5, 720); },
         "5/663 ZUTOLMAR zutolmar_inj_module_init: illegal constant voltage specified"},
        {[](EcuBoard*) { module(1, 3, 2.5, 3, 20, 5000, 0, 720); },
         "5/664 ZUTOLMAR zutolmar_inj_module_init: illegal injection engine offset specified"},
        {[](EcuBoard*) {
             // Module 1 fixes offset 90 and frequency 20000. The second call differs in both, and
             // the offset has to be reported first. It must name another module, because a
             // repeated call for module 1 would return at its guard without a check.
             module(1);
             module(2, 10, 8, 6, 4, 25000, 12, 91);
         },
         "5/665 ZUTOLMAR zutolmar_inj_module_init: previous call was with different engine "
         "offset."},
        {[](EcuBoard*) {
             // The offset stays at its default of 90 and agrees with module 1, so just the
             // frequency of 25000 is left to object to.
             module(1);
             module(3, 10, 8, 6, 4, 25000);
         },
         "5/666 ZUTOLMAR zutolmar_inj_module_init: previous call was with different ctrl freq."},
        {[](EcuBoard* b) {
             b->unit(1).ack = TolmarUnit::Ack::Never;
             module(1);
         },
         "5/667 ZUTOLMAR zutolmar_inj_module_init: time-out at sending TOLMAR inj module init "
         "cmd."},
        {[](EcuBoard*) { zutolmar_inj_chnl_init(&handle, 13, 0, 0, 0); },
         "5/650 ZUTOLMAR zutolmar_inj_chnl_init: illegal injection channel specified."},
        {[](EcuBoard*) {
             // Each module serves four channels. Channel 5 is the first of module 2, (5 - 1) / 4 =
             // 1, and channel 9 in the next row is the first of module 3, (9 - 1) / 4 = 2. A
             // missing module gives the same message as a channel number out of range.
             handle.InjModule[1] = 0;
             zutolmar_inj_chnl_init(&handle, 5, 0, 0, 0);
         },
         "5/650 ZUTOLMAR zutolmar_inj_chnl_init: illegal injection channel specified."},
        {[](EcuBoard*) {
             handle.InjModule[2] = 0;
             zutolmar_inj_chnl_init(&handle, 9, 0, 0, 0);
         },
         "5/650 ZUTOLMAR zutolmar_inj_chnl_init: illegal injection channel specified."},
        {[](EcuBoard*) { zutolmar_inj_chnl_init(&handle, 1, 0.0021, 0.002, 720); },
         "5/651 ZUTOLMAR zutolmar_inj_chnl_init: illegal pickup duration specified."},
        {[](EcuBoard*) { zutolmar_inj_chnl_init(&handle, 1, 0.002, -0.001, 720); },
         "5/652 ZUTOLMAR zutolmar_inj_chnl_init: illegal constant voltage duration specified."},
        {[](EcuBoard*) { zutolmar_inj_chnl_init(&handle, 1, 0.002, 0.001, 719.95); },
         "5/653 ZUTOLMAR zutolmar_inj_chnl_init: illegal injection angle offset specified."},
        {[](EcuBoard* b) {
             // Channel 12 is the highest legal one, so reaching the time-out shows that it passes
             // the range check. In the row before, 719.95 is refused although it is below 720: in
             // tenths of a degree it would round to 7200.
             b->unit(1).ack = TolmarUnit::Ack::Never;
             zutolmar_inj_chnl_init(&handle, 12, 0.001, 0.0005, 10);
         },
         "5/655 ZUTOLMAR zutolmar_inj_chnl_init: time-out at sending TOLMAR inj chnl init "
         "command."},
        {[](EcuBoard*) { interrupts(13, {}, 2); },
         "5/670 ZUTOLMAR zutolmar_interrupt_init: illegal 6 degree interrupt parameter specified."},
        {[](EcuBoard*) { interrupts(13, {}); },
         "5/671 ZUTOLMAR zutolmar_interrupt_init: illegal interrupt number specified."},
        {[](EcuBoard*) {
             // The angles are 4.9° apart and are refused. The next test sends 10.0 and 15.0, so a
             // distance of exactly 5° is allowed.
             interrupts(2, {10.0, 14.9});
         },
         "5/668 ZUTOLMAR zutolmar_interrupt_init: illegal interrupt pattern specified."},
        {[](EcuBoard*) {
             // The close pair, 100.0 and 95.1, is neither sorted nor adjacent in the list. A check
             // that compared neighbours alone would let this pattern through.
             interrupts(3, {100.0, 20.0, 95.1});
         },
         "5/668 ZUTOLMAR zutolmar_interrupt_init: illegal interrupt pattern specified."},
        {[](EcuBoard* b) {
             // No interrupts at all is a legal request: number 0 passes the checks and fails just
             // because the unit doesn't answer.
             b->unit(1).ack = TolmarUnit::Ack::Never;
             interrupts(0, {});
         },
         "5/669 ZUTOLMAR zutolmar_interrupt_init: time-out at sending TOLMAR interrupt init cmd."},
        {[](EcuBoard*) {
             // The value 2 counts as no I/O module, so the engine can't merely test the field for
             // being non-zero.
             handle.IOModule = 2;
             zutolmar_adc_init(&handle);
         },
         "5/682 ZUTOLMAR zutolmar_adc_init: TOLMAR doesn't contain a IO-Module."},
        {[](EcuBoard* b) {
             b->unit(1).ack = TolmarUnit::Ack::Never;
             zutolmar_adc_init(&handle);
         },
         "5/681 ZUTOLMAR zutolmar_adc_init: time-out at sending TOLMAR ADC enable cmd."},
        {[](EcuBoard*) {
             // The handle was never set up and 7.0 is given as frequency, yet the channel number
             // is what gets reported. As with the injection modules, the number is checked before
             // the handle.
             zutolmar_handle_type none{};
             zutolmar_pwm_init(&none, 13, 7.0);
         },
         "5/672 ZUTOLMAR zutolmar_pwm_init: illegal PWM channel number specified"},
        {[](EcuBoard*) {
             // Frequency 13.0 is illegal for channel 12 in the next row. Here the missing module
             // has to be reported before a frequency is judged, so 674 comes before 673.
             handle.IOModule = 0;
             zutolmar_pwm_init(&handle, 1, 13.0);
         },
         "5/674 ZUTOLMAR zutolmar_pwm_init: TOLMAR doesn't contain a IO-Module."},
        {[](EcuBoard*) { zutolmar_pwm_init(&handle, 12, 13.0); },
         "5/673 ZUTOLMAR zutolmar_pwm_init: illegal PWM frequency specified"},
        {[](EcuBoard* b) {
             b->unit(1).ack = TolmarUnit::Ack::Never;
             zutolmar_pwm_init(&handle, 1, 100.0);
         },
         "5/675 ZUTOLMAR zutolmar_pwm_init: time-out at sending TOLMAR PWM enable cmd."},
    };
    // Each case gets a run of its own, because the program ends inside the body and can't go on to
    // another case.
    for (const Case& c : cases)
        expect_end(c.body, c.message);
}

TEST(ZutolmarEngine, InitOperationsSendTheirBlocksOnce) {
    auto out = sertest::run(
        [](bsim::hil::HilProfile& p) {
            EcuBoard* b = set_up(p);
            TolmarUnit& u = b->unit(1);
            crank(3, 1, 1, 2, 6.0, 18.0);
            zutolmar_camshaft_type c = good_cam();
            // Patterns 0 and 2 are enabled with 1 between them disabled, so the block shows
            // whether a disabled pattern keeps its place as zeros. Width 12.34 becomes 123 and
            // sync angle 719.9 becomes 7199, both in tenths of a degree.
            c.Pattern_Enable[2] = 1;
            c.First_pulse_angle_width[2] = 12.34;
            c.First_Sync_Angle[2] = 719.9;
            c.Sec_pulse_angle_width[1] = 50.0; // disabled: not sent
            zutolmar_cam_init(&handle, 1, 0, 1, &c, 2.5);
            // The odd fractions show the scaling and rounding: 8.0006 goes out as 8001, 12.3456 as
            // 12346, 19999.6 as 20000 and 90.06 as 901. In the block the voltage stands third
            // among the values, before the two holding currents, unlike in the argument list.
            module(2, 10.0, 8.0006, 6.0, 4.0, 19999.6, 12.3456, 90.06);
            // Leaves marks in the pattern memory for the channel set-up to clear. A channel takes
            // 0x38 = 56 words, with its first buffer of 24 words from 0x1050 and its second from
            // 0x1068. The marks sit in channel 3's first buffer and on the last word of channel
            // 12's second, although channel 9 is the one being set up.
            b->set_dpm(1, 0x1050 + 0x38 * 3 + 5, 77);
            b->set_dpm(1, 0x1068 + 0x38 * 12 + 23, 78);
            zutolmar_inj_chnl_init(&handle, 9, 0.0015, 0.0005, 10.5);
            interrupts(2, {10.0, 15.0});
            zutolmar_adc_init(&handle);
            // 12.5 is expected in the block as 12, not 13, while the module's 19999.6 was rounded
            // up to 20000. Keep the two conversions apart when changing either.
            zutolmar_pwm_init(&handle, 3, 12.5);
            // The expected blocks in sending order. The camshaft block has four general words and
            // then six for each of four patterns. Pattern 0 appears as 1, 0, 300, 0, 0, 900: the
            // enable word, the first width and the sync angle arrive, while the first pin level of
            // 1 and the second width of 60.0 are sent as 0 with these sensor settings.
            struct Want {
                std::uint16_t command;
                std::vector<std::uint16_t> words;
            } want[] = {
                {0x30, {3, 0, 0, 0, 0, 0}}, // sensor type 3: the rest is 0
                {0x40, {1, 0, 1, 25, 1,   0, 300, 0,    0, 900, 0, 0, 0, 0,
                        0, 0, 1, 0,  123, 0, 0,   7199, 0, 0,   0, 0, 0, 0}},
                {0x50, {2, 10000, 8001, 12346, 6000, 4000, 20000, 901}},
                {0x55, {9, 1500, 500, 105}},
                {0x120, {0, 2, 100, 150, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
                {0x70, {3, 12}},
            };
            // The ADC command carries no block, so six blocks stand for seven operations. It is
            // looked for in the command list instead, as 0x80 just before the final 0x70.
            if (u.blocks.size() != std::size(want))
                return 2;
            for (std::size_t i = 0; i < std::size(want); ++i) {
                // The return value becomes the program's status, so a status of 12 points to entry
                // 2 of the table, the injection module block.
                if (u.blocks[i].first != want[i].command || u.blocks[i].second != want[i].words)
                    return 10 + static_cast<int>(i);
            }
            if (u.commands.back() != 0x70 || u.commands[u.commands.size() - 2] != 0x80)
                return 3;
            // The injection channel set-up cleared every pattern buffer.
            if (b->dpm(1, 0x1050 + 0x38 * 3 + 5) != 0 || b->dpm(1, 0x1068 + 0x38 * 12 + 23) != 0)
                return 4;
            // The handle keeps frequency and offset as given, not as rounded for the unit. That is
            // why the call for module 3 further down repeats 19999.6 and 90.06 exactly: other
            // values would end the program with 665 or 666.
            if (!handle.CrankInitFlag || !handle.CamInitFlag || !handle.InjModuleInitFlag ||
                !handle.InjChnlInitFlag || !handle.InterruptInitFlag || !handle.ADCInitFlag ||
                !handle.PWMInitFlag || handle.CurrentCtrlFreq != 19999.6 ||
                handle.EngineOffset != 90.06)
                return 5;
            // Second calls return at once, illegal values or not.
            b->clear_writes();
            // Illegal values are used on purpose: if a guard failed to return early, the check
            // behind it would end the program. Module 2, injection channel 9 and PWM channel 3 are
            // the ones set up above, since these guards are kept per number.
            crank(9, 9, 9, 9, -1, -1);
            zutolmar_cam_init(&handle, 9, 9, 9, &c, -1);
            module(2, 0, 0, 0, 0, 0, 0, 0);
            zutolmar_inj_chnl_init(&handle, 9, -1, -1, -1);
            interrupts(99, {}, 9);
            zutolmar_adc_init(&handle);
            zutolmar_pwm_init(&handle, 3, 1.0);
            if (!b->writes().empty())
                return 6;
            // Other modules and channels have their own guard entries.
            module(3, 10.0, 8.0, 6.0, 4.0, 19999.6, 12.0, 90.06);
            zutolmar_pwm_init(&handle, 4, 10000.0);
            if (u.blocks.size() != std::size(want) + 2 || u.blocks.back().second[1] != 10000)
                return 7;
            return 0;
        },
        ecu_system());
    ASSERT_EQ(out.reason, BoardStop::Exit) << out.error;
    EXPECT_EQ(out.status, 0);
}

TEST(ZutolmarEngine, StartRules) {
    // The flags are set by hand, so each combination can be tried without running the init
    // operations. As above, a row may break several rules and names the message that must come
    // first: with interrupts and ADC but neither wheel the rule for interrupts (697) applies, and
    // the ADC flag doesn't help.
    struct Case {
        bool crank, cam, modules, channels, interrupts, adc;
        const char* message;
    } cases[] = {
        {0, 0, 0, 0, 0, 0,
         "5/619 ZuTOLMAR zutolmar_start: no TOLMAR feature has been initialized."},
        {1, 0, 1, 1, 1, 0,
         "5/687 ZUTOLMAR: Crankshaft evaluation requires initialization of camshaft wheel."},
        {0, 1, 1, 1, 1, 0,
         "5/690 ZUTOLMAR: Camshaft evaluation requires initialization of crankshaft wheel."},
        {0, 0, 1, 1, 1, 0,
         "5/692 ZUTOLMAR: Injection power stages require initialization of crankshaft wheel."},
        {0, 0, 0, 1, 1, 0,
         "5/694 ZUTOLMAR: Injection generation requires initialization of crankshaft wheel."},
        {1, 1, 0, 1, 1, 0,
         "5/695 ZUTOLMAR: Injection generation requires initialization of injection power stages"},
        {0, 0, 0, 0, 1, 1,
         "5/697 ZUTOLMAR: Interrupt generation requires initialization of camshaft wheel."},
    };
    for (const Case& c : cases) {
        expect_end(
            [&](EcuBoard*) {
                // Every flag is assigned, the zeros too, so nothing that set_up leaves in them can
                // influence the row.
                handle.CrankInitFlag = c.crank;
                handle.CamInitFlag = c.cam;
                handle.InjModuleInitFlag = c.modules;
                handle.InjChnlInitFlag = c.channels;
                handle.InterruptInitFlag = c.interrupts;
                handle.ADCInitFlag = c.adc;
                zutolmar_start(&handle);
            },
            c.message);
    }
    // 691, 693 and 696 need crank without cam or cam without crank, which
    // 687 and 690 before them end first: kept, never reached.
    expect_end(
        [](EcuBoard* b) {
            // The ADC needs no wheel, so this one flag satisfies all the start rules. The call
            // gets as far as sending its command, and the silent unit then ends it with 618.
            b->unit(1).ack = TolmarUnit::Ack::Never;
            handle.ADCInitFlag = 1;
            zutolmar_start(&handle);
        },
        "5/618 ZUTOLMAR zutolmar_start: time-out at sending TOLMAR START command.");
    auto out = sertest::run(
        [](bsim::hil::HilProfile& p) {
            EcuBoard* b = set_up(p);
            // All features but the ADC are marked as set up, a combination that satisfies every
            // rule in the table above.
            handle.CrankInitFlag = handle.CamInitFlag = handle.InjModuleInitFlag = 1;
            handle.InjChnlInitFlag = handle.InterruptInitFlag = 1;
            if (zutolmar_start(&handle) != 0 || handle.StartStopStatus != 1 ||
                b->unit(1).commands.back() != 0x100)
                return 2;
            // Counted after the start command. The final comparison with sent + 1 therefore leaves
            // room for a single further command, the stop.
            std::size_t sent = b->unit(1).commands.size();
            zutolmar_start(&handle); // started: nothing
            if (b->unit(1).commands.size() != sent)
                return 3;
            zutolmar_realtime_mode_enable(&handle);
            zutolmar_realtime_mode_enable(&handle);
            if (b->dpm(1, 0x200) != 1 || handle.RealTimeModeEnable != 1)
                return 4;
            // Stopping must also take back the real-time mode, both in the handle and in the
            // unit's word 0x200, without a separate call to disable it.
            zutolmar_stop(&handle);
            if (handle.StartStopStatus != 0 || handle.RealTimeModeEnable != 0 ||
                b->dpm(1, 0x200) != 0 || b->unit(1).commands.back() != 0x110)
                return 5;
            // Stopped: real-time mode stays off, a second stop sends nothing.
            zutolmar_realtime_mode_enable(&handle);
            zutolmar_stop(&handle);
            if (b->dpm(1, 0x200) != 0 || b->unit(1).commands.size() != sent + 1)
                return 6;
            return 0;
        },
        ecu_system());
    ASSERT_EQ(out.reason, BoardStop::Exit) << out.error;
    EXPECT_EQ(out.status, 0);
}

TEST(ZutolmarEngine, EnableAndDisableWriteAgainAfterALag) {
    auto out = sertest::run(
        [](bsim::hil::HilProfile& p) {
            EcuBoard* b = set_up(p);
            TolmarUnit& u = b->unit(1);
            // Three unread sets: the word is not written and the flag stays.
            u.hold[static_cast<int>(TolmarBlock::InjEnable)] = true;
            // Word 0x1398 counts the sets written and 0x1399 the sets read, so 3 against 0 means
            // three unread. The hold is set first, otherwise the unit could catch up and change
            // these counts.
            b->set_dpm(1, 0x1398, 3);
            b->set_dpm(1, 0x1399, 0);
            // Tried with interrupts off and on, because the early return on a lag must also
            // restore the interrupt state that the call found.
            for (tessal_int_status_t before :
                 {tessal_int_status_t{0}, tessal_int_status_t{bsim::MSR_EE}}) {
                zualvor_set_interrupt_status(before);
                if (zutolmar_inj_enable(&handle) != 1 || handle.InjectionEnable != 0 ||
                    b->dpm(1, 0x1398) != 3 || zualvor_get_interrupt_status() != before)
                    return 2;
            }
            // The unit catches up: the next call writes 1 into buffer 2 (odd count).
            b->unit_hold(1, TolmarBlock::InjEnable, false);
            // The flag changes only together with a successful write. It stayed 0 during the lag,
            // which is why this call tries again and doesn't take injection for enabled.
            if (zutolmar_inj_enable(&handle) != 0 || handle.InjectionEnable != 1 ||
                b->dpm(1, 0x13A8) != 1 || b->dpm(1, 0x1398) != 4 || u.inj_enable.back() != 1)
                return 3;
            b->clear_writes();
            if (zutolmar_inj_enable(&handle) != 0 || !b->writes().empty())
                return 4; // enabled already: nothing
            // A disable lost to a lag is tried again.
            b->unit_hold(1, TolmarBlock::InjEnable, true);
            // Puts the write count just past its wrap. Passing a wrap adds 65535 and not 65536:
            // plain 16-bit subtraction of 65534 from 1 would give 3, and the write would be
            // refused. The odd count selects buffer 2, which still holds the 1 of the earlier
            // enable, so reading 0 there proves that the disable was written.
            b->set_dpm(1, 0x1398, 1);
            b->set_dpm(1, 0x1399, 65534); // 1 + 65535 - 65534 = 2 unread: still written
            if (zutolmar_inj_disable(&handle) != 0 || handle.InjectionEnable != 0 ||
                b->dpm(1, 0x13A8) != 0)
                return 5;
            // The successful disable has cleared the flag. Without setting it again the next call
            // would have nothing to disable and could not meet the lag.
            handle.InjectionEnable = 1;
            b->set_dpm(1, 0x1399, 65533); // 3 unread
            if (zutolmar_inj_disable(&handle) != 1 || handle.InjectionEnable != 1)
                return 6;
            // Once the unit reads again, the same call succeeds and the unit sees the 0. The PWM
            // check that follows first disables what is already off, and this must send nothing:
            // the unit's list holds just the 1 of the enable.
            b->unit_hold(1, TolmarBlock::InjEnable, false);
            if (zutolmar_inj_disable(&handle) != 0 || handle.InjectionEnable != 0 ||
                u.inj_enable.back() != 0)
                return 7;
            // PWM the same way, in its own block.
            if (zutolmar_pwm_disable(&handle) != 0 || zutolmar_pwm_enable(&handle) != 0 ||
                u.pwm_enable != std::vector<std::uint16_t>{1} || handle.PWMEnable != 1 ||
                b->dpm(1, 0x1411) != 1)
                return 8;
            return 0;
        },
        ecu_system());
    ASSERT_EQ(out.reason, BoardStop::Exit) << out.error;
    EXPECT_EQ(out.status, 0);
}

TEST(ZutolmarEngine, InjectionPatternsAsTheUnitReceivesThem) {
    auto out = sertest::run(
        [](bsim::hil::HilProfile& p) {
            EcuBoard* b = set_up(p);
            TolmarUnit& u = b->unit(1);
            // A result of 0 means that the pulses went out as asked, and 5 that something was
            // altered, though a set is still sent. In head, angles in tenths of a degree alternate
            // with durations in microseconds: 10° for 0.001 s is 100, 1000. The rows also fix the
            // duration limits: 0.006 s is cut to 5000 and a negative one to 0. Rounding alone
            // isn't an alteration: 0.04° and 0.4 µs both become 0 with result 0.
            struct Case {
                std::vector<double> angles, durations;
                std::uint16_t pulses;
                std::uint16_t result;
                std::vector<std::uint16_t> head; // the first words of the set
            } cases[] = {
                {{10, 20}, {0.001, 0.002}, 2, 0, {100, 1000, 200, 2000, 3303, 0}},
                // Descending: the second pulse moves 0.3° past the first, without duration.
                {{10, 5}, {0.001, 0.001}, 2, 5, {100, 1000, 103, 0, 3303, 0}},
                {{10}, {0.006}, 1, 5, {100, 5000, 3303, 0}},
                {{10}, {-0.001}, 1, 5, {100, 0, 3303, 0}},
                // Above 330°: 330° without duration, then the rest above it.
                {{10, 331}, {0.001, 0.001}, 2, 5, {100, 1000, 3300, 0, 3303, 0}},
                {{0.04}, {0.0000004}, 1, 0, {0, 0, 3303, 0}},
            };
            for (std::size_t i = 0; i < std::size(cases); ++i) {
                const Case& c = cases[i];
                zutolmar_inj_ign_pp_type pp{};
                pp.PulseNumber = c.pulses;
                for (std::size_t k = 0; k < c.angles.size(); ++k) {
                    pp.Angle[k] = c.angles[k];
                    pp.Duration[k] = c.durations[k];
                }
                // Channel 2 is entry 1 on the unit's side, which counts from 0.
                if (zutolmar_inj_set(&handle, 2, &pp) != c.result)
                    return 10 + static_cast<int>(i);
                const auto& got = u.inj[1].last;
                // A set is always twelve pulses of two words, however few were asked for. The size
                // is tested first, so that the comparison can't run past a shorter set.
                if (got.size() != 24 || !std::equal(c.head.begin(), c.head.end(), got.begin()))
                    return 20 + static_cast<int>(i);
                // The pulses left over lie above 330°, counting up, without duration.
                for (std::size_t k = c.head.size() / 2; k < 12; ++k) {
                    // The shortest head has two pulses, so k starts at 2 or higher and the look
                    // back at the previous angle stays inside the set. Each step is at most 0.3°.
                    // After a first filler at 3303 in place 1, ten more reach at most 3333.
                    if (got[2 * k + 1] != 0 || got[2 * k] <= got[2 * k - 2] ||
                        got[2 * k] > got[2 * k - 2] + 3)
                        return 30 + static_cast<int>(i);
                }
            }
            // Twenty pulses count as twelve: all twelve carry their durations.
            zutolmar_inj_ign_pp_type pp{};
            // The number exceeds the twelve entries filled below. It has to be cut to twelve, and
            // unlike an altered pulse this gives result 0.
            pp.PulseNumber = 20;
            for (int k = 0; k < 12; ++k) {
                pp.Angle[k] = 10.0 * (k + 1);
                pp.Duration[k] = 0.0001 * (k + 1);
            }
            // Words 22 and 23 are the twelfth pulse: 120° is 1200 tenths and 0.0012 s is 1200 µs.
            if (zutolmar_inj_set(&handle, 12, &pp) != 0 || u.inj[11].last[23] != 1200 ||
                u.inj[11].last[22] != 1200)
                return 3;
            // Channels outside 1..12 would address other blocks: untouched.
            b->clear_writes();
            if (zutolmar_inj_set(&handle, 0, &pp) != 5 || zutolmar_inj_set(&handle, 13, &pp) != 5 ||
                !b->writes().empty())
                return 4;
            // Each set went into the buffer of its count's parity, in order.
            if (b->dpm(1, 0x1048 + 0x38 * 2) != std::size(cases) ||
                b->dpm(1, 0x1049 + 0x38 * 2) != std::size(cases))
                return 5;
            return 0;
        },
        ecu_system());
    ASSERT_EQ(out.reason, BoardStop::Exit) << out.error;
    EXPECT_EQ(out.status, 0);
}

TEST(ZutolmarEngine, PwmDutiesGoAsGivenWhileTheirWordHoldsThem) {
    auto out = sertest::run(
        [](bsim::hil::HilProfile& p) {
            EcuBoard* b = set_up(p);
            TolmarUnit& u = b->unit(1);
            // A duty is sent in thousandths, rounded to the nearest: 0.9996 is 999.6 and goes out
            // as 1000. Duties above 1 pass unchanged, and the limit is the 16-bit word: 65.535
            // still fits, while 65.5356 rounds to 65536 and is cut to 65535 with result 5. A
            // negative value that rounds to 0 isn't reported, -0.1 is. Not-a-number is sent as 0
            // with result 5.
            struct Case {
                double duty;
                std::uint16_t result, word;
            } cases[] = {{0.5, 0, 500},    {0.0004, 0, 0},     {0.9996, 0, 1000},
                         {1.0, 0, 1000},   {1.0001, 0, 1000},  {1.5, 0, 1500},
                         {-0.0004, 0, 0},  {65.535, 0, 65535}, {65.5356, 5, 65535},
                         {70.0, 5, 65535}, {-0.1, 5, 0},       {std::nan(""), 5, 0}};
            for (std::size_t i = 0; i < std::size(cases); ++i) {
                if (zutolmar_pwm_set(&handle, 7, cases[i].duty) != cases[i].result ||
                    u.pwm[6].last != std::vector<std::uint16_t>{cases[i].word})
                    return 10 + static_cast<int>(i);
            }
            // Channel 1's count is at 0x13B0 and each channel takes 8 words, so channel 7 has its
            // count at 0x13B0 + 48 = 0x13E0. It must equal the number of rows, since cut duties
            // are sent as well.
            if (b->dpm(1, 0x13B0 + 8 * 6) != std::size(cases))
                return 2;
            // Channel 0 would land in the injection-enable block.
            b->clear_writes();
            // By the same arithmetic channel 0 would fall on 0x13A8, the second buffer of the
            // injection enable word.
            if (zutolmar_pwm_set(&handle, 0, 0.5) != 5 || zutolmar_pwm_set(&handle, 13, 0.5) != 5 ||
                !b->writes().empty())
                return 3;
            return 0;
        },
        ecu_system());
    ASSERT_EQ(out.reason, BoardStop::Exit) << out.error;
    EXPECT_EQ(out.status, 0);
}

TEST(ZutolmarEngine, GettersReadTheNewestCompleteSet) {
    auto out = sertest::run(
        [](bsim::hil::HilProfile& p) {
            EcuBoard* b = set_up(p);
            TolmarUnit& u = b->unit(1);
            // The buffer of the write counter's parity, acknowledged once.
            b->set_dpm(1, 0x1018, 5);
            // Count 5 is odd, so the second buffer at 0x1028 holds the newest set. The first at
            // 0x1020 gets a different value, which makes a wrong choice visible. Reading must
            // raise the acknowledge word from 4 to 5.
            b->set_dpm(1, 0x1019, 4);
            b->set_dpm(1, 0x1020, 1);
            b->set_dpm(1, 0x1028, 2);
            std::uint16_t s0 = 0, s1 = 0, s2 = 0;
            zutolmar_crank_cam_status_get(&handle, &s0, &s1, &s2);
            if (s0 != 2 || b->dpm(1, 0x1019) != 5)
                return 2;
            // The unit's sets while it runs.
            handle.ADCInitFlag = 1;
            // The parity check above comes before the start, while the words set by hand aren't
            // overwritten by sets that the running unit produces.
            zutolmar_start(&handle);
            for (int round = 0; round < 20; ++round) {
                // The condition is never true, so this is simply a pause that gives the unit time
                // to produce new sets.
                sertest::wait_for([] { return false; }, 0.003);
                double sel = 0, angle = 0, w4 = 0, adc[8] = {}, extra = 0, t1 = 0, t2 = 0;
                std::uint16_t w1 = 0, w5 = 0, w6 = 0;
                zutolmar_engine_parameter_get(&handle, &sel, &w1, &angle, &w4, &w5, &w6, 3);
                // The unit builds its values from the set number g, and w1 = 8g + 1 gives g back.
                // For g = 121, w1 is 969, the selected word 971 and the angle (7260 % 7200) / 10 =
                // 6°. Comparing g with the unit's own count shows that the set is the newest, not
                // merely a consistent one. The later checks of the round reuse g, so they also
                // need all blocks to be from the same set.
                std::uint32_t g = (w1 - 1u) / 8u;
                if (w1 % 8 != 1 || sel != w1 + 2 || w4 != (w1 + 3) / 10.0 || w5 != w1 + 4 ||
                    w6 != w1 + 5 || g != u.produced || angle != (60u * g % 7200u) / 10u)
                    return 3;
                zutolmar_adc_get(&handle, adc, &extra);
                for (int i = 0; i < 8; ++i) {
                    // The cast repeats the wrap of the unit's 16-bit words: from g = 4096 on, 16 *
                    // g no longer fits and starts again at 0.
                    if (adc[i] != std::uint16_t(16u * g + i) / 1000.0)
                        return 4;
                }
                if (extra != std::uint16_t(16u * g + 8) / 1000.0)
                    return 5;
                zutolmar_crank_cam_status_get(&handle, &s0, &s1, &s2);
                if (s0 != g || s1 != g + 1 || s2 != g + 2)
                    return 6;
                for (std::uint16_t m = 1; m <= 3; ++m) {
                    zutolmar_inj_temperature_get(&handle, m, &t1, &t2);
                    // The unit gives temperatures in tenths of a kelvin: 2931 is 293.1 K, or about
                    // 19.95 °C. The comparison is exact, so both sides must do the same
                    // floating-point steps, the division first and then the subtraction.
                    if (t1 != (2931 + g % 100) / 10.0 - 273.15 ||
                        t2 != (2931 + g % 100 + m) / 10.0 - 273.15)
                        return 7;
                }
                std::uint32_t status = 0;
                zutolmar_inj_status_get(&handle, &status);
                if (status != g % 256)
                    return 8;
                // Fresh data must leave both counters at 0. They are what ends the program in the
                // limit test below.
                if (handle.EngParGetNoDataCnt != 0 || handle.ADCGetNoDataCnt != 0)
                    return 9;
            }
            // Out-of-range selections touch nothing and give nothing.
            double sel = 1, angle, w4, t1 = 1, t2 = 1;
            std::uint16_t w1, w5, w6;
            // Selection 7 gives 0.0, and sel started at 1 so that the change shows. The no-data
            // count was 0 at the end of the last round and must be 1 after this call.
            zutolmar_engine_parameter_get(&handle, &sel, &w1, &angle, &w4, &w5, &w6, 7);
            if (sel != 0.0 || handle.EngParGetNoDataCnt != 1)
                return 10;
            b->clear_writes();
            // Modules 0 and 4 lie just outside 1 to 3. Here, unlike with the selection above, the
            // output must keep its starting value of 1.
            if (zutolmar_inj_temperature_get(&handle, 0, &t1, &t2) != 5 ||
                zutolmar_inj_temperature_get(&handle, 4, &t1, &t2) != 5 || !b->writes().empty() ||
                t1 != 1)
                return 11;
            return 0;
        },
        ecu_system());
    ASSERT_EQ(out.reason, BoardStop::Exit) << out.error;
    EXPECT_EQ(out.status, 0);
}

TEST(ZutolmarEngine, LagAndNoDataLimitsStopTheUnitBeforeTheEnd) {
    struct Case {
        TolmarBlock held;
        std::function<void()> call;
        // The getters count from the first call, so they end on call 50 and call 100. The setters
        // end two calls later than the number in their message, 100 + 2 = 102 and 20 + 2 = 22,
        // because the first two unread sets don't count as a lag.
        std::uint32_t calls; // the call that ends the program
        const char* message;
    } cases[] = {
        {TolmarBlock::Adc,
         [] {
             double v[8], e;
             zutolmar_adc_get(&handle, v, &e);
         },
         50, "5/683 ZUTOLMAR: TOLMAR has not send new ADC values for 50 requests."},
        {TolmarBlock::Engine,
         [] {
             double a, b, c;
             std::uint16_t x, y, z;
             zutolmar_engine_parameter_get(&handle, &a, &x, &b, &c, &y, &z, 0);
         },
         100, "5/684 ZUTOLMAR: TOLMAR has not send new engine parameter for 100 requests."},
        {TolmarBlock::Inj,
         [] {
             zutolmar_inj_ign_pp_type pp{};
             pp.PulseNumber = 1;
             pp.Angle[0] = 10;
             pp.Duration[0] = 0.001;
             zutolmar_inj_set(&handle, 4, &pp);
         },
         102, "5/685 ZUTOLMAR: TOLMAR has not read injection parameter for 100 times."},
        {TolmarBlock::Pwm, [] { zutolmar_pwm_set(&handle, 12, 0.25); }, 22,
         "5/686 ZUTOLMAR: TOLMAR has not read PWM duty cycle parameter for 20 times."},
    };
    for (const Case& c : cases) {
        std::string record = temp_record();
        auto out = sertest::run(
            [&](bsim::hil::HilProfile& p) {
                EcuBoard* b = set_up(p);
                // The hold is in place before the start, so the counts of missing data or unread
                // sets begin with the first call.
                b->unit_hold(1, c.held, true);
                handle.ADCInitFlag = 1;
                zutolmar_start(&handle);
                zutolmar_realtime_mode_enable(&handle);
                // Injection and PWM are switched on, like the real-time mode, so that the stop
                // sequence has something to turn off. Without this the record could not show their
                // return to 0.
                zutolmar_inj_enable(&handle);
                zutolmar_pwm_enable(&handle);
                // The bound lies far above the highest expected call. If the limit never strikes,
                // the body returns 0 and the status check fails, so the loop can't hang.
                for (std::uint32_t n = 1; n < 1000; ++n) {
                    // Written before the call, because the call that reaches the limit doesn't
                    // come back. The word then holds the number of that last call.
                    bsim::hw_write32(kOut, n);
                    c.call();
                    bsim::poll();
                }
                return 0;
            },
            ecu_system(record));
        ASSERT_EQ(out.reason, BoardStop::Exit) << out.error;
        EXPECT_EQ(out.status, 1) << c.message;
        EXPECT_TRUE(sertest::has_message(out, c.message)) << c.message;
        EXPECT_EQ(out.word(kOut), c.calls) << c.message;
        std::vector<std::string> lines = read_lines(record);
        // The record must show injection and PWM off first, then real-time mode, then the stop
        // command, and the host keyword withdrawn at the very end. On a failure the whole record
        // is printed, since in_order tells only that something is missing or misplaced.
        EXPECT_TRUE(in_order(lines, {"ch1 command 0x100", "ch1 realtime 1", "ch1 injenable 1",
                                     "ch1 pwmenable 1", "ch1 injenable 0", "ch1 pwmenable 0",
                                     "ch1 realtime 0", "ch1 command 0x110", "ch1 consumed",
                                     "ch1 host keyword withdrawn"}))
            << c.message << "\n"
            << ::testing::PrintToString(lines);
    }
}

TEST(ZutolmarEngine, StopEndsWhenTheUnitLagsOnTheEnableWords) {
    // The block is the address of the write count for the enable word in question, and it also
    // decides which of the two blocks the unit stops reading.
    struct Case {
        std::uint32_t block;
        const char* message;
    } cases[] = {
        {0x1398, "5/617 ZUTOLMAR zutolmar_stop: unable to disable TOLMAR injection module."},
        {0x1410, "5/616 ZUTOLMAR zutolmar_stop: unable to disable TOLMAR PWM generation."},
    };
    for (const Case& c : cases) {
        expect_end(
            [&](EcuBoard* b) {
                handle.ADCInitFlag = 1;
                zutolmar_start(&handle);
                // Both outputs are enabled while the unit still reads, so both flags are set and
                // zutolmar_stop really has to disable them.
                zutolmar_inj_enable(&handle);
                zutolmar_pwm_enable(&handle);
                b->unit_hold(1, c.block == 0x1398 ? TolmarBlock::InjEnable : TolmarBlock::PwmEnable,
                             true);
                // One enable has been written so far, so a write count of 40 leaves far more than
                // the two unread sets that are tolerated. The hold comes first, or the unit could
                // catch up before the stop. A refused disable must end the program here and not be
                // passed over.
                b->set_dpm(1, c.block, 40);
                zutolmar_stop(&handle);
            },
            c.message);
    }
}
