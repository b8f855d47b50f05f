#include "hostview.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "bigendian.h"
#include "boarddir.h"
#include "boardmem.h"

namespace bsim {

namespace {
void* map_file(const std::string& path, std::size_t size, std::string* error) {
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        *error = "cannot open " + path + ": " + std::strerror(errno);
        return nullptr;
    }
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
        auto eq = s.find('=');
        if (eq == std::string::npos) {
            std::fclose(f);
            *error = folder + "/description:" + std::to_string(lineno) + ": expected key=value";
            return false;
        }
        description_[s.substr(0, eq)] = s.substr(eq + 1);
    }
    std::fclose(f);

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
        if (std::sscanf(line, "%x %c %255s", &addr, &type, name) != 3) {
            std::fclose(f);
            *error = map_path + ":" + std::to_string(lineno) + ": expected \"address type name\"";
            return false;
        }
        symbols_[name] = addr;
    }
    std::fclose(f);

    mem_ = static_cast<unsigned char*>(map_file(folder + "/memory", kRamSize, error));
    if (mem_ == nullptr)
        return false;
    control_ = static_cast<volatile std::uint32_t*>(map_file(folder + "/control", 4096, error));
    return control_ != nullptr;
}

void HostBoardView::close() {
    if (mem_)
        ::munmap(mem_, kRamSize);
    if (control_)
        ::munmap(const_cast<std::uint32_t*>(control_), 4096);
    mem_ = nullptr;
    control_ = nullptr;
    description_.clear();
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
    if (!mem_ || addr % 4 != 0 || !ram_offset(addr, 4, &off))
        return false;
    *value = load_be32(mem_ + off);
    return true;
}

bool HostBoardView::write32(std::uint32_t addr, std::uint32_t value) {
    std::uint32_t off;
    if (!mem_ || addr % 4 != 0 || !ram_offset(addr, 4, &off))
        return false;
    store_be32(mem_ + off, value);
    return true;
}

bool HostBoardView::read_bytes(std::uint32_t addr, void* out, std::uint32_t n) const {
    std::uint32_t off;
    if (!mem_ || !ram_offset(addr, n, &off))
        return false;
    std::memcpy(out, mem_ + off, n);
    return true;
}

std::string HostBoardView::read_string(std::uint32_t addr, std::uint32_t max) const {
    std::string s;
    std::uint32_t off;
    if (!mem_ || !ram_offset(addr, max, &off))
        return s;
    for (std::uint32_t i = 0; i < max && mem_[off + i] != 0; ++i)
        s.push_back(static_cast<char>(mem_[off + i]));
    return s;
}

std::uint32_t HostBoardView::control_word(unsigned w) const {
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
    if (n > control::kWriteRecordCapacity)
        n = control::kWriteRecordCapacity;
    for (std::uint32_t i = 0; i < n; ++i)
        out.emplace_back(load_be32(control_ + control::WRITE_RECORD_FIRST + 2 * i),
                         load_be32(control_ + control::WRITE_RECORD_FIRST + 2 * i + 1));
    return out;
}

} // namespace bsim
