// Stand-in for the maker's closed board-access library "Pollux.dll" (boards on
// the host bus), over the simulated boards of the board directory
// (BoardDirectory.h). "PolluxN.dll" (boards on the network) is built from the
// same source and reaches the same simulated boards.
//
// The entry points are exported under their ordinals through the Win32
// stand-in's ordinal table (GetProcAddress with MAKEINTRESOURCE). All but 1 and 2 take the
// host-application handle first. Words are in host byte order; the board's memory is big-endian,
// and every block transfer converts per unit (16, 32 or 64 bits). Addresses count the board's
// address units (32-bit words on word-addressed types, bytes otherwise). Every call returns 0 on
// success or one of the codes below. A board whose process is gone (killed: its folder stays
// behind) keeps its name, type and locks, reports no program running, and fails every other call
// at once with POLLUX_ERR_GONE; a board started again under its name is found again.
//
// Left out: real drivers, the network protocol, program loading.
#pragma once

#include <cstdint>

extern "C" {

enum : int {
    POLLUX_OK = 0,
    POLLUX_ERR_HANDLE = 1,   // host application not registered here
    POLLUX_ERR_BOARD = 2,    // no board with that index or name
    POLLUX_ERR_LOCKED = 3,   // the board is locked by another host application
    POLLUX_ERR_ADDRESS = 4,  // address range outside the board's memory
    POLLUX_ERR_IO = 5,       // the board's files cannot be read or written
    POLLUX_ERR_NOMEM = 6,    // no board memory left for the host
    POLLUX_ERR_PROGLOCK = 7, // the program is locked by another host application
    POLLUX_ERR_ARGUMENT = 8, // null pointer or bad argument
    POLLUX_ERR_FULL = 9,     // no free host-application handle
    POLLUX_ERR_PATH = 10,    // the application path does not fit 255 characters
    POLLUX_ERR_GONE = 11,    // the board's process is gone: nothing on the board answers
};

int Pollux_RegisterHostApp(std::int32_t* handle, const char* name, std::uint32_t* word); // 1
int Pollux_UnregisterHostApp(std::int32_t* handle);                                      // 2
int Pollux_LockBoard(std::int32_t h, std::int32_t board);                                // 4
int Pollux_UnlockBoard(std::int32_t h, std::int32_t board);                              // 5
int Pollux_LockProgram(std::int32_t h, std::int32_t board);                              // 6
int Pollux_UnlockProgram(std::int32_t h, std::int32_t board);                            // 7
int Pollux_GetBoardName(std::int32_t h, std::int32_t board, char* name);           // 8 (12 chars)
int Pollux_GetBoardType(std::int32_t h, std::int32_t board, std::uint32_t* type);  // 12
int Pollux_ResetBoard(std::int32_t h, std::int32_t board);                         // 14
int Pollux_IsBoardReset(std::int32_t h, std::int32_t board, std::uint32_t* state); // 15
int Pollux_StartBoard(std::int32_t h, std::int32_t board);                         // 16
int Pollux_GetProgramState(std::int32_t h, std::int32_t board, std::uint32_t* state); // 17
int Pollux_GetBoardInfo(std::int32_t h, std::int32_t board, std::uint32_t* record); // 25 (16 words)
int Pollux_InterruptBoard(std::int32_t h, std::int32_t board);                      // 27
int Pollux_GetInterruptState(std::int32_t h, std::int32_t board, std::uint32_t* state); // 28
int Pollux_WriteWord(std::int32_t h, std::int32_t board, std::uint32_t addr,
                     std::uint32_t value); // 41
int Pollux_WriteBlock(std::int32_t h, std::int32_t board, std::uint32_t addr, std::uint32_t count,
                      const std::uint32_t* buffer); // 42
int Pollux_ReadWord(std::int32_t h, std::int32_t board, std::uint32_t addr,
                    std::uint32_t* value); // 43
int Pollux_ReadBlock(std::int32_t h, std::int32_t board, std::uint32_t addr, std::uint32_t count,
                     std::uint32_t* buffer); // 44
int Pollux_AllocBoardMem(std::int32_t h, std::int32_t board, std::uint32_t bytes,
                         std::uint32_t* addr);                                   // 45
int Pollux_FreeBoardMem(std::int32_t h, std::int32_t board, std::uint32_t addr); // 46
int Pollux_FindBoard(std::int32_t h, const char* name, std::int32_t* index);     // 85
int Pollux_GetApplInfo(std::int32_t h, std::int32_t board, char* path,
                       char* stamp); // 91 (256, 16 chars)
int Pollux_WriteBlock16(std::int32_t h, std::int32_t board, std::uint32_t addr, std::uint32_t count,
                        const std::uint16_t* buffer); // 101
int Pollux_ReadBlock16(std::int32_t h, std::int32_t board, std::uint32_t addr, std::uint32_t count,
                       std::uint16_t* buffer); // 103
int Pollux_WriteBlock64(std::int32_t h, std::int32_t board, std::uint32_t addr, std::uint32_t count,
                        const std::uint64_t* buffer); // 105
int Pollux_ReadBlock64(std::int32_t h, std::int32_t board, std::uint32_t addr, std::uint32_t count,
                       std::uint64_t* buffer); // 107
}
