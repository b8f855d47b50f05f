/*
 * Turns a topology text into a checked Network, and derives from it the topology table and the
 * cable file names. Boards are numbered from 0 in the order of their lines, and cables refer to
 * them by that number. Each cable holds two pairs of ends: the stated pair feeds topology_words,
 * the wired pair feeds cable_file_name. Syntax is checked line by line, references between lines
 * once all are read. The two deriving functions index without checks, so they need a Network that
 * passed parse_network.
 */
#include "boardnetwork.h"

#include <fstream>
#include <sstream>

namespace boardnetwork {

namespace {

bool parse_u32(const std::string& t, std::uint32_t* out) {
    // Ten digits are enough for any 32-bit value and cannot overflow the 64-bit sum. 4294967296
    // passes this test and is refused by the range check after the loop.
    if (t.empty() || t.size() > 10)
        return false;
    std::uint64_t v = 0;
    for (char ch : t) {
        if (ch < '0' || ch > '9')
            return false;
        v = v * 10 + static_cast<std::uint64_t>(ch - '0');
    }
    if (v > 0xFFFFFFFFull)
        return false;
    *out = static_cast<std::uint32_t>(v);
    return true;
}

// Reads CPU:LINK, such as "2:3". A second colon fails, because it lands in the link part, where
// only digits pass. *cpu may already be written when the result is false.
bool parse_end(const std::string& t, std::uint32_t* cpu, std::uint32_t* link) {
    std::size_t colon = t.find(':');
    return colon != std::string::npos && parse_u32(t.substr(0, colon), cpu) &&
           parse_u32(t.substr(colon + 1), link) && *link <= 3;
}

} // namespace

bool parse_network(const std::string& text, const std::string& where, Network* out,
                   std::string* error) {
    Network net;
    std::istringstream in(text);
    std::string line;
    int number = 0;
    // Captures number by reference, so the message carries the line being parsed at the time of
    // the call.
    auto fail = [&](const std::string& what) {
        *error = where + ":" + std::to_string(number) + ": " + what;
        return false;
    };
    while (std::getline(in, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // A '#' starts a comment anywhere in a line, even inside a word.
        std::size_t hash = line.find('#');
        if (hash != std::string::npos)
            line.erase(hash);
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string s; words >> s;)
            w.push_back(s);
        if (w.empty())
            continue;
        if (w[0] == "board") {
            if (w.size() != 6)
                return fail("expected: board NAME SERIAL PROGRAM KIND PRESENT");
            Board b;
            b.name = w[1];
            // The name becomes part of cable file names, so separators such as '/' are kept out,
            // and the ban on a leading '.' also excludes "." and "..".
            for (char ch : b.name) {
                bool ok = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') ||
                          (ch >= '0' && ch <= '9') || ch == '_' || ch == '-' || ch == '.';
                if (!ok || b.name[0] == '.')
                    return fail("board name " + b.name +
                                ": letters, digits, '_', '-' and '.', not starting with '.'");
            }
            for (const Board& other : net.boards) {
                if (other.name == b.name)
                    return fail("board " + b.name + " named twice");
            }
            if (!parse_u32(w[2], &b.serial))
                return fail("serial " + w[2] + ": not an unsigned 32-bit number");
            b.program = w[3];
            if (b.program.empty() || b.program.find('/') != std::string::npos)
                return fail("program " + b.program + ": a program name, not a path");
            if (w[4] == "member" || w[4] == "0")
                b.kind = 0;
            else if (w[4] == "optional" || w[4] == "1")
                b.kind = 1;
            else if (w[4] == "required" || w[4] == "2")
                b.kind = 2;
            else
                return fail("kind " + w[4] + ": member, optional or required");
            if (w[5] == "yes" || w[5] == "1")
                b.present = true;
            else if (w[5] == "no" || w[5] == "0")
                b.present = false;
            else
                return fail("present " + w[5] + ": yes or no");
            // Keeps processor numbers below kMaxProcessors, the first dimension of the used table
            // below.
            if (net.boards.size() >= kMaxProcessors)
                return fail("more than 32 processors");
            net.boards.push_back(b);
            continue;
        }
        if (w[0] == "cable") {
            // Splits "0:1-2:3" at the dash into processor 0 link 1 and processor 2 link 3.
            auto ends = [&](const std::string& t, std::uint32_t* a, std::uint32_t* la,
                            std::uint32_t* b, std::uint32_t* lb) {
                std::size_t dash = t.find('-');
                return dash != std::string::npos && parse_end(t.substr(0, dash), a, la) &&
                       parse_end(t.substr(dash + 1), b, lb);
            };
            Cable c;
            bool ok = (w.size() == 2 || (w.size() == 4 && w[2] == "wired")) &&
                      ends(w[1], &c.a, &c.link_a, &c.b, &c.link_b);
            // Without a wired part the cable is plugged as stated. With "0:1-1:0 wired 0:2-1:0"
            // the stated end is link 1 of processor 0, but the plugged one is link 2.
            c.wa = c.a, c.wlink_a = c.link_a, c.wb = c.b, c.wlink_b = c.link_b;
            if (ok && w.size() == 4)
                ok = ends(w[3], &c.wa, &c.wlink_a, &c.wb, &c.wlink_b);
            if (!ok)
                return fail("expected: cable A:L-B:M [wired C:N-D:O] with processor numbers and "
                            "links 0 to 3");
            net.cables.push_back(c);
            continue;
        }
        return fail("unknown line '" + w[0] + "' (board or cable)");
    }
    if (net.boards.empty()) {
        *error = where + ": no board line";
        return false;
    }
    // Cables are checked here, after the last line, so a cable line may stand before the board
    // lines it refers to.
    bool used[kMaxProcessors][4] = {};
    for (const Cable& c : net.cables) {
        std::string name = std::to_string(c.a) + ":" + std::to_string(c.link_a) + "-" +
                           std::to_string(c.b) + ":" + std::to_string(c.link_b);
        // Must come before the used lookup, which takes wa and wb as indexes.
        if (c.a >= net.boards.size() || c.b >= net.boards.size() || c.wa >= net.boards.size() ||
            c.wb >= net.boards.size()) {
            *error = where + ": cable " + name + " names a processor without a board line";
            return false;
        }
        if (c.a == c.b || c.wa == c.wb) {
            *error = where + ": cable " + name + " joins a processor with itself";
            return false;
        }
        // Occupancy follows the wired ends, since those are the links a cable is plugged into.
        if (used[c.wa][c.wlink_a] || used[c.wb][c.wlink_b]) {
            *error = where + ": cable " + name + " uses a link that already has a cable";
            return false;
        }
        used[c.wa][c.wlink_a] = used[c.wb][c.wlink_b] = true;
    }
    *out = net;
    return true;
}

bool read_network(const std::string& path, Network* out, std::string* error) {
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        *error = path + ": cannot open";
        return false;
    }
    std::ostringstream s;
    s << f.rdbuf();
    // An empty file passes this and is then refused by parse_network for having no board line.
    if (s.str().size() > 1000000) {
        *error = path + ": too large for a topology file";
        return false;
    }
    return parse_network(s.str(), path, out, error);
}

