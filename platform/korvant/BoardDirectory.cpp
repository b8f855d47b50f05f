/*
 * Boards are described by folders under one board directory, each with a key=value text file next
 * to a memory and a control file. Reading turns such a folder into a BoardDescription, with
 * defaults for missing keys and relative paths resolved against the folder. Listing reads each
 * visible folder in sorted order and gathers errors instead of stopping. Writing creates the
 * memory and control files first and moves the description into place last, so that its presence
 * marks a complete board.
 */
#include "BoardDirectory.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace korvant::boards {

// The listed types are not a continuous range: 3 gives false, as do 0 and everything above 7.
bool is_word_addressed(unsigned type) {
    switch (type) {
    case 1:
    case 2:
    case 4:
    case 5:
    case 6:
    case 7:
        return true;
    default:
        return false;
    }
}

// KORVANT_BOARDS is the board directory itself, while XDG_DATA_HOME gets a subfolder added. An
// empty value of either counts as unset and the next choice is tried.
std::string board_directory() {
    if (const char* env = std::getenv("KORVANT_BOARDS"); env && *env)
        return env;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
        return std::string(xdg) + "/korvant/boards";
    const char* home = std::getenv("HOME");
    return std::string(home ? home : "/tmp") + "/.local/share/korvant/boards";
}

namespace {

std::string trim(const std::string& s) {
    // The carriage return is in the set so that lines ending in CR LF read the same. Text made up
    // of these characters alone gives an empty string.
    auto b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos)
        return {};
    auto e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

bool parse_number(const std::string& text, std::uint64_t limit, std::uint64_t& out) {
    if (text.empty())
        return false;
    // strtoull reports overflow through errno and does not reset it on success, so an old value
    // would refuse a good number.
    errno = 0;
    char* end = nullptr;
    // Base 0 takes the base from the prefix: "0x10" is 16, "010" is 8 and "10" is 10.
    unsigned long long v = std::strtoull(text.c_str(), &end, 0);
    // The minus sign is refused by hand because strtoull would accept it and wrap the value
    // around. Anything left after the digits fails as well, and out is not touched.
    if (errno || *end || text[0] == '-' || v > limit)
        return false;
    out = v;
    return true;
}

std::string resolve(const std::string& folder, const std::string& path) {
    // An empty path stays empty instead of becoming the folder, which lets read_board still see
    // that no application was given.
    if (path.empty() || path[0] == '/')
        return path;
    return folder + "/" + path;
}

} // namespace

