#include "zuflash_area.h"

#include "alvor/zualvor_cfg.h"
#include "alvor/zualvor_int.h"
#include "boardmem.h"
#include "flashalvor.h"
#include "runtime.h"
#include "tessal_board.h"

namespace {

constexpr std::uint32_t kEntryWords = 32; // 128 bytes per header copy entry

void set_error(std::uint32_t code) {
    zualvor_cfg_section->__cfg_zuflash_error_state = code;
}

bool chunk_erased(std::uint32_t address) {
    std::uint32_t w[2] = {0, 0};
    if (flashalvor_block_read32(address, 2, w) != FLASHALVOR_OK)
        return false;
    return w[0] == 0xFFFFFFFFu && w[1] == 0xFFFFFFFFu;
}

std::uint32_t* buffer_of(zuflash_state_handle* s, std::uint32_t b) {
    return s->TempBuffer + 16u * b;
}

void refill(zuflash_state_handle* s, std::uint32_t b) {
    std::uint32_t* w = buffer_of(s, b);
    for (int i = 0; i < 16; ++i)
        w[i] = 0xFFFFFFFFu;
}

void next_buffer(zuflash_state_handle* s) {
    s->TempBufferWritePtr =
        static_cast<std::uint16_t>((s->TempBufferWritePtr + 1u) % s->NumOfTempBuffer);
    refill(s, s->TempBufferWritePtr);
    s->TempBufferCounter = 0;
}

// Moves the write position to the next chunk, and to the next block at the
// end of one.
void advance(zuflash_state_handle* s) {
    s->WritePtrOffset += ZUFLASH_CHUNK;
    if (s->WritePtrOffset < s->BlockSize)
        return;
    s->WriteBlock = static_cast<std::uint16_t>(s->WriteBlock + 1);
    s->WritePtrOffset = s->DataStartOffset;
    if (s->WriteBlock < s->NumOfDataBlocks) {
        s->WritePtrBase = zuflash_flight_rec_block(s, s->WriteBlock);
        return;
    }
    if (s->FlashMode == 1) {
        s->WriteBlock = 0;
        s->WritePtrBase = s->StartPtrDataSec;
        return;
    }
    s->WritePtrBase = ZUFLASH_UNKNOWN;
    s->FlashFullFlag = 1;
}

// Ring mode: keeps up to 2 erases (with their header rewrites) pending ahead
// of the write position, starting when it is less than 3 blocks ahead.
int erase_ahead(zuflash_state_handle* s) {
    if (s->FlashMode != 1 || s->EraseBlockCounter >= 2)
        return 0;
    std::uint32_t n = s->NumOfDataBlocks;
    // The erase position equal to the write block means a whole ring ahead:
    // the block being written is never the next to erase.
    std::uint32_t ahead = (s->EraseBlock + n - s->WriteBlock % n) % n;
    if (ahead == 0)
        ahead = n;
    if (ahead >= 3)
        return 0;
    if (s->EraseBlock >= n)
        s->EraseBlock = 0;
    s->ErasePtr = zuflash_flight_rec_block(s, s->EraseBlock);
    std::int32_t erase_index = -1, header_index = -1;
    if (int r = zuflash_command_request(ZUFLASH_CMD_ERASE, 3, s->ErasePtr, 0, &erase_index))
        return r;
    std::uint32_t* header = s->HeaderCopy + kEntryWords * s->EraseBlock;
    int r = zuflash_command_request(ZUFLASH_CMD_WRITE, 3, s->ErasePtr, bsim::board_addr(header),
                                    &header_index);
    s->EraseBlockIndex[s->EraseBlockHeaderPtr] = header_index;
    s->EraseBlock = static_cast<std::uint16_t>(s->EraseBlock + 1);
    s->ErasePtr =
        s->EraseBlock < n ? zuflash_flight_rec_block(s, s->EraseBlock) : s->StartPtrDataSec;
    s->EraseBlockHeaderPtr = static_cast<std::uint16_t>((s->EraseBlockHeaderPtr + 1) % 4);
    s->EraseBlockCounter = static_cast<std::uint16_t>(s->EraseBlockCounter + 1);
    return r;
}

// Hands buffer b to the service at the write position and moves on.
int request_buffer(zuflash_state_handle* s, std::uint32_t b) {
    int r = zuflash_command_request(ZUFLASH_CMD_WRITE, 2, s->WritePtrBase + s->WritePtrOffset,
                                    bsim::board_addr(buffer_of(s, b)), &s->TempBufferIndex[b]);
    advance(s);
    int e = erase_ahead(s);
    return r != 0 ? r : e;
}

// A buffer has just been filled.
int buffer_full(zuflash_state_handle* s) {
    std::uint32_t full = s->TempBufferWritePtr;
    s->TempBufferFuelLevel = static_cast<std::uint16_t>(s->TempBufferFuelLevel + 1);
    // The wait for the erases comes first, also with every buffer pending:
    // a producer that keeps the buffers full also keeps the erases queued
    // behind its writes, and the next block may not have been erased yet.
    bool last_chunk = s->WritePtrOffset + ZUFLASH_CHUNK >= s->BlockSize;
    if (last_chunk && s->EraseBlockCounter == 2)
        s->TempBufferOverrun = 2;
    else if (s->TempBufferFuelLevel < s->NumOfTempBuffer)
        next_buffer(s);
    else
        s->TempBufferOverrun = 1;
    if (s->TempBufferOverrun == 2)
        return 0;
    return request_buffer(s, full);
}

// A ring whose every block holds data at its start shows the search no
// border: a power cut came while the erases ahead were still queued behind
// a producer's writes. The block after the one being written (the first
// with an erased last chunk; with none, the start block) holds the oldest
// data and is erased here, with its header back, before anything is
// written, so that the search finds the border again and no write lands on
// data. False when that erase failed.
bool clear_block_ahead(zuflash_state_handle* s, bool* used) {
    std::uint32_t n = s->NumOfDataBlocks;
    for (std::uint32_t k = 0; k < n; ++k)
        if (!used[k])
            return true;
    std::uint32_t ahead = 0;
    for (std::uint32_t k = 0; k < n; ++k) {
        if (chunk_erased(zuflash_flight_rec_block(s, k) + s->BlockSize - ZUFLASH_CHUNK)) {
            // A ring of one block goes on in its only block while it has room.
            if (n == 1)
                return true;
            ahead = (k + 1) % n;
            break;
        }
    }
    std::uint32_t block = zuflash_flight_rec_block(s, ahead);
    if (flashalvor_clear(block, s->BlockSize) != FLASHALVOR_OK ||
        flashalvor_block_write32(block, ZUFLASH_HEADER_WORDS,
                                 s->HeaderCopy + kEntryWords * ahead) != FLASHALVOR_OK)
        return false;
    used[ahead] = false;
    return true;
}

} // namespace

