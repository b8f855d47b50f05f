// A host process's view of a running simulated board, read through the board
// directory: the memory file mapped anywhere in the host process, the
// description, the map file and the control block. Words are converted from
// the board's big-endian order as a host's board-access library does. This is
// the reference reader for the format in README.md; tests use it as the host.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace bsim {

class HostBoardView {
public:
    HostBoardView() = default;
    ~HostBoardView();
    HostBoardView(const HostBoardView&) = delete;
    HostBoardView& operator=(const HostBoardView&) = delete;

    // folder: <board directory>/<board name>.
    bool open(const std::string& folder, std::string* error);
    void close();

    const std::map<std::string, std::string>& description() const { return description_; }
    const std::string& folder() const { return folder_; }

    // The board process of the description (0: none named).
    long pid() const { return pid_; }
    // Whether the board opened still runs (boardalive.h): its process exists
    // and is no zombie. A board replaced under the same name is another
    // board: this view's stays gone; open the folder again for the new one.
    bool alive() const;
    // The folder now holds another board than the one opened (a new process
    // published it), or none.
    bool replaced() const;
    std::optional<std::uint32_t> symbol(const std::string& name) const;

    // Board type code of the description (0 when it names none).
    std::uint32_t board_type() const { return type_; }
    // Base of the configuration section and name of its boot-state word for
    // the board's type; 0 and null for a type without a known section.
    std::uint32_t cfg_base() const;
    const char* boot_state_symbol() const;

    // Board addresses in a RAM region (or, without region lines, in the local
    // view or the bus alias); false when outside RAM.
    bool read32(std::uint32_t addr, std::uint32_t* value) const;
    bool write32(std::uint32_t addr, std::uint32_t value);
    bool read_bytes(std::uint32_t addr, void* out, std::uint32_t n) const;
    std::string read_string(std::uint32_t addr, std::uint32_t max) const;

    std::uint32_t control_word(unsigned w) const;
    void set_control_word(unsigned w, std::uint32_t v);
    // The board's write record: (address, value) pairs in the order written.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> write_record() const;

private:
    struct Region {
        std::uint32_t base, size;
    };
    bool read_layout(const std::string& path, std::string* error);
    bool offset_of(std::uint32_t addr, std::uint32_t size, std::uint32_t* offset) const;

    std::string folder_;
    long pid_ = 0;
    unsigned char* mem_ = nullptr;
    std::size_t mem_size_ = 0;
    std::uint32_t type_ = 0;
    std::uint32_t local_base_ = 0, bus_base_ = 0;
    std::vector<std::string> region_lines_;
    std::vector<Region> regions_;
    volatile std::uint32_t* control_ = nullptr;
    std::map<std::string, std::string> description_;
    std::map<std::string, std::uint32_t> symbols_;
};

} // namespace bsim