std::optional<BoardDescription> read_board(const std::string& folder, std::string& error) {
    std::string path = folder + "/description";
    std::ifstream in(path);
    if (!in) {
        error = path + ": cannot open";
        return std::nullopt;
    }
    // A description is a few dozen short lines; anything much larger was not
    // written by a board runner, and is not read into memory.
    constexpr std::streamoff max_description = 1 << 20;
    // The size is taken from the position at the end of the file. The seek back to 0 below is
    // needed before the first line can be read.
    in.seekg(0, std::ios::end);
    if (in.tellg() > max_description) {
        error = path + ": larger than " + std::to_string(max_description) + " bytes";
        return std::nullopt;
    }
    in.seekg(0);
    BoardDescription d;
    d.folder = folder;
    // The folder's own name serves unless a name line replaces it.
    d.name = fs::path(folder).filename().string();
    std::string memory = "memory";
    std::string control = "control";
    std::string map;
    std::string line;
    unsigned line_no = 0;
    while (std::getline(in, line)) {
        // Blank lines and comments are counted too, so that the number in an error matches the
        // line in the file.
        ++line_no;
        line = trim(line);
        if (line.empty() || line[0] == '#')
            continue;
        // The first equals sign splits the line, so a value may contain further ones.
        auto eq = line.find('=');
        if (eq == std::string::npos) {
            error = path + ":" + std::to_string(line_no) + ": expected key=value";
            return std::nullopt;
        }
        std::string key = trim(line.substr(0, eq));
        std::string value = trim(line.substr(eq + 1));
        std::uint64_t n = 0;
        // Parses the current value into n and writes the error itself, so that a caller just
        // returns when it fails. The range check lets the casts below drop no bits.
        auto number = [&](std::uint64_t limit) {
            if (parse_number(value, limit, n))
                return true;
            error = path + ":" + std::to_string(line_no) + ": bad number for " + key + ": '" +
                    value + "'";
            return false;
        };
        if (key == "name") {
            d.name = value;
        } else if (key == "type") {
            if (!number(0xFFFF))
                return std::nullopt;
            d.type = static_cast<unsigned>(n);
        } else if (key == "serial") {
            if (!number(0xFFFFFFFF))
                return std::nullopt;
            d.serial = static_cast<std::uint32_t>(n);
        } else if (key == "memory") {
            memory = value;
        } else if (key == "control") {
            control = value;
        } else if (key == "map") {
            map = value;
        } else if (key == "pid") {
            if (!number(0x7FFFFFFF))
                return std::nullopt;
            d.runner_pid = static_cast<long>(n);
        } else if (key == "memory_base" || key == "bus_base") {
            // Both spellings set the same field, and if a file has both, the later line wins.
            // write_board uses bus_base and local_base.
            if (!number(0xFFFFFFFF))
                return std::nullopt;
            d.memory_base = static_cast<std::uint32_t>(n);
        } else if (key == "memory_alias" || key == "local_base") {
            if (!number(0xFFFFFFFF))
                return std::nullopt;
            d.memory_alias = static_cast<std::uint32_t>(n);
        } else if (key == "hostmem_base") {
            if (!number(0xFFFFFFFF))
                return std::nullopt;
            d.hostmem_base = static_cast<std::uint32_t>(n);
        } else if (key == "hostmem_size") {
            if (!number(0xFFFFFFFF))
                return std::nullopt;
            d.hostmem_size = static_cast<std::uint32_t>(n);
        } else if (key == "region") {
            auto colon = value.find(':');
            std::uint64_t base = 0, size = 0;
            // The sum is done in 64 bits, so it cannot wrap. 0xFFFFF000:0x1000 ends exactly at
            // 0x100000000 and is accepted; a size of 0x1001 is refused.
            if (colon == std::string::npos ||
                !parse_number(trim(value.substr(0, colon)), 0xFFFFFFFF, base) ||
                !parse_number(trim(value.substr(colon + 1)), 0xFFFFFFFF, size) ||
                base + size > 0x100000000ull) {
                error = path + ":" + std::to_string(line_no) + ": bad region '" + value +
                        "': expected BASE:SIZE";
                return std::nullopt;
            }
            d.regions.push_back(
                {static_cast<std::uint32_t>(base), static_cast<std::uint32_t>(size)});
        } else if (key == "application") {
            d.application = resolve(folder, value);
        }
        // Unknown keys belong to the board runner and are left alone.
    }
    // The length is checked after the loop, so that it covers the folder name as well as a name
    // from the file.
    if (d.name.empty() || d.name.size() > 11) {
        error = path + ": board name must have 1 to 11 characters";
        return std::nullopt;
    }
    d.memory_file = resolve(folder, memory);
    d.control_file = resolve(folder, control);
    // An application line comes first, then the map's path with its extension changed: app.map
    // gives app.ppc.
    if (d.application.empty() && !map.empty())
        d.application = fs::path(resolve(folder, map)).replace_extension(".ppc").string();
    if (d.application.empty()) {
        std::vector<std::string> maps;
        std::error_code ec;
        // With the error code, a folder that cannot be listed yields no maps rather than an
        // exception, and the application stays empty.
        for (const auto& entry : fs::directory_iterator(folder, ec))
            if (entry.path().extension() == ".map")
                maps.push_back(entry.path().string());
        // Directory order is not fixed, so sorting makes the choice among several maps repeatable.
        std::sort(maps.begin(), maps.end());
        if (!maps.empty())
            d.application = fs::path(maps.front()).replace_extension(".ppc").string();
    }
    return d;
}