std::uint32_t zuflash_flight_rec_block(const zuflash_state_handle* s, std::uint32_t k) {
    if (k == 0)
        return s->StartPtrDataSec;
    // Word 6 of the previous block's header: its successor.
    return s->HeaderCopy[kEntryWords * (k - 1) + 6];
}

zuflash_state_handle* zuflash_flight_rec_init(zuflash_handle_type* h, zuflash_state_handle* s) {
    std::uint32_t start = h->flight_rec_start_data[ZUFLASH_RECORDER_SLOT];
    std::uint32_t head = h->flight_rec_start_block;
    std::uint32_t bs = zualvor_cfg_section->__cfg_flash_block_size;
    if (start == ZUFLASH_UNKNOWN || head == ZUFLASH_UNKNOWN ||
        bs < ZUFLASH_DATA_START_OFFSET + ZUFLASH_CHUNK) {
        set_error(ZUFLASH_ERR_NO_HEAD);
        return nullptr;
    }
    std::uint32_t first[ZUFLASH_HEADER_WORDS];
    flashalvor_block_read32(start, ZUFLASH_HEADER_WORDS, first);
    std::uint32_t n = first[4];
    if (n == 0 || n > h->number_of_blocks)
        n = 1;
    std::uint32_t mode = 0;
    flashalvor_read32(head + (ZUFLASH_RECORDER_SLOT + 1) * ZUFLASH_RECORDER_SLOT_SIZE + 28, &mode);

    *s = zuflash_state_handle{};
    s->StartPtrDataSec = start;
    s->FlashMode = mode == 1 ? 1 : 0;
    s->EraseBlock = static_cast<std::uint16_t>(n);
    s->WritePtrBase = start;
    s->DataStartOffset = ZUFLASH_DATA_START_OFFSET;
    s->WritePtrOffset = ZUFLASH_DATA_START_OFFSET;
    s->BlockSize = bs;
    s->HeaderCopy = static_cast<std::uint32_t*>(brt::malloc(std::size_t{n} * kEntryWords * 4));
    if (s->HeaderCopy == nullptr) {
        set_error(ZUFLASH_ERR_FLREC_MEMORY);
        return nullptr;
    }
    // The chain's headers, walked once; a chain cut short is used as far as
    // it reaches.
    std::uint32_t cur = start;
    std::uint32_t k = 0;
    for (; k < n; ++k) {
        std::uint32_t* e = s->HeaderCopy + kEntryWords * k;
        flashalvor_block_read32(cur, ZUFLASH_HEADER_WORDS, e);
        for (std::uint32_t i = ZUFLASH_HEADER_WORDS; i < kEntryWords; ++i)
            e[i] = 0xFFFFFFFFu;
        if (e[0] != ZUFLASH_DATA)
            break;
        std::uint32_t next = e[6];
        if (k + 1 < n && (next < FLASHALVOR_BASE || (next - FLASHALVOR_BASE) % bs != 0 ||
                          next - FLASHALVOR_BASE >= zualvor_cfg_section->__cfg_flash_size)) {
            ++k;
            break;
        }
        cur = next;
    }
    if (k == 0)
        k = 1;
    n = k;
    s->NumOfDataBlocks = static_cast<std::uint16_t>(n);
    s->EraseBlock = static_cast<std::uint16_t>(n);

    zuflash_flight_rec_border_get(s);

    zuflash_queue_handle q{0, &s->NumOfVariables, &s->NumOfTempBuffer, &s->TempBuffer,
                           &s->TempBufferIndex};
    if (!zuflash_queue_handle_register(q)) {
        set_error(ZUFLASH_ERR_QUEUES);
        return nullptr;
    }
    if (!zuflash_state_handle_register(s)) {
        set_error(ZUFLASH_ERR_STATES);
        return nullptr;
    }
    return s;
}

