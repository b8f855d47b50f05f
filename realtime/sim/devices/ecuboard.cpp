#include "ecuboard.h"

#include "zutolmar_keywords.h"

#include <memory>

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "boardstop.h"
#include "cpu.h"

namespace bsim::ecu {

bool parse_ecu_script(const std::string& text, std::vector<EcuEvent>* out, std::string* error) {
    std::stringstream all(text);
    std::string item;
    while (std::getline(all, item, ';')) {
        std::stringstream in(item);
        EcuEvent e;
        std::string args;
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
        while (in >> word) {
            std::stringstream parts(word);
            std::string n;
            while (std::getline(parts, n, ',')) {
                char* end = nullptr;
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
        } kActions[] = {{"alive", 0},  {"dead", 0},       {"version", 2},
                        {"subint", 1}, {"disconnect", 0}, {"connect", 0}};
        bool known = false;
        for (const auto& a : kActions)
            known = known || (e.action == a.name && e.args.size() >= a.min_args);
        if (!known) {
            *error = "ECU event '" + item + "': unknown action or missing numbers";
            return false;
        }
        out->push_back(e);
    }
    std::stable_sort(out->begin(), out->end(),
                     [](const EcuEvent& a, const EcuEvent& b) { return a.at < b.at; });
    return true;
}

void EcuBoard::advance(std::uint64_t bus_cycles) {
    now_ = bus_cycles;
    double t = double(bus_cycles) / bus_clock_hz();
    // The ECU side starts its script once the master has started the alive
    // handshake on the channel (its still-alive flag): what it raised before
    // the master's receiver existed would be lost.
    for (int c = 1; c <= 2; ++c) {
        if (start_[c - 1] < 0 && dpm(c, s_.block_word + 5) == 1)
            start_[c - 1] = t;
    }
    for (std::size_t i = 0; i < s_.script.size(); ++i) {
        const EcuEvent& e = s_.script[i];
        int c = e.channel;
        if (done_[i] || start_[c - 1] < 0 || t - start_[c - 1] < e.at)
            continue;
        done_[i] = true;
        if (e.action == "alive") {
            beating_[c - 1] = true;
            set_still_alive(c, true);
        } else if (e.action == "dead") {
            beating_[c - 1] = false;
            set_still_alive(c, false);
        } else if (e.action == "version") {
            set_version(c, static_cast<std::uint16_t>(e.args[0]),
                        static_cast<std::uint16_t>(e.args[1]));
        } else if (e.action == "subint") {
            for (std::uint32_t n : e.args)
                raise_subint(c, n);
        } else {
            set_connected(c, e.action == "connect");
        }
    }
    for (int c = 1; c <= 2; ++c) {
        if (beating_[c - 1] && now_ >= next_beat_[c - 1]) {
            beat(c);
            next_beat_[c - 1] = now_ + bus_clock_hz() / 100;
        }
    }
}

EcuBoard::EcuBoard(EcuBoardSettings s)
    : s_(s), base_(kelb::window_base(s.slot)), dpm_(2 * kChannelWords, 0),
      done_(s_.script.size(), false) {}

std::uint16_t EcuBoard::dpm(int c, std::uint32_t w) const {
    return dpm_[static_cast<std::size_t>(c - 1) * kChannelWords + (w & 0x3FFF)];
}

void EcuBoard::set_dpm(int c, std::uint32_t w, std::uint16_t v) {
    dpm_[static_cast<std::size_t>(c - 1) * kChannelWords + (w & 0x3FFF)] = v;
}

std::uint32_t EcuBoard::status(int c) const {
    std::uint32_t v = fifo_[c - 1];
    if (!connected_[c - 1])
        v |= 0x2;
    if (now_ < busy_until_[c - 1])
        v |= 0x8;
    return v;
}

std::uint32_t EcuBoard::read(std::uint32_t addr, int size) {
    if (size != 4)
        board_fault("%d-byte read of ECU board location 0x%08X (32-bit only)", size, addr);
    std::uint32_t word = (addr - base_) / 4;
    if (word >= 2 * kChannelWords)
        return 0;
    int c = word < kChannelWords ? 1 : 2;
    std::uint32_t w = word & 0x3FFF;
    if (w == 0x3FFF)
        return status(c);
    return dpm(c, w);
}

void EcuBoard::write(std::uint32_t addr, std::uint32_t value, int size) {
    if (size != 4)
        board_fault("%d-byte write of ECU board location 0x%08X (32-bit only)", size, addr);
    std::uint32_t word = (addr - base_) / 4;
    if (word >= 2 * kChannelWords)
        return;
    int c = word < kChannelWords ? 1 : 2;
    std::uint32_t w = word & 0x3FFF;
    writes_.emplace_back(word, value);
    if (now_ < busy_until_[c - 1])
        ++writes_while_busy_; // a collision the busy bit was there to prevent
    if (busy_cycles_ != 0)
        busy_until_[c - 1] = now_ + busy_cycles_;
    if (w == 0x3FFF)
        return; // the status word is the board's
    set_dpm(c, w, static_cast<std::uint16_t>(value));
    unit_written(c, w, static_cast<std::uint16_t>(value));
    if (w == 0x3FFE) {
        ++eoi_[c - 1];
        update_input(c, true);
        return;
    }
    std::uint32_t first = s_.block_word + 30;
    if (w >= first && w < first + s_.nr_sint) {
        master_writes_[c - 1].emplace_back(w - first, static_cast<std::uint16_t>(value));
        update_input(c, false);
    }
}

void EcuBoard::unit_on(int c) {
    TolmarUnit& u = unit_[c - 1];
    u.on = true;
    for (std::uint32_t i = 0; i < 8; ++i)
        set_dpm(c, i, ZUTOLMAR_ECU_KEYWORD[i]);
}

void EcuBoard::unit_written(int c, std::uint32_t w, std::uint16_t v) {
    TolmarUnit& u = unit_[c - 1];
    if (!u.on)
        return;
    if (w == 0x17 && !u.accepted) {
        // The host cleared its keyword after the zeros: the unit offers its own again.
        if (v == 0) {
            if (dpm(c, 0) == 0)
                unit_on(c);
            return;
        }
        for (std::uint32_t i = 0; i < 8; ++i) {
            if (dpm(c, 0x10 + i) != ZUTOLMAR_HOST_KEYWORD[i])
                return;
        }
        if (u.answer == TolmarUnit::Answer::Silent)
            return;
        bool zeros = u.answer == TolmarUnit::Answer::ZerosOnce && !u.zeros_given;
        for (std::uint32_t i = 0; i < 8; ++i)
            set_dpm(c, i, zeros ? 0 : 1);
        u.zeros_given = u.zeros_given || zeros;
        u.accepted = !zeros;
        return;
    }
    if (w == 0x28 && v != 0) {
        u.commands.push_back(v);
        if (v == 0x10 && dpm(c, 0x80) == 100) {
            for (std::uint32_t i = 0; i < 29; ++i)
                set_dpm(c, 0x81 + i, u.version[i]);
        }
        if (u.ack != TolmarUnit::Ack::Never)
            set_dpm(c, 0x29, v);
        return;
    }
    if (w == 0x28 && v == 0 && u.ack == TolmarUnit::Ack::Always)
        set_dpm(c, 0x29, 0);
}

// Input c - 1 is active while a sub-interrupt word of the channel reads 7;
// after an end of interrupt a request still there comes as a new edge.
void EcuBoard::update_input(int c, bool pulse) {
    bool requested = false;
    for (std::uint32_t n = 0; n < s_.nr_sint; ++n)
        requested = requested || dpm(c, s_.block_word + 30 + n) == 7;
    if (pulse)
        icu().set_input(c - 1, false);
    icu().set_input(c - 1, requested);
    kelb::icu_changed();
}

void EcuBoard::set_connected(int c, bool connected) {
    connected_[c - 1] = connected;
}

void EcuBoard::beat(int c) {
    set_dpm(c, s_.block_word + 4, static_cast<std::uint16_t>(dpm(c, s_.block_word + 4) + 2));
}

void EcuBoard::set_still_alive(int c, bool alive) {
    set_dpm(c, s_.block_word + 6, alive ? 1 : 0);
}

void EcuBoard::set_version(int c, std::uint16_t version, std::uint16_t flags) {
    set_dpm(c, s_.block_word + 0, version & 0xFF);
    set_dpm(c, s_.block_word + 1, version >> 8);
    set_dpm(c, s_.block_word + 2, flags);
}

void EcuBoard::raise_subint(int c, std::uint32_t n) {
    if (n >= s_.nr_sint)
        return;
    set_dpm(c, s_.block_word + 30 + n, 7);
    update_input(c, false);
}

EcuBoard* attach_ecu_board(const EcuBoardSettings& s) {
    auto dev = std::make_unique<EcuBoard>(s);
    EcuBoard* b = dev.get();
    attach_device(kelb::window_base(s.slot), kelb::kWindowSize, std::move(dev));
    kelb::peripheral_bus().plug(s.slot, b);
    return b;
}

} // namespace bsim::ecu
