// The host-visible memory image of a board (the processor board, type 10, the
// prototyping unit, type 9, or the controller board, type 8) as a host reads it
// through the board-access library: configuration section, message buffer,
// version table, command and acknowledge queues and the global memory in use,
// every word converted to host order. Two images of the same program run on
// two processors are compared word by word; any difference names its board
// address and the nearest symbol of the program's map.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace ppcimage {

struct ImageRegion {
    std::string name;
    std::uint32_t addr = 0;
    std::vector<std::uint32_t> words;
};

struct WordDifference {
    std::string region;
    std::uint32_t addr = 0;
    std::uint32_t first = 0;
    std::uint32_t second = 0;
};

// Reads `count` words at a board address in host order; false with a message.
using WordReader = bool (*)(void* context, std::uint32_t addr, std::uint32_t count,
                            std::uint32_t* out, std::string* error);

// The regions of the image, found through the configuration section of the
// board that `read` reaches (its layout chosen by the board type code). The
// queue and global-memory regions are left out when the section does not
// point to them.
bool read_image(WordReader read, void* context, std::vector<ImageRegion>* image,
                std::string* error);
// The same for a board of the given type (10 processor board, 9 prototyping
// unit, 8 controller board); an unknown type is an error.
bool read_image(WordReader read, void* context, std::uint32_t board_type,
                std::vector<ImageRegion>* image, std::string* error);

// Reads the same regions (names and addresses) from another board.
bool read_same_regions(WordReader read, void* context, const std::vector<ImageRegion>& layout,
                       std::vector<ImageRegion>* image, std::string* error);

// Word-by-word differences; regions missing on one side count as a difference
// of their first word.
std::vector<WordDifference> compare_images(const std::vector<ImageRegion>& first,
                                           const std::vector<ImageRegion>& second);

// Symbols of a map file as the board directory keeps it ("%08x %c %s" lines).
using SymbolMap = std::map<std::uint32_t, std::string>;
bool read_map_file(const std::string& path, SymbolMap* symbols, std::string* error);

// "region 0x27FF0454 (__cfg_msg_offs+0): 0x00000010 vs 0x10000000".
std::string describe(const WordDifference& d, const SymbolMap& symbols);

} // namespace ppcimage
