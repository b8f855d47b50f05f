// Topology files of multiprocessor networks of simulated processor boards.
//
//   # comment
//   board NAME SERIAL PROGRAM KIND PRESENT
//   cable A:L-B:M
//
// One `board` line per processor, in processor order (the first is
// processor 0): its board name, serial number, board program, kind (member,
// optional or required) and whether it is present (yes/no, 1/0). A `cable`
// line joins link L of processor A with link M of processor B (processor
// numbers, links 0 to 3). `cable A:L-B:M wired C:N-D:O` declares the cable
// as A:L-B:M to the programs but plugs it in at C:N and D:O (a crossed
// cable). At most 32 processors; a link carries one cable.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace boardnetwork {

struct Board {
    std::string name;
    std::uint32_t serial = 0;
    std::string program;
    std::uint32_t kind = 0; // 0 member, 1 optional, 2 required
    bool present = true;
};

struct Cable {
    std::uint32_t a = 0, link_a = 0, b = 0, link_b = 0;
    // Where it is plugged in (the declared ends unless wired otherwise).
    std::uint32_t wa = 0, wlink_a = 0, wb = 0, wlink_b = 0;
};

struct Network {
    std::vector<Board> boards;
    std::vector<Cable> cables;
};

inline constexpr std::uint32_t kMaxProcessors = 32;

// Reads a topology text; false with "where: what" in error (where is the
// file name and line).
bool parse_network(const std::string& text, const std::string& where, Network* out,
                   std::string* error);
bool read_network(const std::string& path, Network* out, std::string* error);

// The processors' link targets as the multiprocessing set-up takes them:
// 4 (cpu, link) pairs per processor, (-1, -1) where no cable is.
std::vector<std::int32_t> topology_words(const Network& net);

// Name of a cable's file in the board directory's cable folder.
std::string cable_file_name(const Network& net, const Cable& c);

} // namespace boardnetwork
