// Flight-recorder data areas: a DATA chain of flash blocks (zuflash.h) as a
// stream of 32-bit words with a write position. Words collect in 16-word
// buffers in RAM; each full buffer becomes one queued write of the flash
// service (zuflash_service.h); in ring mode the blocks ahead of the write
// position are erased in time and get their headers back, so the oldest data
// are overwritten; a write never moves into a block whose erase is still
// queued. After a reset the write position is found again by searching the
// flash for the first erased 64-byte chunk (a ring whose every block starts
// with data first gets the block ahead of its last chunk erased).
//
// In every block data start at offset 128 and are written in 64-byte chunks
// up to the block end. The processor board's recorder uses slot 4.
#pragma once

#include <cstdint>

#include "zuflash.h"
#include "zuflash_service.h"

inline constexpr std::uint32_t ZUFLASH_DATA_START_OFFSET = 128;
inline constexpr std::uint32_t ZUFLASH_CHUNK = 64;
inline constexpr std::uint32_t ZUFLASH_RECORDER_SLOT = 4;
inline constexpr int ZUFLASH_AREA_FAILED = 10;
inline constexpr int ZUFLASH_AREA_REFUSED = 13;
inline constexpr int ZUFLASH_AREA_SHORT = 14;

struct zuflash_state_handle {
    std::uint32_t StartPtrDataSec;
    std::uint16_t NumOfDataBlocks;
    std::uint16_t FlashMode; // 0 stop when full, 1 ring
    std::uint16_t NumOfVariables;
    std::uint16_t FlashFullFlag;
    std::uint32_t* TempBuffer; // NumOfTempBuffer buffers of 16 words
    std::uint16_t NumOfTempBuffer;
    std::uint16_t TempBufferWritePtr;
    std::uint16_t TempBufferCounter;
    std::int32_t* TempBufferIndex;
    std::uint16_t TempBufferIndexPtr;
    std::uint16_t TempBufferFuelLevel;
    std::uint16_t TempBufferOverrun; // 0, 1 no free buffer, 2 waiting for erases
    std::uint32_t DataLostCnt;
    std::uint32_t WritePtrBase;
    std::uint32_t WritePtrOffset;
    std::uint16_t WriteBlock;
    std::uint16_t EraseBlock;
    std::uint32_t ErasePtr;
    std::uint16_t EraseBlockCounter;
    std::uint16_t EraseBlockIndexPtr;
    std::int32_t EraseBlockIndex[4];
    std::uint16_t EraseBlockHeaderPtr;
    std::uint32_t DataStartOffset;
    // Entry k: the 96-byte header of the chain's k-th block, then 0xFF (32 words).
    std::uint32_t* HeaderCopy;
    std::uint32_t BlockSize;
};

zuflash_state_handle* zuflash_flight_rec_init(zuflash_handle_type* handle,
                                              zuflash_state_handle* state);
int zuflash_flight_rec_write32(zuflash_state_handle* state, std::uint32_t count,
                               const std::uint32_t* words);
int zuflash_flight_rec_overwrite32(zuflash_state_handle* state, std::uint32_t count,
                                   const std::uint32_t* words);
int zuflash_flight_rec_exec_check(zuflash_state_handle* state);
void zuflash_flight_rec_border_get(zuflash_state_handle* state);

// Block address of chain position k (from the header copy).
std::uint32_t zuflash_flight_rec_block(const zuflash_state_handle* state, std::uint32_t k);
