/*
 * Turns the controller board's command-line options into the profile its simulated board is built
 * from. Parsing stores each option in one settings object, and the profile is made from what that
 * object then holds, so all options have to be parsed first. The programs reach the single shared
 * instance through bremic_board().
 */
#include "bremic_kind.h"

#include "bremic/bremic_boot.h"

namespace boardprogram {

namespace {
// One program runs one board: the kind keeps the settings its options chose.
class BremicBoard final : public BoardKind {
public:
    const char* default_name() const override { return "bremic0"; }
    bool option_takes_value(const std::string& opt) const override {
        return bsim::bremic::bremic_option_takes_value(opt);
    }
    // The common Options go unused, since the values land in settings_.
    int parse_option(const std::string& opt, const char* v, Options*,
                     std::string* error) const override {
        return bsim::bremic::parse_bremic_option(opt, v, &settings_, error);
    }
    std::unique_ptr<bsim::BoardProfile> make_profile(const Options&) const override {
        return std::make_unique<bsim::bremic::BremicProfile>(settings_);
    }
    const char* usage() const override {
        return "Controller board:\n"
               "  --host-ack              leaves the start's two acknowledges to a host process\n"
               "  --slave-silent dsp|mc|both  the slaves that never answer\n"
               "  --over-temperature SECONDS  the over-temperature input rises after SECONDS\n"
               "  --can-flash FILE        the CAN slave's flash kept in FILE\n"
               "  --can-erase-time SECONDS    the time of each erase stage\n"
               "  --can-partner SCRIPT    a scripted CAN node at 500 kbit/s (\"SECONDS FRAME\"\n"
               "                          lines, \"R ID#DATA\" answers a remote request)\n"
               "  --can-record FILE       what the partner receives (candump format)\n"
               "  --dac-loop DAC:ADC      a DAC output wired to an ADC input\n";
    }

private:
    // Mutable because parse_option is const in the interface yet has to write here.
    mutable bsim::bremic::BremicBootSettings settings_;
};
} // namespace

// Built on the first call and kept until the program ends, so callers may hold its address.
const BoardKind& bremic_board() {
    static const BremicBoard kind;
    return kind;
}

} // namespace boardprogram