std::vector<BoardDescription> list_boards(std::vector<std::string>* errors) {
    std::vector<std::string> folders;
    std::error_code ec;
    // A board directory that does not exist gives an empty list and no entry in errors.
    for (const auto& entry : fs::directory_iterator(board_directory(), ec)) {
        if (!entry.is_directory(ec) || entry.path().filename().string().starts_with("."))
            continue;
        folders.push_back(entry.path().string());
    }
    std::sort(folders.begin(), folders.end());
    std::vector<BoardDescription> boards;
    for (const auto& folder : folders) {
        std::string error;
        // A folder that cannot be read is left out and the rest still go through. The caller may
        // pass null when the reasons are of no interest.
        if (auto d = read_board(folder, error))
            boards.push_back(*d);
        else if (errors)
            errors->push_back(error);
    }
    return boards;
}

bool write_board(const BoardDescription& board, std::uint32_t memory_bytes, std::string& error) {
    std::error_code ec;
    fs::create_directories(board.folder, ec);
    if (ec) {
        error = board.folder + ": " + ec.message();
        return false;
    }
    std::ostringstream desc;
    // Type and serial are written in decimal. The switch to hex after the memory path stays in
    // force for the bases and sizes, each with its 0x prefix so that parse_number reads it back in
    // the right base.
    desc << "name=" << board.name << "\ntype=" << board.type << "\nserial=" << board.serial
         << "\nmemory=" << (board.memory_file.empty() ? "memory" : board.memory_file) << std::hex
         << "\nbus_base=0x" << board.memory_base;
    // An unset alias is left out, so that reading gives an unset alias again and not an address of
    // 0.
    if (board.memory_alias)
        desc << "\nlocal_base=0x" << *board.memory_alias;
    for (const auto& r : board.regions)
        desc << "\nregion=0x" << r.base << ":0x" << r.size;
    desc << "\nhostmem_base=0x" << board.hostmem_base << "\nhostmem_size=0x" << board.hostmem_size
         << "\n";
    if (!board.application.empty())
        desc << "application=" << board.application << "\n";
    // The stream is still in hex here. Without std::dec a pid of 26 would be written as 1a, which
    // the reader refuses.
    if (board.runner_pid != 0)
        desc << std::dec << "pid=" << board.runner_pid << "\n";
    std::string memory =
        resolve(board.folder, board.memory_file.empty() ? "memory" : board.memory_file);
    {
        std::ofstream mem(memory, std::ios::binary | std::ios::trunc);
        if (!mem) {
            error = memory + ": cannot create";
            return false;
        }
        // Writing one zero at the last byte gives the file its full size without a buffer: for
        // 4096 bytes the write goes to offset 4095. A size of 0 leaves an empty file.
        mem.seekp(memory_bytes ? memory_bytes - 1 : 0);
        if (memory_bytes)
            mem.put('\0');
    }
    {
        std::ofstream ctl(board.folder + "/control", std::ios::binary | std::ios::trunc);
        unsigned char words[ControlWords * 4] = {};
        for (int i = 0; i < 4; ++i) {
            // The magic is stored with its highest byte first whatever the host's byte order, as
            // the shift runs through 24, 16, 8 and 0.
            words[Magic * 4 + static_cast<unsigned>(i)] =
                static_cast<unsigned char>(control_magic >> (24 - 8 * i));
        }
        // Byte 3 is the lowest of a word stored this way, so the version reads as 1. The remaining
        // words stay zero.
        words[Version * 4 + 3] = 1;
        ctl.write(reinterpret_cast<const char*>(words), sizeof words);
        // A stream that failed to open also fails the write, so this one check covers both.
        if (!ctl) {
            error = board.folder + "/control: cannot create";
            return false;
        }
    }
    // The description goes last: a reader that sees it finds the rest in place.
    std::string tmp = board.folder + "/description.tmp";
    {
        std::ofstream out(tmp, std::ios::trunc);
        out << desc.str();
        if (!out) {
            error = tmp + ": cannot write";
            return false;
        }
    }
    // The rename replaces an existing description in one step, so a reader does not meet a
    // half-written one. The block above has closed the stream by then.
    fs::rename(tmp, board.folder + "/description", ec);
    if (ec) {
        error = board.folder + "/description: " + ec.message();
        return false;
    }
    return true;
}

} // namespace korvant::boards
