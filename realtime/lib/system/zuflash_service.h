// Flash command queues and the background service of the processor board's
// flash. Real-time code never waits on the flash: it queues 16-word reads,
// 16-word writes and block erases in three priority queues (1 highest), and
// the background loop runs one step of a state machine per call that starts
// an operation or checks whether it is done, suspending an erase in progress
// for reads and writes and resuming it afterwards. Every command gets a
// result slot (0 pending, 1 done, 2 failed) that its producer consumes.
//
// Queue handles and state records are registered by the flight-recorder data
// areas (zuflash_area.h) before `zuflash_command_init` sizes the buffers and
// queues from them. `zuflash_exit` (the host-reset path) flushes every data
// area's filled words and then serves the queues for ever.
#pragma once

#include <cstdint>

inline constexpr std::uint16_t ZUFLASH_CMD_READ = 1;
inline constexpr std::uint16_t ZUFLASH_CMD_WRITE = 2;
inline constexpr std::uint16_t ZUFLASH_CMD_ERASE = 3;
inline constexpr int ZUFLASH_QUEUE_FULL = 9;
inline constexpr std::uint32_t ZUFLASH_MAX_HANDLES = 15;

// The unit of the queues: 16 bytes.
struct zuflash_command {
    std::uint16_t Command;
    std::uint16_t reserved;
    std::uint32_t Address;
    std::uint32_t DataPtr; // board address of 16 words
    std::int32_t Index;
};
static_assert(sizeof(zuflash_command) == 16);

// What a data area lends the service to size and own its buffers.
struct zuflash_queue_handle {
    std::uint16_t TempBufferMode; // 0: the service allocates the buffers
    std::uint16_t* NumOfVariables;
    std::uint16_t* NumOfTempBuffer;
    std::uint32_t** TempBuffer;
    std::int32_t** TempBufferIndex;
};

struct zuflash_state_handle;

// The machine's words. The busy flag is set while a step runs; the exit flag
// is set by the host-reset interrupt when it finds a step running, and the
// step ends in `zuflash_exit` when it finds the flag.
extern std::uint32_t ZuFlashStateMachineSafe;
extern std::uint32_t ZuFlashGlobalExitFlag;
extern std::uint16_t ZuFlashGlobalInit;
extern std::uint16_t ZuFlashState;

// Registration (false when 15 are registered already).
bool zuflash_queue_handle_register(const zuflash_queue_handle& handle);
bool zuflash_state_handle_register(zuflash_state_handle* state);

void zuflash_command_init();
int zuflash_command_request(std::uint16_t command, std::uint16_t priority, std::uint32_t address,
                            std::uint32_t data, std::int32_t* index_out);
int zuflash_command_executed(std::uint16_t priority, std::int32_t index);
std::uint16_t zuflash_command_get();
int zuflash_background_service();
void zuflash_state1();
void zuflash_state2();
void zuflash_state3();
void zuflash_state4();
void zuflash_state5();
void zuflash_state6();
void zuflash_state7();
void zuflash_state8();
[[noreturn]] void zuflash_exit();

// True while a buffered write or an erase (running or suspended) is under way.
bool zuflash_service_flash_busy();
// True when nothing is queued or under way.
bool zuflash_service_idle();
// Entries a priority's queue holds at most (E), and its result slots (R).
std::uint32_t zuflash_queue_entries();
std::uint32_t zuflash_result_slots();
// Test seam: called with each state as its step runs (null: none).
using zuflash_trace_fcn = void (*)(std::uint16_t state);
void zuflash_service_trace_set(zuflash_trace_fcn trace);
// Forgets queues, registrations and the machine's state: a fresh board run
// in the same process (fuzz targets).
void zuflash_service_reset_state();
