/*
 * Publishes a board as a folder that hosts can find, and keeps the control block through which
 * both sides talk. create builds the folder under a hidden working name and maps the control
 * block, publish adds description and map and renames the folder into place, and remove undoes
 * whichever stage was reached. The calls must come in that order. Control words are big-endian in
 * a shared mapping, which stays valid across the rename.
 */
#include "boarddir.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "bigendian.h"
#include "boardalive.h"
#include "boardmem.h"
#include "symbols.h"

namespace bsim {

namespace {
BoardDirectory* g_active = nullptr;

// The name becomes one path component: a slash is refused, and so is a leading dot, which rules
// out "." and ".." and keeps the hidden working names apart from board names.
bool valid_name(const std::string& n) {
    if (n.empty() || n.size() > 64 || n[0] == '.')
        return false;
    for (char c : n) {
        // The cast is needed because isalnum is undefined for negative char values.
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.'))
            return false;
    }
    return true;
}

bool write_text(const std::string& path, const std::string& text) {
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (f == nullptr)
        return false;
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // fclose comes first so that the file is closed even after a short write. Its result counts
    // too, because buffered text may fail to reach the disk only then.
    return std::fclose(f) == 0 && ok;
}
} // namespace

// The first variable that is set and not empty decides. With only HOME=/home/u the result is
// /home/u/.local/share/korvant/boards.
std::string default_board_directory() {
    if (const char* e = std::getenv("KORVANT_BOARDS"); e && *e)
        return e;
    if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x)
        return std::string(x) + "/korvant/boards";
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : "/tmp") + "/.local/share/korvant/boards";
}

BoardDirectory::~BoardDirectory() {
    remove();
}