void zuflash_flight_rec_border_get(zuflash_state_handle* s) {
    std::uint32_t n = s->NumOfDataBlocks;
    std::uint32_t start = s->StartPtrDataSec;
    std::uint32_t bs = s->BlockSize;
    s->FlashFullFlag = 0;
    bool used[ZUFLASH_MAX_BLOCKS];
    for (std::uint32_t k = 0; k < n; ++k)
        used[k] = !chunk_erased(zuflash_flight_rec_block(s, k) + s->DataStartOffset);
    if (s->FlashMode == 1 && !clear_block_ahead(s, used)) {
        // The block ahead could not be erased: refuse data rather than
        // write over it.
        s->WritePtrBase = ZUFLASH_UNKNOWN;
        s->FlashFullFlag = 1;
        return;
    }
    std::int32_t write_k = -1, oldest_k = -1;
    for (std::uint32_t k = 0; k < n; ++k) {
        std::uint32_t prev = k == 0 ? n - 1 : k - 1;
        if (!used[k] && used[prev] && write_k < 0)
            write_k = static_cast<std::int32_t>(prev);
        if (used[k] && !used[prev] && oldest_k < 0)
            oldest_k = static_cast<std::int32_t>(k);
    }
    if (write_k < 0 && oldest_k < 0) {
        s->ErasePtr = start;
        if (s->FlashMode != 1 && used[0]) {
            s->WritePtrBase = ZUFLASH_UNKNOWN;
            s->FlashFullFlag = 1;
            return;
        }
        s->WritePtrBase = start;
        s->WriteBlock = 0;
    } else {
        if (write_k < 0)
            write_k = 0;
        s->WriteBlock = static_cast<std::uint16_t>(write_k);
        s->WritePtrBase = zuflash_flight_rec_block(s, s->WriteBlock);
        if (oldest_k >= 0) {
            s->EraseBlock = static_cast<std::uint16_t>(oldest_k);
            s->ErasePtr = zuflash_flight_rec_block(s, s->EraseBlock);
        } else {
            s->ErasePtr = start;
        }
    }
    // The first erased chunk of the write block, by halving.
    std::uint32_t block = s->WritePtrBase;
    std::uint32_t step = bs / 2;
    std::uint32_t p = block + step;
    while (step >= ZUFLASH_CHUNK) {
        step /= 2;
        if (chunk_erased(p)) {
            if (step >= ZUFLASH_CHUNK)
                p -= step;
        } else {
            p += step >= ZUFLASH_CHUNK ? step : ZUFLASH_CHUNK;
        }
    }
    std::uint32_t offset = p - block;
    // The header's reserved words read erased too: data never start before
    // their offset.
    if (offset < s->DataStartOffset)
        offset = s->DataStartOffset;
    s->WritePtrOffset = offset;
    if (offset < bs)
        return;
    s->WritePtrOffset = s->DataStartOffset;
    if (s->WriteBlock + 1u < n) {
        s->WriteBlock = static_cast<std::uint16_t>(s->WriteBlock + 1);
        s->WritePtrBase = zuflash_flight_rec_block(s, s->WriteBlock);
    } else if (s->FlashMode == 1) {
        s->WriteBlock = 0;
        s->WritePtrBase = start;
    } else {
        s->WritePtrBase = ZUFLASH_UNKNOWN;
        s->FlashFullFlag = 1;
    }
}

