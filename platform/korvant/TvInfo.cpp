#include "TvInfo.h"

#include <cstdlib>
#include <string>

extern "C" const char* GetWorkingBoardName() {
    static std::string name;
    const char* env = std::getenv("KORVANT_WORKING_BOARD");
    name = env ? env : "";
    // Board names hold at most 11 characters; a longer setting cannot name a board.
    if (name.size() > 11)
        name.clear();
    return name.c_str();
}