bool BoardDirectory::create(const std::string& root, const BoardIdentity& id, std::string* error) {
    if (!valid_name(id.name)) {
        *error = "board name \"" + id.name +
                 "\" is not usable as a folder name (letters, digits, _ - . only)";
        return false;
    }
    std::error_code ec;
    std::filesystem::create_directories(root, ec);
    if (ec) {
        *error = "cannot create board directory " + root + ": " + ec.message();
        return false;
    }
    root_ = root;
    id_ = id;
    final_dir_ = root + "/" + id.name;
    // Only a folder with a description is examined and cleared here. One without it stays, and if
    // it holds files the rename in publish fails.
    if (std::filesystem::exists(final_dir_ + "/description")) {
        // A folder left by a board process that no longer runs (or is a
        // zombie its parent has not collected yet) may be replaced.
        const long pid = description_pid(final_dir_ + "/description");
        // A description without a usable process id yields 0, so its folder is replaced as well.
        if (pid > 0 && process_alive(pid)) {
            *error = "board \"" + id.name + "\" is already published by running process " +
                     std::to_string(pid);
            return false;
        }
        std::filesystem::remove_all(final_dir_, ec);
    }
    // Lies beside the final folder so that a plain rename can publish it. The process id keeps two
    // starting boards apart: alvor0 in process 4321 works in .alvor0.starting.4321.
    work_dir_ = root + "/." + id.name + ".starting." + std::to_string(::getpid());
    // An earlier process with the same id may have left this folder, and create_directory reports
    // false for one that exists.
    std::filesystem::remove_all(work_dir_, ec);
    if (!std::filesystem::create_directory(work_dir_, ec)) {
        *error = "cannot create " + work_dir_ + ": " + ec.message();
        return false;
    }
    memory_path_ = work_dir_ + "/memory";

    std::string cpath = work_dir_ + "/control";
    int fd = ::open(cpath.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // Extending the empty file fills it with zeros, so every request counter starts equal to its
    // served counter and nothing is pending.
    if (fd < 0 || ::ftruncate(fd, 4096) != 0) {
        *error = "cannot create control block " + cpath + ": " + std::strerror(errno);
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    // MAP_SHARED lets other processes that map the file see each store; the mapping does not need
    // the descriptor once made.
    void* p = ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    if (p == MAP_FAILED) {
        *error = "cannot map control block " + cpath + ": " + std::strerror(errno);
        return false;
    }
    control_ = static_cast<volatile std::uint32_t*>(p);
    set_control_word(control::MAGIC, control::kMagic);
    set_control_word(control::VERSION, control::kVersion);
    set_control_word(control::PID, static_cast<std::uint32_t>(::getpid()));
    set_control_word(control::BOARD_STATE, control::LOADED);
    return true;
}

bool BoardDirectory::publish(const std::string& program_name, const std::string& extra_description,
                             std::string* error) {
    // The working path is empty before create and again after a successful publish, so a second
    // publish is refused too.
    if (work_dir_.empty()) {
        *error = "board directory not created";
        return false;
    }
    // The memory file is already mapped by its path in the work folder; after
    // the rename the mapping stays, only the name changes.
    // The map is named after the program, as a map beside its program would be.
    std::string map_name =
        (valid_name(program_name) ? program_name : std::string("program")) + ".map";
    const MemoryLayout& layout = board_memory_layout();
    char desc[512];
    std::snprintf(
        desc, sizeof desc,
        "name=%s\ntype=%u\nserial=%u\npid=%ld\nprogram=%s\nmemory=memory\nmemory_size=0x%08X\n"
        "local_base=0x%08X\nbus_base=0x%08X\nmap=%s\ncontrol=control\n",
        id_.name.c_str(), id_.board_type, id_.serial, static_cast<long>(::getpid()),
        program_name.c_str(), memory_file_size(layout), layout.local_base, layout.bus_base,
        map_name.c_str());
    std::string text = desc;
    // Gives one line per region; base 0 and size 0x100000 become region=0x00000000:0x00100000.
    if (layout.publish_regions) {
        for (const RamRegion& r : layout.regions) {
            char line[48];
            std::snprintf(line, sizeof line, "region=0x%08X:0x%08X\n", r.base, r.size);
            text += line;
        }
    }
    if (!write_text(work_dir_ + "/description", text + extra_description)) {
        *error = "cannot write " + work_dir_ + "/description";
        return false;
    }
    if (!write_map_file(work_dir_ + "/" + map_name, error))
        return false;
    std::error_code ec;
    // The folder appears under its final name in one step, so a host never finds it with a
    // half-written description or map.
    std::filesystem::rename(work_dir_, final_dir_, ec);
    if (ec) {
        *error = "cannot publish board folder " + final_dir_ + ": " + ec.message();
        return false;
    }
    memory_path_ = final_dir_ + "/memory";
    // From here on remove goes by published_ and deletes the final folder instead.
    work_dir_.clear();
    published_ = true;
    return true;
}

// May run repeatedly, as the destructor calls it again: each step resets the state it acts on.
// Deletion errors are ignored.
void BoardDirectory::remove() {
    if (control_) {
        ::munmap(const_cast<std::uint32_t*>(control_), 4096);
        control_ = nullptr;
    }
    std::error_code ec;
    if (!work_dir_.empty())
        std::filesystem::remove_all(work_dir_, ec);
    // Without this condition, a create refused because another process runs the board would delete
    // that board's folder.
    if (published_)
        std::filesystem::remove_all(final_dir_, ec);
    work_dir_.clear();
    published_ = false;
    // Keeps the global pointer from outliving the object it refers to.
    if (g_active == this)
        g_active = nullptr;
}

// Reads 0 for an index out of range or when no block is mapped, as before create and after remove.
std::uint32_t BoardDirectory::control_word(unsigned w) const {
    if (!control_ || w >= control::WORD_COUNT)
        return 0;
    return load_be32(control_ + w);
}

void BoardDirectory::set_control_word(unsigned w, std::uint32_t v) {
    if (!control_ || w >= control::WORD_COUNT)
        return;
    store_be32(control_ + w, v);
}

// Record n takes two words from WRITE_RECORD_FIRST + 2n, so record 3 lies at offsets 6 and 7. Once
// the capacity is reached, further records are dropped and the earliest stay. The count is read
// and stored separately, so appends must not overlap.
void BoardDirectory::append_write_record(std::uint32_t addr, std::uint32_t value) {
    if (!control_)
        return;
    std::uint32_t n = load_be32(control_ + control::WRITE_RECORD_COUNT);
    if (n >= control::kWriteRecordCapacity)
        return;
    store_be32(control_ + control::WRITE_RECORD_FIRST + 2 * n, addr);
    store_be32(control_ + control::WRITE_RECORD_FIRST + 2 * n + 1, value);
    // the pair is stored before the count that publishes it
    store_be32(control_ + control::WRITE_RECORD_COUNT, n + 1);
}

void set_active_board_directory(BoardDirectory* dir) {
    g_active = dir;
}
BoardDirectory* active_board_directory() {
    return g_active;
}

} // namespace bsim
