// libFuzzer target: any bytes as a board folder's description file, read as
// the board-access library reads the board directory (read_board).
#include "BoardDirectory.h"
#include "korvant_fuzz.h"

#include <filesystem>

namespace {

std::string Folder() {
    static const std::string folder = [] {
        std::string path =
            korvant::fuzz::ScratchFolder() + "/korvant_fuzz_board_" + std::to_string(::getpid());
        std::filesystem::create_directories(path);
        return path;
    }();
    return folder;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string folder = Folder();
    std::FILE* f = std::fopen((folder + "/description").c_str(), "wb");
    if (!f)
        std::abort();
    if (size)
        std::fwrite(data, 1, size, f);
    std::fclose(f);
    std::string error;
    const auto board = korvant::boards::read_board(folder, error);
    if (!board && error.rfind(folder + "/description", 0) != 0)
        __builtin_trap();
    if (board && (board->name.empty() || board->name.size() > 11))
        __builtin_trap();
    return 0;
}