int zuflash_flight_rec_write32(zuflash_state_handle* s, std::uint32_t count,
                               const std::uint32_t* words) {
    tessal_interrupts_masked masked;
    // No buffers before the service started, nothing to write to when full,
    // and no room while an overrun waits for the check to clear it.
    if (s->TempBuffer == nullptr || s->FlashFullFlag != 0 || s->WritePtrBase == ZUFLASH_UNKNOWN ||
        s->TempBufferFuelLevel >= s->NumOfTempBuffer || s->TempBufferOverrun != 0) {
        s->DataLostCnt += count;
        return ZUFLASH_AREA_REFUSED;
    }
    int result = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        buffer_of(s, s->TempBufferWritePtr)[s->TempBufferCounter] = words[i];
        s->TempBufferCounter = static_cast<std::uint16_t>(s->TempBufferCounter + 1);
        if (s->TempBufferCounter < 16)
            continue;
        if (int r = buffer_full(s))
            result = r;
        bool stopped = s->TempBufferOverrun != 0 || s->FlashFullFlag != 0;
        std::uint32_t lost = count - i - 1;
        if (stopped && lost > 0) {
            s->DataLostCnt += lost;
            return ZUFLASH_AREA_REFUSED;
        }
    }
    return result;
}

int zuflash_flight_rec_overwrite32(zuflash_state_handle* s, std::uint32_t count,
                                   const std::uint32_t* words) {
    tessal_interrupts_masked masked;
    if (s->TempBuffer == nullptr || count > 16 || s->TempBufferCounter < count)
        return ZUFLASH_AREA_SHORT;
    std::uint32_t* b = buffer_of(s, s->TempBufferWritePtr);
    for (std::uint32_t i = 0; i < count; ++i)
        b[s->TempBufferCounter - count + i] = words[i];
    return 0;
}

int zuflash_flight_rec_exec_check(zuflash_state_handle* s) {
    tessal_interrupts_masked masked;
    if (s->TempBuffer == nullptr)
        return 0;
    // A buffer waiting for erases (overrun 2) is counted but not handed over.
    std::uint32_t handed = s->TempBufferFuelLevel - (s->TempBufferOverrun == 2 ? 1u : 0u);
    while (handed > 0) {
        int r = zuflash_command_executed(2, s->TempBufferIndex[s->TempBufferIndexPtr]);
        if (r == 2)
            return ZUFLASH_AREA_FAILED;
        if (r != 1)
            break;
        s->TempBufferIndexPtr =
            static_cast<std::uint16_t>((s->TempBufferIndexPtr + 1u) % s->NumOfTempBuffer);
        s->TempBufferFuelLevel = static_cast<std::uint16_t>(s->TempBufferFuelLevel - 1);
        --handed;
    }
    std::uint32_t slots = zuflash_result_slots();
    while (s->EraseBlockCounter > 0) {
        std::int32_t header = s->EraseBlockIndex[s->EraseBlockIndexPtr];
        // The erase's slot is the one before its header rewrite's, wrapping
        // like the slot counter (a plain index - 1 missed slot R - 1).
        std::int32_t erase =
            header < 0 ? -1 : static_cast<std::int32_t>((header + slots - 1) % slots);
        if (zuflash_command_executed(3, erase) == 2)
            return ZUFLASH_AREA_FAILED;
        int r = zuflash_command_executed(3, header);
        if (r == 2)
            return ZUFLASH_AREA_FAILED;
        if (r != 1)
            break;
        s->EraseBlockIndexPtr = static_cast<std::uint16_t>((s->EraseBlockIndexPtr + 1) % 4);
        s->EraseBlockCounter = static_cast<std::uint16_t>(s->EraseBlockCounter - 1);
    }
    if (s->TempBufferFuelLevel >= s->NumOfTempBuffer || s->TempBufferOverrun == 0)
        return 0;
    int result = 0;
    if (s->TempBufferOverrun == 2) {
        if (s->EraseBlockCounter == 2)
            return 0;
        result = request_buffer(s, s->TempBufferWritePtr);
    }
    next_buffer(s);
    s->DataLostCnt = 0;
    s->TempBufferOverrun = 0;
    return result;
}
