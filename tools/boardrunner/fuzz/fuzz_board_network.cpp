// libFuzzer target: any bytes as the topology file of a board network, read
// as the runner and the multiprocessor test program read one; what is
// accepted must name only its own boards and free links.
#include <cstdint>
#include <string>

#include "boardnetwork.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    boardnetwork::Network net;
    std::string error;
    if (!boardnetwork::parse_network(text, "fuzz.top", &net, &error)) {
        if (error.empty())
            __builtin_trap();
        return 0;
    }
    if (net.boards.empty() || net.boards.size() > boardnetwork::kMaxProcessors)
        __builtin_trap();
    std::vector<std::int32_t> words = boardnetwork::topology_words(net);
    if (words.size() != net.boards.size() * 8)
        __builtin_trap();
    for (const auto& c : net.cables) {
        if (c.a >= net.boards.size() || c.b >= net.boards.size() || c.wa >= net.boards.size() ||
            c.wb >= net.boards.size() || c.link_a > 3 || c.link_b > 3)
            __builtin_trap();
        (void)boardnetwork::cable_file_name(net, c);
    }
    return 0;
}
