// The script of a simulated ECU interface board's ECU side (--ecu-script):
// "TIME CH ACTION [ARGS]; ..." read into events, and the names of the
// protocol unit's exchange blocks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bsim::ecu {

// A scripted ECU side: `at` seconds after the master has started the alive
// handshake on channel c (its still-alive flag reads 1) the action runs: "alive" (heartbeat every
// 10 ms and the still-alive flag on), "dead" (both off), "version V F", "subint N[,N...]",
// "disconnect", "connect".
// The protocol unit's actions count from the board's start instead: "on" (shows its keyword),
// "zeros" (answers the host keyword with zeros once), "silent" (never answers), "equip R14 R17
// R20 R23 R26" (equipment words of its version record), "expect CMD W[,W...]" (the parameter
// block command CMD must carry), "error CODE" (its error word), "hold BLOCK" and "release BLOCK"
// (stop and resume producing or consuming a block: engine, crankcam, injtemp, injstatus,
// pwmstatus, adc, inj, injenable, pwm, pwmenable).
struct EcuEvent {
    double at = 0;
    int channel = 1;
    std::string action;
    std::vector<std::uint32_t> args;
    std::string block; // hold, release
};
// Parses "TIME CH ACTION [ARGS]; ..." (numbers decimal or 0x hex); false
// with a message naming the event.
bool parse_ecu_script(const std::string& text, std::vector<EcuEvent>* out, std::string* error);

// Exchange blocks of the unit, by name in scripts: the first six it
// produces, the other four it consumes.
enum class TolmarBlock {
    Engine,
    CrankCam,
    InjTemp,
    InjStatus,
    PwmStatus,
    Adc,
    Inj,
    InjEnable,
    Pwm,
    PwmEnable,
    Count
};
bool tolmar_block_from_name(const std::string& name, TolmarBlock* out);
const char* tolmar_block_name(TolmarBlock b);

} // namespace bsim::ecu
