/*
 * Turns the text of an ECU script into a list of events ordered by time, and translates exchange
 * block names to and from their enum values. The parser cuts the text at semicolons and checks
 * each item by itself: time, channel and action first, then a block name for hold and release,
 * then the numbers. The first bad item ends the parse with a message quoting it, and events read
 * before it stay in the output, unsorted.
 */
#include "ecuscript.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>

namespace bsim::ecu {

namespace {
// Indexed by the value of TolmarBlock, so the order here must follow the enumerators.
constexpr const char* kBlockNames[] = {"engine", "crankcam", "injtemp",   "injstatus", "pwmstatus",
                                       "adc",    "inj",      "injenable", "pwm",       "pwmenable"};

} // namespace

// The value must be below Count, which has no entry in the table.
const char* tolmar_block_name(TolmarBlock b) {
    return kBlockNames[static_cast<int>(b)];
}

// On an unknown name *out keeps its old value.
bool tolmar_block_from_name(const std::string& name, TolmarBlock* out) {
    for (int i = 0; i < static_cast<int>(TolmarBlock::Count); ++i) {
        if (name == kBlockNames[i]) {
            *out = static_cast<TolmarBlock>(i);
            return true;
        }
    }
    return false;
}

bool parse_ecu_script(const std::string& text, std::vector<EcuEvent>* out, std::string* error) {
    std::stringstream all(text);
    std::string item;
    while (std::getline(all, item, ';')) {
        std::stringstream in(item);
        EcuEvent e;
        std::string args;
        // An item of only spaces and tabs is skipped, so a trailing semicolon does no harm.
        if (!(in >> e.at >> e.channel >> e.action)) {
            if (item.find_first_not_of(" \t") == std::string::npos)
                continue;
            *error = "ECU event '" + item + "': expected TIME CHANNEL ACTION";
            return false;
        }
        if (e.at < 0 || (e.channel != 1 && e.channel != 2)) {
            *error = "ECU event '" + item + "': a time of 0 or more and channel 1 or 2";
            return false;
        }
        std::string word;
        if (e.action == "hold" || e.action == "release") {
            TolmarBlock b;
            if (!(in >> e.block) || !tolmar_block_from_name(e.block, &b)) {
                *error = "ECU event '" + item +
                         "': hold and release name a block (engine, "
                         "crankcam, injtemp, injstatus, pwmstatus, adc, inj, injenable, pwm, "
                         "pwmenable)";
                return false;
            }
        }
        // Spaces and commas both separate numbers: "1,2 3" gives three arguments.
        while (in >> word) {
            std::stringstream parts(word);
            std::string n;
            while (std::getline(parts, n, ',')) {
                char* end = nullptr;
                // Base 0 takes 0x as hex and a leading 0 as octal, so 010 reads as 8.
                unsigned long v = std::strtoul(n.c_str(), &end, 0);
                if (n.empty() || *end != '\0' || v > 0xFFFF) {
                    *error = "ECU event '" + item + "': " + n + " is no 16-bit number";
                    return false;
                }
                e.args.push_back(static_cast<std::uint32_t>(v));
            }
        }
        static const struct {
            const char* name;
            std::size_t min_args;
        } kActions[] = {{"alive", 0},      {"dead", 0},    {"version", 2}, {"subint", 1},
                        {"disconnect", 0}, {"connect", 0}, {"on", 0},      {"zeros", 0},
                        {"silent", 0},     {"equip", 5},   {"expect", 1},  {"error", 1},
                        {"hold", 0},       {"release", 0}};
        bool known = false;
        // The count is a minimum: equip with four numbers is refused, with six it passes.
        for (const auto& a : kActions)
            known = known || (e.action == a.name && e.args.size() >= a.min_args);
        if (!known) {
            *error = "ECU event '" + item + "': unknown action or missing numbers";
            return false;
        }
        out->push_back(e);
    }
    // Stable, so events with equal times run in the order they were written.
    std::stable_sort(out->begin(), out->end(),
                     [](const EcuEvent& a, const EcuEvent& b) { return a.at < b.at; });
    return true;
}

} // namespace bsim::ecu
