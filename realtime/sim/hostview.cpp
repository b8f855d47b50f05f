/*
 * Opens a board's folder and gives access to its memory and control words through shared mappings,
 * so a write here changes the files' contents for every process that maps them. Opening reads the
 * description, then the symbol map it names, derives the memory layout, and only then maps the two
 * files. The accessors turn a board address into a file offset with offset_of and convert between
 * host and big-endian order. A failed open can leave part of the state filled in; close, which
 * also runs first in each open, resets it.
 */
#include "hostview.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bigendian.h"
#include "boardalive.h"
#include "boarddir.h"
#include "boardmem.h"
#include "boardtypes.h"

namespace bsim {

namespace {
void* map_file(const std::string& path, std::size_t size, std::string* error) {
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        *error = "cannot open " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    // The mapping outlives the descriptor, so the file can be closed at once.
    void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    if (p == MAP_FAILED) {
        *error = "cannot map " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    return p;
}
} // namespace

HostBoardView::~HostBoardView() {
    close();
}

bool HostBoardView::open(const std::string& folder, std::string* error) {
    close();
    std::FILE* f = std::fopen((folder + "/description").c_str(), "r");
    if (f == nullptr) {
        *error = "no board description in " + folder;
        return false;
    }
    char line[512];
    int lineno = 0;
    while (std::fgets(line, sizeof line, f)) {
        ++lineno;
        std::string s(line);
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
            s.pop_back();
        if (s.empty())
            continue;
        // Only the first '=' splits the line, so "a=b=c" gives key "a" and value "b=c".
        auto eq = s.find('=');
        if (eq == std::string::npos) {
            std::fclose(f);
            *error = folder + "/description:" + std::to_string(lineno) + ": expected key=value";
            return false;
        }
        // Region lines may repeat and are kept in order, whereas a repeated other key keeps its
        // last value.
        if (s.compare(0, eq, "region") == 0)
            region_lines_.push_back(s.substr(eq + 1));
        else
            description_[s.substr(0, eq)] = s.substr(eq + 1);
    }
    std::fclose(f);
    folder_ = folder;
    pid_ = description_pid(folder + "/description");

    auto map_key = description_.find("map");
    if (map_key == description_.end()) {
        *error = folder + "/description: no map key";
        return false;
    }
    std::string map_path = folder + "/" + map_key->second;
    f = std::fopen(map_path.c_str(), "r");
    if (f == nullptr) {
        *error = "no map file " + map_path;
        return false;
    }
    lineno = 0;
    while (std::fgets(line, sizeof line, f)) {
        ++lineno;
        unsigned addr;
        char type;
        char name[256];
        // The width 255 leaves room for the terminating zero in name. A line "00012340 T start"
        // stores 0x12340 under "start"; the type letter is read but not kept.
        if (std::sscanf(line, "%x %c %255s", &addr, &type, name) != 3) {
            std::fclose(f);
            *error = map_path + ":" + std::to_string(lineno) + ": expected \"address type name\"";
            return false;
        }
        symbols_[name] = addr;
    }
    std::fclose(f);

    // Must come before the mapping, since it sets mem_size_, which the size check, the mapping and
    // the later unmapping use.
    if (!read_layout(folder + "/description", error))
        return false;
    std::string memory_path = folder + "/memory";
    struct stat st {};
    // Mapping past the end of a file can succeed and then kill the process with SIGBUS on access,
    // so a short file is refused here. A longer one is accepted.
    if (::stat(memory_path.c_str(), &st) != 0 || std::uint64_t(st.st_size) < mem_size_) {
        *error = memory_path + " is smaller than the description's memory_size";
        return false;
    }
    mem_ = static_cast<unsigned char*>(map_file(memory_path, mem_size_, error));
    if (mem_ == nullptr)
        return false;
    control_ = static_cast<volatile std::uint32_t*>(map_file(folder + "/control", 4096, error));
    return control_ != nullptr;
}

bool HostBoardView::read_layout(const std::string& path, std::string* error) {
    auto number = [&](const std::string& key, const std::string& text, std::uint32_t* out) {
        char* end = nullptr;
        // strtoull reports overflow only through errno and does not clear it on success, so an old
        // value would look like a failure.
        errno = 0;
        unsigned long long v = std::strtoull(text.c_str(), &end, 0);
        // Base 0 accepts "4096" and "0x1000" alike, and reads "010" as octal 8. The sign test is
        // needed because strtoull accepts a minus and wraps the value.
        if (text.empty() || *end != '\0' || errno != 0 || v > 0xFFFFFFFFull || text[0] == '-') {
            *error = path + ": bad number for " + key + ": '" + text + "'";
            return false;
        }
        *out = static_cast<std::uint32_t>(v);
        return true;
    };
    // Without a memory_size line the size comes from the board's layout:
    // the end of its last region, or the processor board's two views of one
    // RAM.
    std::uint32_t size = 0;
    bool size_given = false;
    // Defaults are set again on each call, so keys from an earlier folder do not linger; the loop
    // below overrides them.
    type_ = 0;
    local_base_ = kLocalBase;
    bus_base_ = kAliasBase;
    regions_.clear();
    for (const auto& [key, value] : description_) {
        bool ok = true;
        if (key == "memory_size")
            ok = size_given = number(key, value, &size);
        else if (key == "type")
            ok = number(key, value, &type_);
        else if (key == "local_base")
            ok = number(key, value, &local_base_);
        else if (key == "bus_base")
            ok = number(key, value, &bus_base_);
        if (!ok)
            return false;
    }
    // Regions are checked after all keys are read, because the test needs the final bus_base_ and
    // size.
    std::uint64_t regions_end = 0;
    for (const std::string& r : region_lines_) {
        auto colon = r.find(':');
        Region reg{};
        if (colon == std::string::npos || !number("region", r.substr(0, colon), &reg.base) ||
            !number("region", r.substr(colon + 1), &reg.size)) {
            *error = path + ": region '" + r + "': expected BASE:SIZE";
            return false;
        }
        // The sum is 64 bits wide so that a region ending at 4 GB does not wrap to 0.
        std::uint64_t end = std::uint64_t{reg.base} + reg.size;
        // The base is tested first, which keeps end - bus_base_ from going below zero. With
        // bus_base_ 0x40000000, a region 0x40100000:0x80000 ends at 0x40180000 and needs a file of
        // 0x180000 bytes.
        if (reg.base < bus_base_ || (size_given && end - bus_base_ > size)) {
            *error = path + ": region '" + r + "' lies outside the memory file";
            return false;
        }
        regions_end = std::max(regions_end, end - bus_base_);
        regions_.push_back(reg);
    }
    if (!size_given) {
        // Refused before the cast below, which would otherwise drop the upper bits.
        if (regions_end > 0xFFFFFFFFull) {
            *error = path + ": the regions end beyond 4 GB";
            return false;
        }
        size = regions_.empty() ? memory_file_size(alvor_memory_layout())
                                : static_cast<std::uint32_t>(regions_end);
    }
    if (size == 0) {
        *error = path + ": memory_size is 0";
        return false;
    }
    mem_size_ = size;
    return true;
}

// Translates a whole range or fails. With regions, the range must fit inside a single one, so gaps
// and ranges crossing from one region to the next are refused, and offsets count from bus_base_.
// Without regions, the local and bus windows show the same bytes: local_base_ + 0x10 and bus_base_
// + 0x10 both give offset 0x10.
bool HostBoardView::offset_of(std::uint32_t addr, std::uint32_t size, std::uint32_t* offset) const {
    std::uint64_t end = std::uint64_t{addr} + size;
    if (!regions_.empty()) {
        for (const Region& r : regions_) {
            if (addr >= r.base && end <= std::uint64_t{r.base} + r.size) {
                *offset = addr - bus_base_;
                return true;
            }
        }
        return false;
    }
    for (std::uint32_t base : {local_base_, bus_base_}) {
        if (addr >= base && end <= std::uint64_t{base} + mem_size_) {
            *offset = addr - base;
            return true;
        }
    }
    return false;
}

std::uint32_t HostBoardView::cfg_base() const {
    // A type without an entry gives base 0 here and a null symbol name in the next method.
    const BoardTypeInfo* t = board_type_info(type_);
    return t ? t->cfg_base : 0;
}

const char* HostBoardView::boot_state_symbol() const {
    const BoardTypeInfo* t = board_type_info(type_);
    return t ? t->boot_state_symbol : nullptr;
}

bool HostBoardView::alive() const {
    // A pid of 0 skips the process check, so such a board counts as alive for as long as its
    // memory is mapped.
    return mem_ != nullptr && (pid_ == 0 || process_alive(pid_));
}

bool HostBoardView::replaced() const {
    // Reads the description on disk again and compares its pid with the one stored by open.
    return description_pid(folder_ + "/description") != pid_;
}

// Can be called repeatedly, as null pointers are skipped. The unmapping needs mem_size_, so that
// is cleared afterwards.
void HostBoardView::close() {
    if (mem_)
        ::munmap(mem_, mem_size_);
    if (control_)
        ::munmap(const_cast<std::uint32_t*>(control_), 4096);
    mem_ = nullptr;
    control_ = nullptr;
    mem_size_ = 0;
    pid_ = 0;
    description_.clear();
    region_lines_.clear();
    regions_.clear();
    symbols_.clear();
}

std::optional<std::uint32_t> HostBoardView::symbol(const std::string& name) const {
    auto it = symbols_.find(name);
    if (it == symbols_.end())
        return std::nullopt;
    return it->second;
}

bool HostBoardView::read32(std::uint32_t addr, std::uint32_t* value) const {
    std::uint32_t off;
    // The order matters: off has a value only once offset_of has succeeded.
    if (!mem_ || addr % 4 != 0 || !offset_of(addr, 4, &off))
        return false;
    *value = load_be32(mem_ + off);
    return true;
}

bool HostBoardView::write32(std::uint32_t addr, std::uint32_t value) {
    std::uint32_t off;
    if (!mem_ || addr % 4 != 0 || !offset_of(addr, 4, &off))
        return false;
    store_be32(mem_ + off, value);
    return true;
}

// Copies bytes in board order with no alignment rule; multi-byte values stay big-endian for the
// caller to convert.
bool HostBoardView::read_bytes(std::uint32_t addr, void* out, std::uint32_t n) const {
    std::uint32_t off;
    if (!mem_ || !offset_of(addr, n, &off))
        return false;
    std::memcpy(out, mem_ + off, n);
    return true;
}

std::string HostBoardView::read_string(std::uint32_t addr, std::uint32_t max) const {
    std::string s;
    std::uint32_t off;
    // The full max bytes must be mapped, even if the string ends sooner: 16 bytes before the end
    // of memory, a max of 64 gives an empty string. Without a zero byte the result stops at max
    // characters.
    if (!mem_ || !offset_of(addr, max, &off))
        return s;
    for (std::uint32_t i = 0; i < max && mem_[off + i] != 0; ++i)
        s.push_back(static_cast<char>(mem_[off + i]));
    return s;
}

std::uint32_t HostBoardView::control_word(unsigned w) const {
    // The index counts 32-bit words, not bytes.
    if (!control_ || w >= control::WORD_COUNT)
        return 0;
    return load_be32(control_ + w);
}

void HostBoardView::set_control_word(unsigned w, std::uint32_t v) {
    if (!control_ || w >= control::WORD_COUNT)
        return;
    store_be32(control_ + w, v);
}

std::vector<std::pair<std::uint32_t, std::uint32_t>> HostBoardView::write_record() const {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
    if (!control_)
        return out;
    std::uint32_t n = load_be32(control_ + control::WRITE_RECORD_COUNT);
    // The count comes from shared memory, so it is capped before it bounds the loop.
    if (n > control::kWriteRecordCapacity)
        n = control::kWriteRecordCapacity;
    // Each entry takes two consecutive words: entry 3 is read from WRITE_RECORD_FIRST + 6 and + 7.
    for (std::uint32_t i = 0; i < n; ++i)
        out.emplace_back(load_be32(control_ + control::WRITE_RECORD_FIRST + 2 * i),
                         load_be32(control_ + control::WRITE_RECORD_FIRST + 2 * i + 1));
    return out;
}

} // namespace bsim
