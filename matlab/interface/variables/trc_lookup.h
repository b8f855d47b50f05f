// Finding variables in a parsed TRC tree: by path name (trc_lookup), by
// pattern over every variable path (searchtrc's walk), and by the block path
// of a model diagram (blockpath_resolve).
#pragma once

#include "trc/trc_tree.h"
#include "variables/pattern.h"

#include <cstdint>
#include <string>
#include <vector>

// What a successful look-up gives.
struct TrcFound {
    std::string symbol;       // map symbol behind the variable
    std::int32_t type = -1;   // data-type code
    std::uint32_t offset = 0; // element index
    std::uint32_t length = 1; // elements
    int alignment = -1;       // 0 row-wise, 1 column-wise, -1 none
};

// -1 when found; 10 for a malformed kind form; 126 when not found, with
// error_name set to the name the message shows.
int trc_lookup(const char* name, const TrcGroupNode* tree, TrcFound& found,
               std::string& error_name);

// Every variable path of the tree, depth first, that the pattern finds.
void trc_walk_search(const TrcGroupNode* tree, const NamePattern& pattern,
                     std::vector<std::string>& paths);

// The block path of a model diagram made a search pattern.
class BlockPathConverter {
public:
    virtual ~BlockPathConverter() = default;
    // The pattern, or the name unchanged with is_block_path cleared.
    std::string Convert(const std::string& name, int& index, bool& is_block_path) const;
    bool ToPattern(const std::string& path, std::string& pattern, int& index) const;
    static std::string StripIndex(const std::string& text, int& index);
    static std::string BlankPattern(const std::string& text);
};

// -1 on success (found filled in), else 126 with error_name set.
int blockpath_resolve(const std::string& name, const TrcGroupNode* tree,
                      const TrcServiceList* services, TrcFound& found, std::string& error_name);