std::vector<std::int32_t> topology_words(const Network& net) {
    // Eight words per board, a partner processor and partner link for each of four links; -1 stays
    // where no cable is stated.
    std::vector<std::int32_t> t(net.boards.size() * 8, -1);
    for (const Cable& c : net.cables) {
        // Both directions are entered: cable 0:1-2:3 sets words 2 and 3 to 2 and 3, and words 22
        // and 23 to 0 and 1.
        t[c.a * 8 + c.link_a * 2] = static_cast<std::int32_t>(c.b);
        t[c.a * 8 + c.link_a * 2 + 1] = static_cast<std::int32_t>(c.link_b);
        t[c.b * 8 + c.link_b * 2] = static_cast<std::int32_t>(c.a);
        t[c.b * 8 + c.link_b * 2 + 1] = static_cast<std::int32_t>(c.link_a);
    }
    return t;
}

std::string cable_file_name(const Network& net, const Cable& c) {
    // With boards "left" and "right" wired 0:2-1:0 the result is "cable-left.2-right.0"; the wa
    // end comes first.
    return "cable-" + net.boards[c.wa].name + "." + std::to_string(c.wlink_a) + "-" +
           net.boards[c.wb].name + "." + std::to_string(c.wlink_b);
}

} // namespace boardnetwork
