// libFuzzer target: any bytes as a slave firmware block, walked, listed and
// mapped onto both flash layouts.
#include <cstddef>
#include <cstdint>

#include "slvfw_block.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::span<const std::uint8_t> block(data, size);
    std::vector<slvfw::SectionRef> sections;
    std::string error;
    volatile std::uint32_t sum = 0;
    if (slvfw::walk_block(block, "input", sections, error))
        for (const slvfw::SectionRef& s : sections)
            for (std::uint32_t i = 0; i < s.size && i < 4096; ++i)
                sum = sum + data[4 + s.offset + i];
    std::vector<std::uint8_t> flash;
    slvfw::flash_image(block, "input", slvfw::Layout::vexa, 0, 0, 0, flash, error);
    slvfw::flash_image(block, "input", slvfw::Layout::linear, 0, 0x1000, 0xFF, flash, error);
    return 0;
}
