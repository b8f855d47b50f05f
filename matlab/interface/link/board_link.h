// The board link: the library's only road to the real-time boards.
//
// Loads the board-access library chosen by the connection setting, keeps the
// host-application handle and offers one function per board operation. Every
// board operation returns the board-access library's code (0 success), or
// link_missing_entry when the library lacks the entry point.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>

constexpr std::int32_t link_missing_entry = 4004;

// One object per loaded board-access library.
class CBoardLink {
public:
    void* module = nullptr;
    std::int32_t host_app_handle = 0;
    std::recursive_mutex board_section; // keeps one lock bracket's accesses together
    std::int32_t lock_nesting = 0;
};

// Board type names shown to MATLAB; an empty text for an unknown code.
const char* board_type_name(unsigned code);
// Board model as written in system files to its type code; 0 when unknown.
unsigned board_type_from_model(const char* model);
// Address step of a 16384-word piece: 16384 on word-addressed types, 65536 on
// byte-addressed ones (also when the type cannot be read).
std::uint32_t board_block_step(unsigned type);

// The "LastConnection" setting, read from the registry; tests may replace it.
using ConnectionReader = std::optional<std::uint32_t> (*)();
void link_set_connection_reader(ConnectionReader reader);

int link_load_library();
void link_free_library();
std::int32_t link_register_host_app(const char* name);
std::int32_t link_unregister_host_app();
std::int32_t link_get_host_app_handle();
CBoardLink* link_object();

std::int32_t link_lock_board(std::int32_t board);
std::int32_t link_unlock_board(std::int32_t board);
std::int32_t link_lock_program(std::int32_t board);
std::int32_t link_unlock_program(std::int32_t board);
std::int32_t link_get_board_name(std::int32_t board, char* name /* 12 */);
std::int32_t link_get_board_type(std::int32_t board, std::uint32_t* type);
std::int32_t link_reset_board(std::int32_t board);
std::int32_t link_start_board(std::int32_t board);
std::int32_t link_is_board_reset(std::int32_t board, std::uint32_t* state);
std::int32_t link_interrupt_board(std::int32_t board);
std::int32_t link_get_interrupt_state(std::int32_t board, std::uint32_t* state);
std::int32_t link_get_board_info(std::int32_t board, std::uint32_t* record /* 16 words */);
std::int32_t link_write_word(std::int32_t board, std::uint32_t address, std::uint32_t value);
std::int32_t link_read_word(std::int32_t board, std::uint32_t address, std::uint32_t* value);
std::int32_t link_write_block(std::int32_t board, std::uint32_t address, std::uint32_t count,
                              const std::uint32_t* buffer);
std::int32_t link_read_block(std::int32_t board, std::uint32_t address, std::uint32_t count,
                             std::uint32_t* buffer);
std::int32_t link_write_block16(std::int32_t board, std::uint32_t address, std::uint32_t count,
                                const std::uint16_t* buffer);
std::int32_t link_read_block16(std::int32_t board, std::uint32_t address, std::uint32_t count,
                               std::uint16_t* buffer);
std::int32_t link_write_block64(std::int32_t board, std::uint32_t address, std::uint32_t count,
                                const std::uint64_t* buffer);
std::int32_t link_read_block64(std::int32_t board, std::uint32_t address, std::uint32_t count,
                               std::uint64_t* buffer);
std::int32_t link_alloc_board_mem(std::int32_t board, std::uint32_t bytes, std::uint32_t* address);
std::int32_t link_free_board_mem(std::int32_t board, std::uint32_t address);
std::int32_t link_get_appl_info(std::int32_t board, char* path /* 256 */, char* stamp /* 16 */);
std::int32_t link_is_appl_running(std::int32_t board, std::uint32_t* running);
std::int32_t link_find_board(const char* name, std::int32_t* index);

// IEEE single and the floating-point word of the signal-processor boards.
std::uint32_t link_ieee_to_dsp_float(std::uint32_t pattern);
float link_dsp_to_ieee_float(std::uint32_t word);
