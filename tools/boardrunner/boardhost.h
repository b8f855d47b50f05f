// What a host tool reads from a running board through the board directory:
// the message buffer, the version-control tree and the boot-state record, at
// the configuration section of the board's type. Every word is checked as it is read (the memory
// belongs to a program that may be broken), so a bad offset or a looped chain gives an error text,
// never a crash or a hang.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "hostview.h"

namespace boardhost {

struct Message {
    std::uint32_t count;
    std::uint32_t msg_class;
    std::uint32_t dialog;
    std::uint32_t submodule;
    std::uint32_t main_module;
    std::int32_t number;
    std::string text;
};

struct MessageBuffer {
    std::uint32_t mode = 0;
    std::uint32_t length = 0;
    std::uint32_t counter = 0;
    std::vector<Message> messages; // complete entries, oldest first
    std::uint32_t incomplete = 0;  // entries being written (count_1 != count_2)
};

struct Module {
    std::int32_t id;
    std::int32_t status;
    std::string name;
    std::string version;
    std::uint32_t xtra_info;
    std::uint32_t control;
    std::uint32_t memory_offset;
    std::uint32_t memory_size;
    int depth;
};

bool read_messages(const bsim::HostBoardView& board, MessageBuffer* out, std::string* error);
// The tree in pre-order (parents before their children).
bool read_modules(const bsim::HostBoardView& board, std::vector<Module>* out, std::string* error);

// Board address of the boot-state word of the board's type; none for a type
// the host does not know.
std::optional<std::uint32_t> boot_state_address(const bsim::HostBoardView& board);

const char* class_name(std::uint32_t msg_class);
std::string format_message(const Message& m);
std::string version_text(std::uint8_t mar, std::uint8_t mir, std::uint8_t mai, std::uint8_t spb,
                         std::uint16_t spn, std::uint16_t plv);

// The optical links of a processor board: the scan table (entry 4098's
// memory: partner serial, link, CPU), whether any link is connected (the
// entry's extra word), and per link the cable plugged in (from the
// description) with the optical signal as this board sees it.
struct LinkState {
    std::int32_t serial = 0;
    std::int32_t link = 127;
    std::int32_t cpu = -1;
    std::string cable; // cable file, empty when none
    int side = 0;
    bool signal = false;
    bool cut = false;
};
struct LinkTable {
    bool scanner = false; // the scanner's entry exists
    bool connected = false;
    LinkState links[4];
};
bool read_links(const bsim::HostBoardView& board, LinkTable* out, std::string* error);
// Drops (cut) or restores the signal of a link's cable at this board's end.
bool set_link_cut(const bsim::HostBoardView& board, std::uint32_t link, bool cut,
                  std::string* error);

// Folder of a board: <directory or KORVANT_BOARDS or default>/<name>.
std::string board_folder(const std::string& directory, const std::string& name);

} // namespace boardhost
