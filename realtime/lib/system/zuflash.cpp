/*
 * Divides the flash into equal blocks and joins them into chains through a header at the start of
 * each block in use. zuflash_handle_get scans these headers into a RAM handle and completes or
 * erases chains that were left unfinished; allocating, freeing, burning and loading then work from
 * that handle, so the scan has to come first. Allocation and freeing change flash and handle
 * together. Refused requests leave a code in the configuration section, which
 * zuflash_error_handler turns into a message, while a driver failure during administration work
 * stops the program in a polling loop.
 */
#include "zuflash.h"

#include <cstddef>
#include <cstring>

#include "alvor/zualvor_cfg.h"
#include "boardmem.h"
#include "cpu.h"
#include "flashalvor.h"
#include "hwaccess.h"
#include "runtime.h"
#include "zucrc.h"
#include "zumsg.h"
#include "zuvcm.h"

// The functions here work on the handle passed to them and do not refer to this instance by name.
zuflash_handle_type zualvor_flash_handle;

namespace {

cfg_section_type* cfg() {
    return zualvor_cfg_section;
}
// Read from the configuration section at each use. is_block_start divides by it, so a size of 0
// must go with number_of_blocks 0; scan sees to that by returning early.
std::uint32_t block_size() {
    return cfg()->__cfg_flash_block_size;
}

// A driver failure during administration work leaves the flash in a state
// only the next start-up can repair: stop here and let the host read why.
[[noreturn]] void stop_on_flash_error(int result) {
    cfg()->__cfg_flash_error_state = static_cast<std::uint32_t>(result);
    for (;;)
        bsim::poll();
}

// Lets the administration code go on without error paths of its own: a bad driver result does not
// come back from here. Code that has to report a failure to its caller, such as
// zuflash_block_status_get, tests the driver result itself.
void check(int result) {
    if (result != FLASHALVOR_OK)
        stop_on_flash_error(result);
}

// The struct is copied as raw memory, so its field order is the flash layout, and w must hold at
// least sizeof *h bytes.
void header_from_words(const std::uint32_t* w, zuflash_block_header* h) {
    std::memcpy(h, w, sizeof *h);
}

// Works on a blank block too: usage then reads as ZUFLASH_UNKNOWN, which scan takes as the sign of
// a free block.
zuflash_block_header read_header(std::uint32_t block) {
    std::uint32_t w[ZUFLASH_HEADER_WORDS];
    check(flashalvor_block_read32(block, ZUFLASH_HEADER_WORDS, w));
    zuflash_block_header h;
    header_from_words(w, &h);
    return h;
}

// The target block must be blank. Fields holding ZUFLASH_UNKNOWN remain programmable afterwards,
// which zuflash_chain_malloc needs for filling in the next-block word later.
void write_header(std::uint32_t block, const zuflash_block_header& h) {
    std::uint32_t w[ZUFLASH_HEADER_WORDS];
    std::memcpy(w, &h, sizeof h);
    check(flashalvor_block_write32(block, ZUFLASH_HEADER_WORDS, w));
}

zuflash_block_header new_header(std::uint32_t usage, std::uint32_t appl, std::uint32_t para,
                                std::uint32_t number, std::uint32_t length, std::uint32_t previous,
                                std::uint32_t next) {
    zuflash_block_header h;
    h.usage = usage;
    h.appl_switch_assignment = appl;
    h.para_switch_assignment = para;
    h.chain_number = number;
    h.chain_length = length;
    h.previous_block = previous;
    h.next_block = next;
    h.flash_block_header_size = ZUFLASH_HEADER_SIZE;
    h.flash_struct_version = ZUFLASH_STRUCT_VERSION;
    // Reserved words keep the erased value, so writing the header does not use them up.
    for (std::uint32_t& r : h.reserved)
        r = ZUFLASH_UNKNOWN;
    return h;
}

void erase_block(std::uint32_t block) {
    check(flashalvor_clear(block, block_size()));
}

// Tells whether an address taken from flash may be followed as a link. With a block size of 0x4000
// and 8 blocks, offset 0x1C000 passes as index 7, 0x20000 fails as index 8, and 0x4004 fails on
// the remainder. The test for 0 blocks must come first, as it also guards the division.
bool is_block_start(const zuflash_handle_type* h, std::uint32_t address) {
    if (h->number_of_blocks == 0 || address < FLASHALVOR_BASE)
        return false;
    std::uint32_t off = address - FLASHALVOR_BASE;
    return off % block_size() == 0 && off / block_size() < h->number_of_blocks;
}

// The first word serves as usage tag and free marker in one, so a single-word read is enough to
// tell whether a block is free or belongs to a given use.
std::uint32_t first_word(std::uint32_t block) {
    std::uint32_t w = 0;
    check(flashalvor_read32(block, &w));
    return w;
}

// The block of the given use, slot and chain position, or ZUFLASH_UNKNOWN.
std::uint32_t find_block(const zuflash_handle_type* h, std::uint32_t usage, bool match_slot,
                         std::uint32_t slot, bool match_number, std::uint32_t number,
                         std::uint32_t except) {
    for (std::uint32_t i = 0; i < h->number_of_blocks; ++i) {
        std::uint32_t b = h->block[i];
        // The cheap one-word test comes first, so that the full header is read just for blocks of
        // the wanted use.
        if (b == except || first_word(b) != usage)
            continue;
        zuflash_block_header hd = read_header(b);
        if (match_slot && hd.appl_switch_assignment != slot)
            continue;
        if (match_number && hd.chain_number != number)
            continue;
        return b;
    }
    return ZUFLASH_UNKNOWN;
}

// Completes a chain whose set-up was cut: every successor that lacks its
// header gets one. The walk stops after the chain's length (and never runs
// longer than the flash has blocks) or at anything that is not a block start.
void complete_chain(zuflash_handle_type* h, std::uint32_t first, std::uint32_t usage,
                    bool match_slot) {
    std::uint32_t cur = first;
    zuflash_block_header hd = read_header(cur);
    // A length read from flash may be garbage; capping it at the block count keeps a circular
    // chain from holding the walk forever.
    std::uint32_t limit =
        hd.chain_length < h->number_of_blocks ? hd.chain_length : h->number_of_blocks;
    for (std::uint32_t steps = 0; steps < limit; ++steps) {
        std::uint32_t next = hd.next_block;
        if (next == ZUFLASH_UNKNOWN || !is_block_start(h, next) || next == cur)
            return;
        std::uint32_t tag = first_word(next);
        if (tag != usage) {
            if (tag != ZUFLASH_UNKNOWN)
                return; // someone else's block: the chain ends here
            // The blank block follows number k, so it becomes k + 1 and its own successor is
            // sought as k + 2. If block 1 points to a blank block, that one becomes number 2 and
            // links to a block numbered 3 when there is one. Otherwise its next link stays
            // ZUFLASH_UNKNOWN and the walk ends on the next pass.
            std::uint32_t after = find_block(h, usage, match_slot, hd.appl_switch_assignment, true,
                                             hd.chain_number + 2, next);
            zuflash_block_header n =
                new_header(usage, hd.appl_switch_assignment, hd.para_switch_assignment,
                           hd.chain_number + 1, hd.chain_length, cur, after);
            std::memcpy(n.reserved, hd.reserved, sizeof n.reserved);
            write_header(next, n);
            // scan counted this block as free because its tag was blank. The guard keeps the
            // unsigned counter from wrapping below 0.
            if (h->number_of_free_blocks > 0)
                --h->number_of_free_blocks;
        }
        cur = next;
        hd = read_header(cur);
    }
}

// Reconciles two records of where a recorder's data starts: the DATA headers, which scan has
// already entered into the handle, and the address noted in the recorder's slot of the HEAD block.
// Needs a valid flight_rec_start_block and a complete block table.
void recorder_repair(zuflash_handle_type* h) {
    std::uint32_t head = h->flight_rec_start_block;
    for (std::uint32_t s = 0; s < ZUFLASH_RECORDER_SLOTS; ++s) {
        // Slot s begins s + 1 slot sizes into the block, because the block header occupies the
        // start. Slot 1 therefore lies between 2 and 3 slot sizes, and a block shorter than 3 slot
        // sizes cannot hold it.
        std::uint32_t place = head + (s + 1) * ZUFLASH_RECORDER_SLOT_SIZE;
        if ((s + 2) * ZUFLASH_RECORDER_SLOT_SIZE > block_size())
            break; // slots that do not fit a small block were never written
        std::uint32_t words[3];
        check(flashalvor_block_read32(place, 3, words));
        std::uint32_t start = words[2];
        // The noted address counts just where scan found no first DATA block for this slot, so an
        // existing header takes precedence over the note.
        if (start != ZUFLASH_UNKNOWN && h->flight_rec_start_data[s] == ZUFLASH_UNKNOWN &&
            is_block_start(h, start)) {
            h->flight_rec_start_data[s] = start;
            ++h->number_of_flight_recs;
        }
        std::uint32_t ds = h->flight_rec_start_data[s];
        if (ds == ZUFLASH_UNKNOWN)
            continue;
        // Three cases follow: a DATA tag means that at most later links are missing, a blank tag
        // means the first header itself was not written, and a different tag means the block
        // belongs to another use and is left alone.
        std::uint32_t tag = first_word(ds);
        if (tag == ZUFLASH_DATA) {
            complete_chain(h, ds, ZUFLASH_DATA, true);
            continue;
        }
        if (tag != ZUFLASH_UNKNOWN)
            continue;
        // The first header is lost, but a later block of the same recorder may have survived. Its
        // chain length is taken over and it becomes the successor; with no such block, the
        // recorder gets a chain of one.
        std::uint32_t other = find_block(h, ZUFLASH_DATA, true, s, false, 0, ds);
        std::uint32_t length = 1;
        if (other != ZUFLASH_UNKNOWN)
            length = read_header(other).chain_length;
        write_header(
            ds, new_header(ZUFLASH_DATA, s, ZUFLASH_UNKNOWN, 0, length, ZUFLASH_UNKNOWN, other));
        if (h->number_of_free_blocks > 0)
            --h->number_of_free_blocks;
    }
}

#ifndef TESSAL_HIL_UPDATER_BUILD
// Repairs the custom chain from whichever end is known. With an indexed first block it fills in
// later links; otherwise it uses the block numbered 1, passed as second, to find and rewrite the
// first one.
void custom_repair(zuflash_handle_type* h, std::uint32_t second) {
    if (h->custom_start_block != ZUFLASH_UNKNOWN) {
        complete_chain(h, h->custom_start_block, ZUFLASH_CUST, false);
        return;
    }
    if (second == ZUFLASH_UNKNOWN)
        return;
    zuflash_block_header s = read_header(second);
    std::uint32_t first = s.previous_block;
    // The first block is rebuilt only if it is blank; a block with a tag has an owner and must not
    // be written.
    if (!is_block_start(h, first) || first_word(first) != ZUFLASH_UNKNOWN)
        return;
    write_header(first, new_header(ZUFLASH_CUST, ZUFLASH_UNKNOWN, ZUFLASH_UNKNOWN, 0,
                                   s.chain_length, ZUFLASH_UNKNOWN, second));
    // scan passed over this block as free, so it has to be entered and taken off the free count
    // here.
    h->custom_start_block = first;
    if (h->number_of_free_blocks > 0)
        --h->number_of_free_blocks;
}
#endif

// zuflash_chain_malloc clears the code when it starts, and zuflash_error_handler clears it after
// reporting, so the code belongs to the latest request that set it.
void set_error(std::uint32_t code) {
    cfg()->__cfg_zuflash_error_state = code;
}

// With a location value of 1 there is a recorder slot per application switch; otherwise the switch
// is ignored and slot 4 is shared. The switch is passed on unchecked, so the caller has to test
// the range of the result.
std::uint32_t recorder_slot(std::uint32_t appl_switch) {
    return std::uint32_t(cfg()->__cfg_bs_appl_location) == 1 ? appl_switch : 4u;
}

// Enters a chain's first block into the handle; false for a block whose
// switch or slot is out of range (it stays used, but is not indexed).
bool index_block(zuflash_handle_type* h, std::uint32_t block, const zuflash_block_header& hd) {
    // Used by scan with headers read from flash and by zuflash_chain_malloc with a header it has
    // just composed, so both fill the handle by the same rules.
    std::uint32_t a = hd.appl_switch_assignment;
    std::uint32_t p = hd.para_switch_assignment;
    switch (hd.usage) {
    case ZUFLASH_APPL:
        if (a >= 4)
            return false;
        h->application[a].appl_start_block = block;
        ++h->number_of_applications;
        return true;
    case ZUFLASH_PARA:
        if (a >= 4 || p >= 4)
            return false;
        h->application[a].para_start_block[p] = block;
        ++h->application[a].number_of_para_sets;
        return true;
    case ZUFLASH_HEAD:
        h->flight_rec_start_block = block;
        return true;
    case ZUFLASH_DATA:
        // For DATA blocks the application field holds a recorder slot, which is why its bound
        // differs from the 4 switch positions used above.
        if (a >= ZUFLASH_RECORDER_SLOTS)
            return false;
        h->flight_rec_start_data[a] = block;
        ++h->number_of_flight_recs;
        return true;
    case ZUFLASH_NVDA:
        h->nvdata_start_block = block;
        return true;
#ifndef TESSAL_HIL_UPDATER_BUILD
    case ZUFLASH_CUST:
        h->custom_start_block = block;
        return true;
#endif
    default:
        return false;
    }
}

// The blocks of a chain in order, at most the flash's block count.
std::uint32_t chain_blocks(const zuflash_handle_type* h, std::uint32_t first, std::uint32_t* out) {
    // out must have room for ZUFLASH_MAX_BLOCKS entries, since the count is bounded by
    // number_of_blocks. A broken link ends the list early, so callers must use the returned count
    // and not the chain length in the header.
    std::uint32_t n = 0;
    std::uint32_t cur = first;
    zuflash_block_header hd = read_header(cur);
    std::uint32_t limit =
        hd.chain_length < h->number_of_blocks ? hd.chain_length : h->number_of_blocks;
    while (n < limit) {
        out[n++] = cur;
        std::uint32_t next = read_header(cur).next_block;
        if (next == ZUFLASH_UNKNOWN || !is_block_start(h, next))
            break;
        cur = next;
    }
    return n;
}

// Streams words into a chain's usable space from a byte position on.
class ChainStream {
public:
    // Keeps the pointer without copying the list, so blocks must outlive the stream. The usable
    // size must not be 0, because positions are divided by it.
    ChainStream(const zuflash_handle_type* h, const std::uint32_t* blocks, std::uint32_t count)
        : usable_(h->usable_block_size), blocks_(blocks), count_(count) {}

    // Flash address of a byte position, 0 past the chain.
    std::uint32_t address_of(std::uint32_t pos) const {
        // Positions count usable bytes and skip the block headers. With 1000 usable bytes per
        // block and two blocks, position 1004 is byte 4 behind the second block's header, and
        // position 2000 falls into a third block, which gives 0.
        std::uint32_t k = pos / usable_;
        if (k >= count_)
            return 0;
        return blocks_[k] + ZUFLASH_HEADER_SIZE + pos % usable_;
    }
    // Position of a flash address in the chain, or false.
    bool position_of(std::uint32_t address, std::uint32_t* pos) const {
        // Inverse of address_of, used to check addresses stored in flash. An address inside a
        // block header, or just behind the last usable byte of a block, has no position.
        for (std::uint32_t k = 0; k < count_; ++k) {
            std::uint32_t data = blocks_[k] + ZUFLASH_HEADER_SIZE;
            if (address >= data && address - data < usable_) {
                *pos = k * usable_ + (address - data);
                return true;
            }
        }
        return false;
    }
    // Writes words read by `source(i)` from position pos on, chunk by chunk,
    // each chunk ending at a block end.
    template <typename Source>
    int write(std::uint32_t pos, std::uint32_t words, Source source) const {
        // The words pass through this buffer because source delivers them one by one while the
        // driver takes an array. On an error, chunks written before it stay in flash.
        std::uint32_t buf[64];
        std::uint32_t i = 0;
        while (i < words) {
            std::uint32_t at = address_of(pos + 4 * i);
            if (at == 0)
                return FLASHALVOR_RANGE;
            // The chunk is the smallest of the words left, the room in the block and the buffer.
            // With 1000 usable bytes, 100 words from position 900 go out as 25 words to the block
            // end, then 64, then 11. pos must be a multiple of 4; otherwise room could become 0
            // and the loop would not advance.
            std::uint32_t room = (usable_ - (pos + 4 * i) % usable_) / 4;
            std::uint32_t n = words - i;
            if (n > room)
                n = room;
            if (n > 64)
                n = 64;
            for (std::uint32_t k = 0; k < n; ++k)
                buf[k] = source(i + k);
            if (int r = flashalvor_block_write32(at, n, buf))
                return r;
            i += n;
        }
        return FLASHALVOR_OK;
    }
    // Counterpart of write with the same chunking and the same demand that pos be a multiple of 4.
    // sink gets the index relative to pos and the word, and may already have received earlier
    // chunks when an error is returned.
    template <typename Sink> int read(std::uint32_t pos, std::uint32_t words, Sink sink) const {
        std::uint32_t buf[64];
        std::uint32_t i = 0;
        while (i < words) {
            std::uint32_t at = address_of(pos + 4 * i);
            if (at == 0)
                return FLASHALVOR_RANGE;
            std::uint32_t room = (usable_ - (pos + 4 * i) % usable_) / 4;
            std::uint32_t n = words - i;
            if (n > room)
                n = room;
            if (n > 64)
                n = 64;
            if (int r = flashalvor_block_read32(at, n, buf))
                return r;
            for (std::uint32_t k = 0; k < n; ++k)
                sink(i + k, buf[k]);
            i += n;
        }
        return FLASHALVOR_OK;
    }

private:
    std::uint32_t usable_;
    const std::uint32_t* blocks_;
    std::uint32_t count_;
};

// The first mask refuses an address with bit 31, 30, 28 or 27 set but lets bit 29 through, so
// 0x20001000 and 0x00001000 both give offset 0x1000, while 0x28000000 is refused. The sum is made
// in 64 bits so that a large length cannot wrap round and pass.
bool ram_range(std::uint32_t address, std::uint32_t bytes) {
    // Board RAM through the uncached alias (or its cached view).
    std::uint32_t mem = cfg()->__cfg_mem_size;
    std::uint32_t off = address & 0x07FFFFFFu;
    return (address & 0xD8000000u) == 0 && std::uint64_t{off} + bytes <= mem;
}

} // namespace

// Can be called repeatedly: once the module's status is 1 the call returns at once. The status is
// set last, after the registration.
void zuflash_vcm_register() {
    if (vcm_module_status_get(vcm_module_find(4387, nullptr)) == 1)
        return;
    vcm_module_descriptor_type* e =
        vcm_module_register(4387, vcm_module_find(VCM_ID_TESSAL_ALVOR, nullptr),
                            "Flash Administration Module", 1, 2, 0, 15, 0, 0, 0, 0);
    vcm_module_status_set(e, 1);
}

namespace {
// Rebuilds the handle from what the flash holds, whatever was in it before. This is not a pure
// read: blocks with an interrupted erase are cleared and the repairs at the end write missing
// headers.
void scan(zuflash_handle_type* h) {
    std::memset(h, 0, sizeof *h);
    // Absent entries are marked with ZUFLASH_UNKNOWN, as 0 from the memset would be taken for a
    // block address.
    for (std::uint32_t& b : h->block)
        b = ZUFLASH_UNKNOWN;
    for (zuflash_application& a : h->application) {
        a.appl_start_block = ZUFLASH_UNKNOWN;
        for (std::uint32_t& p : a.para_start_block)
            p = ZUFLASH_UNKNOWN;
    }
    h->flight_rec_start_block = ZUFLASH_UNKNOWN;
    for (std::uint32_t& d : h->flight_rec_start_data)
        d = ZUFLASH_UNKNOWN;
    h->nvdata_start_block = ZUFLASH_UNKNOWN;
    h->custom_start_block = ZUFLASH_UNKNOWN;
    std::uint32_t bs = block_size();
    if (bs <= ZUFLASH_HEADER_SIZE || bs % 4 != 0)
        return; // no usable blocks: an empty handle
    // A remainder smaller than a block is left out, as are blocks beyond the table: 0x90000 bytes
    // with blocks of 0x20000 give 4 blocks. The count is set before the loop because
    // is_block_start depends on it.
    std::uint32_t n = cfg()->__cfg_flash_size / bs;
    h->number_of_blocks = n < ZUFLASH_MAX_BLOCKS ? n : ZUFLASH_MAX_BLOCKS;
    h->usable_block_size = bs - ZUFLASH_HEADER_SIZE;

    std::uint32_t second_custom = ZUFLASH_UNKNOWN;
    for (std::uint32_t i = 0; i < h->number_of_blocks; ++i) {
        std::uint32_t b = FLASHALVOR_BASE + i * bs;
        h->block[i] = b;
        std::uint32_t lock = 0;
        check(flashalvor_query_block_status_read(b, &lock));
        // This has to happen before the header is read, so that the cleared block reads as blank
        // below and counts as free.
        if ((lock & 0x00020002) == 0x00020002)
            erase_block(b); // its last erase was interrupted
        zuflash_block_header hd = read_header(b);
        if (hd.usage == ZUFLASH_UNKNOWN) {
            ++h->number_of_free_blocks;
            continue;
        }
        // The handle holds first blocks; later links are reached through their predecessors.
        if (hd.chain_number == 0) {
            index_block(h, b, hd);
            continue;
        }
#ifndef TESSAL_HIL_UPDATER_BUILD
        // Remembered in case the first block of the custom chain has no header, since this block's
        // back link is then the way to find it.
        if (hd.usage == ZUFLASH_CUST && hd.chain_number == 1)
            second_custom = b;
#endif
    }
    // The repairs must wait until the loop is done: find_block walks the whole block table, and
    // the repairs lower a free count that has to be complete.
    if (h->flight_rec_start_block != ZUFLASH_UNKNOWN)
        recorder_repair(h);
#ifndef TESSAL_HIL_UPDATER_BUILD
    custom_repair(h, second_custom);
#else
    (void)second_custom;
#endif
}

// A block of this module's layout (a known tag and its header size), as
// opposed to blocks of other owners, which are never touched.
bool ours(const zuflash_block_header& hd) {
    // The tag alone does not decide, because another owner's first word may happen to have the
    // same value. ZUFLASH_CUST is recognised in the updater build as well, although index_block
    // does not enter it there.
    switch (hd.usage) {
    case ZUFLASH_APPL:
    case ZUFLASH_PARA:
    case ZUFLASH_HEAD:
    case ZUFLASH_DATA:
    case ZUFLASH_NVDA:
    case ZUFLASH_CUST:
        return hd.flash_block_header_size == ZUFLASH_HEADER_SIZE;
    default:
        return false;
    }
}

// After the repairs every chain must be whole: a chain whose allocation or
// freeing was cut short (too few links, a link that does not point back, a
// tail without its first block) is erased, so that areas are whole or gone.
// True when something was erased.
bool discard_broken_chains(const zuflash_handle_type* h) {
    std::uint32_t n = h->number_of_blocks;
    // Marks, by block index, the links of chains already found whole. Whatever is unmarked after
    // the first loop and still carries a link number above 0 is a leftover.
    bool reached[ZUFLASH_MAX_BLOCKS] = {};
    bool erased = false;
    std::uint32_t bs = block_size();
    std::uint32_t links[ZUFLASH_MAX_BLOCKS];
    for (std::uint32_t i = 0; i < n; ++i) {
        zuflash_block_header hd = read_header(h->block[i]);
        if (!ours(hd) || hd.chain_number != 0)
            continue;
        std::uint32_t count = 0;
        // The length is checked before the walk because it bounds links: a value above the block
        // count would run past the array.
        bool whole = hd.chain_length >= 1 && hd.chain_length <= n;
        std::uint32_t cur = h->block[i];
        while (whole) {
            zuflash_block_header c = read_header(cur);
            // A link must have the first block's usage and length, carry the number expected at
            // this place, and not belong to a chain already accepted. The last condition keeps two
            // chains from sharing a block.
            if (c.usage != hd.usage || c.chain_number != count ||
                c.chain_length != hd.chain_length || reached[(cur - FLASHALVOR_BASE) / bs]) {
                whole = false;
                break;
            }
            links[count++] = cur;
            // Leaves before the next link is examined, so the last block's next_block has no
            // influence on the verdict.
            if (count == hd.chain_length)
                break;
            std::uint32_t next = c.next_block;
            // The link must hold in both directions; a successor that names another predecessor
            // belongs elsewhere.
            if (!is_block_start(h, next) || read_header(next).previous_block != cur) {
                whole = false;
                break;
            }
            cur = next;
        }
        if (whole) {
            for (std::uint32_t k = 0; k < count; ++k)
                reached[(links[k] - FLASHALVOR_BASE) / bs] = true;
            continue;
        }
        // Erases the links confirmed so far, not the block that failed the test, as that may be
        // part of another chain. If it is a stray link of this one, the loop below removes it.
        for (std::uint32_t k = 0; k < count; ++k)
            erase_block(links[k]);
        // Nothing was confirmed, for instance with a chain length of 0, so the first block has to
        // be erased explicitly or it would be found broken again.
        if (count == 0)
            erase_block(h->block[i]);
        erased = true;
    }
    // Links whose first block is gone: what a cut free left behind.
    for (std::uint32_t i = 0; i < n; ++i) {
        if (reached[i])
            continue;
        // The header is read afresh, so blocks erased by the first loop appear blank and are
        // passed over.
        zuflash_block_header hd = read_header(h->block[i]);
        if (ours(hd) && hd.chain_number != 0) {
            erase_block(h->block[i]);
            erased = true;
        }
    }
    return erased;
}
} // namespace

// Must run before the other handle functions. The result is 0 on each return, since driver
// failures do not come back from check.
int zuflash_handle_get(zuflash_handle_type* h) {
    scan(h);
    // A second scan sees the flash after the broken chains are gone; it finds
    // none left (each pass only erases).
    if (h->number_of_blocks != 0 && discard_broken_chains(h))
        scan(h);
    return 0;
}

// Reserves enough blocks for size bytes of usable space, headers not included, and returns the
// first block's address or 0. For NVDA, HEAD and CUST an existing chain is returned whatever its
// size. A size of 0 also gives 0, but without an error code.
std::uint32_t zuflash_chain_malloc(zuflash_handle_type* h, std::uint32_t size, std::uint32_t usage,
                                   std::uint32_t appl_switch, std::uint32_t para_switch) {
    set_error(0);
    if (size == 0)
        return 0;
    std::uint32_t slot = 0;
    switch (usage) {
    case ZUFLASH_PARA:
        // The comma expression stores the error code and then yields 0 as the return value.
        if (appl_switch >= 4)
            return set_error(ZUFLASH_ERR_APPL_SWITCH), 0;
        if (para_switch >= 4)
            return set_error(ZUFLASH_ERR_PARA_SWITCH), 0;
        // A parameter set belongs to an application, so the application has to be in flash first.
        if (h->application[appl_switch].appl_start_block == ZUFLASH_UNKNOWN)
            return set_error(ZUFLASH_ERR_NO_APPL), 0;
        if (h->application[appl_switch].para_start_block[para_switch] != ZUFLASH_UNKNOWN)
            return set_error(ZUFLASH_ERR_PARA_USED), 0;
        break;
    case ZUFLASH_NVDA:
        if (h->nvdata_start_block != ZUFLASH_UNKNOWN)
            return h->nvdata_start_block;
        break;
    case ZUFLASH_HEAD:
        if (h->flight_rec_start_block != ZUFLASH_UNKNOWN)
            return h->flight_rec_start_block;
        break;
#ifndef TESSAL_HIL_UPDATER_BUILD
    case ZUFLASH_CUST:
        if (h->custom_start_block != ZUFLASH_UNKNOWN)
            return h->custom_start_block;
        break;
#endif
    case ZUFLASH_DATA:
        if (h->flight_rec_start_block == ZUFLASH_UNKNOWN)
            return set_error(ZUFLASH_ERR_NO_HEAD), 0;
        slot = recorder_slot(appl_switch);
        if (slot >= ZUFLASH_RECORDER_SLOTS)
            return set_error(ZUFLASH_ERR_APPL_SWITCH), 0;
        if (h->flight_rec_start_data[slot] != ZUFLASH_UNKNOWN)
            return set_error(ZUFLASH_ERR_FLREC_EXISTS), 0;
        // From here on the slot takes the place of the switch, so the header stores what
        // index_block, recorder_repair and zuflash_chain_free later read as a recorder slot.
        appl_switch = slot;
        para_switch = ZUFLASH_UNKNOWN;
        break;
    case ZUFLASH_APPL:
        if (appl_switch >= 4)
            return set_error(ZUFLASH_ERR_APPL_SWITCH), 0;
        if (h->application[appl_switch].appl_start_block != ZUFLASH_UNKNOWN)
            return set_error(ZUFLASH_ERR_APPL_USED), 0;
        para_switch = ZUFLASH_UNKNOWN;
        break;
    default:
        return set_error(ZUFLASH_ERR_USAGE), 0;
    }
    std::uint32_t usable = h->usable_block_size;
    if (usable == 0)
        return set_error(ZUFLASH_ERR_NO_SPACE), 0;
    // Rounds up without adding to size first, which could overflow. With 1000 usable bytes, 2500
    // bytes need 2 + 1 = 3 blocks and 2000 bytes need exactly 2.
    std::uint32_t n = size / usable + (size % usable != 0 ? 1 : 0);
    if (n > h->number_of_free_blocks)
        return set_error(ZUFLASH_ERR_NO_SPACE), 0;
    h->number_of_free_blocks -= n;
    std::uint32_t first = ZUFLASH_UNKNOWN;
    std::uint32_t previous = ZUFLASH_UNKNOWN;
    std::uint32_t k = 0;
    for (std::uint32_t i = 0; i < h->number_of_blocks && k < n; ++i) {
        std::uint32_t b = h->block[i];
        // The flash itself decides whether a block is free, so blocks of other owners are passed
        // over too. The blocks of a chain need not be adjacent.
        if (first_word(b) != ZUFLASH_UNKNOWN)
            continue;
        // The predecessor points here before this block gets its header, so
        // a cut between the two is completed by the next start-up.
        if (previous != ZUFLASH_UNKNOWN)
            check(flashalvor_write32(previous + ZUFLASH_NEXT_BLOCK_OFFSET, b));
        // For two blocks A and B the writes are: A's header with number 0, A's next word pointing
        // to B, then B's header with number 1 and A as its predecessor.
        write_header(b,
                     new_header(usage, appl_switch, para_switch, k, n, previous, ZUFLASH_UNKNOWN));
        // The header's next word stays erased for the successor to program.
        if (first == ZUFLASH_UNKNOWN)
            first = b;
        previous = b;
        ++k;
    }
    if (first == ZUFLASH_UNKNOWN)
        return set_error(ZUFLASH_ERR_NO_SPACE), 0;
    // index_block looks at usage and switches, so a header composed here will do and the flash
    // need not be read back.
    zuflash_block_header hd =
        new_header(usage, appl_switch, para_switch, 0, n, ZUFLASH_UNKNOWN, ZUFLASH_UNKNOWN);
    index_block(h, first, hd);
    return first;
}

// Returns 0 for a free block, 1 for a used one and 2 for an address outside the flash or a failed
// read. The driver result is deliberately not passed to check, so this query returns even when the
// read fails.
int zuflash_block_status_get(std::uint32_t address) {
    std::uint32_t size = cfg()->__cfg_flash_size;
    if (address < FLASHALVOR_BASE || address - FLASHALVOR_BASE >= size)
        return 2;
    std::uint32_t w = 0;
    if (flashalvor_read32(flashalvor_block_address(address), &w) != FLASHALVOR_OK)
        return 2;
    return w != ZUFLASH_UNKNOWN ? 1 : 0;
}

// Accepts an address anywhere in any block of the chain: it goes back to the first block, removes
// the chain from the handle and erases forwards. Free blocks and addresses outside the flash are
// ignored.
void zuflash_chain_free(zuflash_handle_type* h, std::uint32_t address) {
    if (h->number_of_blocks == 0 || zuflash_block_status_get(address) != 1)
        return;
    std::uint32_t first = flashalvor_block_address(address);
    zuflash_block_header hd = read_header(first);
    // The step limit ends the walk if the back links form a circle. If a predecessor is missing or
    // has another use, freeing starts at the earliest link reached.
    for (std::uint32_t steps = 0; steps < h->number_of_blocks && hd.chain_number != 0; ++steps) {
        std::uint32_t prev = hd.previous_block;
        if (!is_block_start(h, prev) || first_word(prev) != hd.usage)
            break;
        first = prev;
        hd = read_header(first);
    }
    // Forget the chain by its own header: a DATA chain by its recorder slot.
    std::uint32_t a = hd.appl_switch_assignment;
    std::uint32_t p = hd.para_switch_assignment;
    // Clears the entry only if it names this very chain, so freeing a chain that is not indexed
    // leaves another one's entry and counter alone.
    auto forget = [&](std::uint32_t& entry, std::uint32_t* count) {
        if (entry != first)
            return;
        entry = ZUFLASH_UNKNOWN;
        if (count != nullptr && *count > 0)
            --*count;
    };
    switch (hd.usage) {
    case ZUFLASH_APPL:
        if (a < 4)
            forget(h->application[a].appl_start_block, &h->number_of_applications);
        break;
    case ZUFLASH_PARA:
        if (a < 4 && p < 4)
            forget(h->application[a].para_start_block[p], &h->application[a].number_of_para_sets);
        break;
    case ZUFLASH_HEAD:
        forget(h->flight_rec_start_block, nullptr);
        break;
    case ZUFLASH_DATA:
        if (a < ZUFLASH_RECORDER_SLOTS)
            forget(h->flight_rec_start_data[a], &h->number_of_flight_recs);
        break;
    case ZUFLASH_NVDA:
        forget(h->nvdata_start_block, nullptr);
        break;
#ifndef TESSAL_HIL_UPDATER_BUILD
    case ZUFLASH_CUST:
        forget(h->custom_start_block, nullptr);
        break;
#endif
    default:
        break;
    }
    std::uint32_t usage = hd.usage;
    std::uint32_t cur = first;
    std::uint32_t limit =
        hd.chain_length < h->number_of_blocks ? hd.chain_length : h->number_of_blocks;
    // Erasing starts at the front, so an interruption leaves links without a first block, which
    // discard_broken_chains recognises and removes at the next zuflash_handle_get.
    for (std::uint32_t k = 0; k < limit; ++k) {
        std::uint32_t next = read_header(cur).next_block; // before the erase takes it
        erase_block(cur);
        ++h->number_of_free_blocks;
        // The tag is tested again so that a stale link cannot lead to erasing a free block or one
        // of another use.
        if (next == ZUFLASH_UNKNOWN || !is_block_start(h, next) || first_word(next) != usage)
            break;
        cur = next;
    }
}

// Switch values above 3 and absent parameter sets are ignored. zuflash_chain_free resets the
// handle entry, so a second call does nothing.
void zuflash_para_free(zuflash_handle_type* h, std::uint32_t appl_switch,
                       std::uint32_t para_switch) {
    if (appl_switch >= 4 || para_switch >= 4)
        return;
    std::uint32_t b = h->application[appl_switch].para_start_block[para_switch];
    if (b != ZUFLASH_UNKNOWN)
        zuflash_chain_free(h, b);
}

void zuflash_nvdata_free(zuflash_handle_type* h) {
    if (h->nvdata_start_block != ZUFLASH_UNKNOWN)
        zuflash_chain_free(h, h->nvdata_start_block);
}

#ifndef TESSAL_HIL_UPDATER_BUILD
void zuflash_custom_free(zuflash_handle_type* h) {
    if (h->custom_start_block != ZUFLASH_UNKNOWN)
        zuflash_chain_free(h, h->custom_start_block);
}
#endif

// Frees the recorder's data chain and removes its configuration from the HEAD block. As flash is
// erased by whole blocks, the other recorders' parts are copied to RAM, the block is erased, and
// the copies are written back. This also happens if the slot had no data chain.
void zuflash_flight_rec_free(zuflash_handle_type* h, std::uint32_t slot) {
    if (slot >= ZUFLASH_RECORDER_SLOTS)
        return;
    if (h->flight_rec_start_data[slot] != ZUFLASH_UNKNOWN)
        zuflash_chain_free(h, h->flight_rec_start_data[slot]);
    std::uint32_t head = h->flight_rec_start_block;
    if (head == ZUFLASH_UNKNOWN)
        return;
    // zuflash_chain_free has just lowered this count; with no recorder left, the HEAD block is of
    // no further use.
    if (h->number_of_flight_recs == 0) {
        zuflash_chain_free(h, head);
        return;
    }
    // Keep the other recorders' configuration headers and variable tables
    // across the erase of the HEAD block.
    constexpr std::uint32_t kHeaderWords = 32;
    // One table entry is 32 words, the 128 bytes used in the address calculations below.
    constexpr std::uint32_t kEntryWords = 32;
    constexpr std::uint32_t kMaxEntries = 251;
    struct Kept {
        std::uint32_t header[kHeaderWords];
        std::uint32_t table_address;
        std::uint32_t entries;
        std::uint32_t* table;
    };
    // Zeroed before use, so release finds a null table pointer, not a random one, for slots that
    // were skipped or not reached.
    Kept kept[ZUFLASH_RECORDER_SLOTS] = {};
    bool keep[ZUFLASH_RECORDER_SLOTS] = {};
    std::uint32_t bs = block_size();
    auto release = [&] {
        for (Kept& k : kept)
            brt::free(k.table);
    };
    for (std::uint32_t s = 0; s < ZUFLASH_RECORDER_SLOTS; ++s) {
        if (s == slot || (s + 2) * ZUFLASH_RECORDER_SLOT_SIZE > bs)
            continue;
        std::uint32_t place = head + (s + 1) * ZUFLASH_RECORDER_SLOT_SIZE;
        Kept& k = kept[s];
        check(flashalvor_block_read32(place, kHeaderWords, k.header));
        // Without the key the slot holds no configuration, so it is left blank after the erase.
        if (k.header[0] != ZUFLASH_RECORDER_KEY)
            continue;
        keep[s] = true;
        k.table_address = k.header[1];
        // A table that lies outside the HEAD block is not this block's to keep.
        if (k.table_address < head || k.table_address % 4 != 0 || k.table_address - head >= bs)
            k.table_address = 0;
        // Whole entries that fit between the table and the block end: a table starting 0x400 bytes
        // before the end has room for 8. An address set to 0 above gives no room and thus no
        // entries.
        std::uint32_t room = k.table_address ? (head + bs - k.table_address) / 128 : 0;
        std::uint32_t max = room < kMaxEntries ? room : kMaxEntries;
        // The extra 4 bytes keep the request above 0 when max is 0, so that a null result means
        // lack of memory.
        k.table = static_cast<std::uint32_t*>(brt::malloc(std::size_t{max} * kEntryWords * 4 + 4));
        if (k.table == nullptr) {
            release();
            set_error(ZUFLASH_ERR_FLREC_MEMORY);
            return; // nothing erased: the HEAD block stays as it is
        }
        // The loop variable is the stored count. It stops at the first entry whose first word is
        // not 0, and that entry is not counted.
        for (k.entries = 0; k.entries < max; ++k.entries) {
            std::uint32_t* e = k.table + k.entries * kEntryWords;
            check(flashalvor_block_read32(k.table_address + 128 * k.entries, kEntryWords, e));
            if (e[0] != 0)
                break;
        }
    }
    // The header is saved before the erase and written back unchanged, so the block stays
    // allocated and the handle entry remains valid.
    zuflash_block_header hd = read_header(head);
    erase_block(head);
    write_header(head, hd);
    for (std::uint32_t s = 0; s < ZUFLASH_RECORDER_SLOTS; ++s) {
        if (!keep[s])
            continue;
        Kept& k = kept[s];
        check(flashalvor_block_write32(head + (s + 1) * ZUFLASH_RECORDER_SLOT_SIZE, kHeaderWords,
                                       k.header));
        // With no entries the table address may be 0, so the write has to be skipped.
        if (k.entries != 0)
            check(flashalvor_block_write32(k.table_address, k.entries * kEntryWords, k.table));
    }
    release();
}

// The recorder and the parameter sets go first and the application last, so after an interruption
// the application is still indexed and the call can be repeated. The switch serves as recorder
// slot here; the shared slot 4 is not touched.
void zuflash_application_free(zuflash_handle_type* h, std::uint32_t appl_switch) {
    if (appl_switch >= 4)
        return;
    zuflash_flight_rec_free(h, appl_switch);
    for (std::uint32_t p = 0; p < 4; ++p)
        zuflash_para_free(h, appl_switch, p);
    if (h->application[appl_switch].appl_start_block != ZUFLASH_UNKNOWN)
        zuflash_chain_free(h, h->application[appl_switch].appl_start_block);
}

// Copies the application from board RAM into a new chain, in the order application header,
// options, image, slave firmware. If a request is refused, the reason is in the error state and no
// chain has been created.
void zuflash_application_burn(zuflash_handle_type* h, std::uint32_t appl_switch) {
    cfg_section_type* c = cfg();
    bool options = flashalvor_mp_options_valid();
    std::uint32_t opt_words = options ? std::uint32_t(c->__cfg_mp_opt_size) : 0u;
    if (options && std::uint64_t{c->__cfg_mp_opt_offs} + std::uint64_t{opt_words} * 4 >
                       ZUALVOR_CFG_SECTION_SIZE)
        options = false, opt_words = 0; // an option array beyond the section is not one
    // Gives the length from address 0 up to and including the word that contains the end address:
    // 0x1002 gives 0x1004, and 0x1004 gives 0x1008.
    std::uint32_t image = (c->__cfg_memptr_flash_burn_end & ~3u) + 4;
    std::uint32_t fw_start = c->__cfg_slvfw_start;
    std::uint32_t fw = (c->__cfg_slvfw_size + 3u) & ~3u;
    if (fw != 0 && !ram_range(fw_start, fw))
        fw = 0; // no slave firmware where the words point
    if (!ram_range(0x20000000, image))
        return set_error(ZUFLASH_ERR_NO_SPACE);
    // Summed in 64 bits because zuflash_chain_malloc takes a 32-bit size; a wrapped sum would
    // reserve a chain that is too short.
    std::uint64_t total = std::uint64_t{ZUFLASH_APPL_HEADER_SIZE} + 4ull * opt_words + image + fw;
    if (total > 0xFFFFFFFFull)
        return set_error(ZUFLASH_ERR_NO_SPACE);
    std::uint32_t first = zuflash_chain_malloc(h, static_cast<std::uint32_t>(total), ZUFLASH_APPL,
                                               appl_switch, ZUFLASH_UNKNOWN);
    // zuflash_chain_malloc has already stored the error code.
    if (first == 0)
        return;
    std::uint32_t blocks[ZUFLASH_MAX_BLOCKS];
    std::uint32_t count = chain_blocks(h, first, blocks);
    ChainStream chain(h, blocks, count);

    std::uint32_t header[ZUFLASH_APPL_HEADER_WORDS];
    for (std::uint32_t& w : header)
        w = ZUFLASH_UNKNOWN;
    appl_info_section_type info;
    flashalvor_appl_info_get(&info);
    // Data starts behind the space kept for the application header, which is written later, once
    // the addresses it contains are known.
    std::uint32_t pos = ZUFLASH_APPL_HEADER_SIZE;
    if (options) {
        std::uint32_t from = ZUALVOR_CFG_SECTION_ADDR + c->__cfg_mp_opt_offs;
        check(chain.write(pos, opt_words,
                          [&](std::uint32_t i) { return bsim::hw_read32(from + 4 * i); }));
        info.mp_opt_size = opt_words;
        info.mp_opt_host_reserved = c->__cfg_mp_opt_host_reserved;
        info.mp_opt_host_valid_word = ZUALVOR_MP_OPT_HOST_VALID;
        info.mp_opt_address = chain.address_of(pos);
        pos += 4 * opt_words;
    }
    // The image is read through the uncached alias of address 0.
    check(chain.write(pos, image / 4,
                      [](std::uint32_t i) { return bsim::hw_read32(0x20000000u + 4 * i); }));
    // Stored as a flash address, not as a chain position; zuflash_application_load converts it
    // back with position_of.
    header[0] = chain.address_of(pos);
    header[1] = image;
    pos += image;
    // Where the image ended, also without a slave firmware (the image is at
    // least one word, and may end at the chain's very end).
    header[2] = fw != 0 ? chain.address_of(pos) : chain.address_of(pos - 4) + 4;
    header[3] = fw;
    flashalvor_appl_info_to_words(info, header + 4);
    check(flashalvor_block_write32(first + ZUFLASH_HEADER_SIZE, ZUFLASH_APPL_HEADER_WORDS, header));
    if (fw != 0)
        check(chain.write(pos, fw / 4,
                          [&](std::uint32_t i) { return bsim::hw_read32(fw_start + 4 * i); }));
}

// Brings a burned application back into board RAM and restores its configuration. Returns 0 when
// loaded and 1 when it is absent or its header does not hold up; the checks are finished before
// the configuration or RAM is changed.
int zuflash_application_load(zuflash_handle_type* h, std::uint32_t appl_switch) {
    if (appl_switch >= 4 || h->application[appl_switch].appl_start_block == ZUFLASH_UNKNOWN ||
        h->usable_block_size < ZUFLASH_APPL_HEADER_SIZE)
        return 1;
    std::uint32_t first = h->application[appl_switch].appl_start_block;
    std::uint32_t header[ZUFLASH_APPL_HEADER_WORDS];
    check(flashalvor_block_read32(first + ZUFLASH_HEADER_SIZE, ZUFLASH_APPL_HEADER_WORDS, header));
    std::uint32_t blocks[ZUFLASH_MAX_BLOCKS];
    std::uint32_t count = chain_blocks(h, first, blocks);
    ChainStream chain(h, blocks, count);
    appl_info_section_type info;
    flashalvor_appl_info_from_words(header + 4, &info);
    std::uint32_t appl_pos = 0;
    std::uint32_t appl_length = header[1] & ~3u;
    std::uint32_t fw = (header[3] + 3u) & ~3u;
    std::uint32_t fw_pos = 0;
    // The stored header is checked before anything of it is used: an image
    // that is not in its chain or does not fit the board counts as absent.
    if (!chain.position_of(header[0], &appl_pos) || !ram_range(0x20000000, appl_length) ||
        std::uint64_t{appl_pos} + appl_length > std::uint64_t{count} * h->usable_block_size)
        return 1;
    // The slave firmware goes to the top end of host memory: start 0x10000, size 0x8000 and
    // firmware 0x1000 give 0x17000. If the firmware were larger than host memory the difference
    // would be wrong, so the size test comes first in the condition below. With no firmware this
    // is the end of host memory.
    std::uint64_t fw_dest = std::uint64_t{info.hostmem_start} + info.hostmem_size - fw;
    if (fw != 0 && (fw > info.hostmem_size || !chain.position_of(header[2], &fw_pos) ||
                    !ram_range(static_cast<std::uint32_t>(fw_dest), fw)))
        return 1;

    cfg_section_type* c = cfg();
    for (int i = 0; i < 128; ++i)
        c->__cfg_appl_name[i] = info.appl_name[i];
    for (int i = 0; i < 8; ++i)
        c->__cfg_appl_date[i] = info.appl_date[i];
    c->__cfg_memptr_hostmem_start = info.hostmem_start;
    c->__cfg_hostmem_size = info.hostmem_size;
    c->__cfg_memptr_program_end = info.program_end;
    c->__cfg_stacksize = info.stacksize;
    // The stored heap start is not copied back: the configuration section has
    // no field for it. The loaded program's start-up places its heaps behind
    // __cfg_memptr_program_end, which is restored above.
    c->__cfg_slvfw_start = static_cast<std::uint32_t>(fw_dest);
    c->__cfg_slvfw_size = fw;
    // The temporary host memory is shortened by the firmware length, so it ends where the firmware
    // begins.
    if (fw != 0) {
        c->__cfg_temp_locked_hostmem_size = fw;
        c->__cfg_memptr_temp_hostmem_start = info.hostmem_start;
        c->__cfg_hostmem_temp_size = info.hostmem_size - fw;
        // This is the address of the configuration field that holds the temporary start, not the
        // start address itself.
        c->__cfg_memptr_hostmem_info_addr =
            ZUALVOR_CFG_SECTION_ADDR + offsetof(cfg_section_type, __cfg_memptr_temp_hostmem_start);
        c->__cfg_slv_boot_flag = 1;
    }
    std::uint32_t opt_pos = 0;
    // Options are restored only if the section currently offers an option array of the same size
    // and the stored one is marked valid, lies in this chain and fits the section. The size is
    // compared before it is used as a copy length, and otherwise the host's options are marked
    // invalid.
    if (c->__cfg_mp_opt_rtp_valid_word == ZUALVOR_MP_OPT_RTP_VALID &&
        c->__cfg_mp_opt_size == info.mp_opt_size &&
        info.mp_opt_host_valid_word == ZUALVOR_MP_OPT_HOST_VALID &&
        chain.position_of(info.mp_opt_address, &opt_pos) &&
        std::uint64_t{c->__cfg_mp_opt_offs} + 4ull * info.mp_opt_size <= ZUALVOR_CFG_SECTION_SIZE) {
        std::uint32_t to = ZUALVOR_CFG_SECTION_ADDR + c->__cfg_mp_opt_offs;
        check(chain.read(opt_pos, info.mp_opt_size, [&](std::uint32_t i, std::uint32_t w) {
            bsim::hw_write32(to + 4 * i, w);
        }));
        c->__cfg_mp_opt_host_reserved = info.mp_opt_host_reserved;
        // Marked valid after the copy, so the mark does not precede the data.
        c->__cfg_mp_opt_host_valid_word = ZUALVOR_MP_OPT_HOST_VALID;
    } else {
        c->__cfg_mp_opt_host_valid_word = ZUALVOR_MP_OPT_HOST_INVALID;
    }
    // The image goes to address 0 through its uncached alias.
    check(chain.read(appl_pos, appl_length / 4, [](std::uint32_t i, std::uint32_t w) {
        bsim::hw_write32(0x20000000u + 4 * i, w);
    }));
    if (fw != 0) {
        auto to = static_cast<std::uint32_t>(fw_dest);
        check(chain.read(fw_pos, fw / 4, [&](std::uint32_t i, std::uint32_t w) {
            bsim::hw_write32(to + 4 * i, w);
        }));
    }
    return 0;
}

// The register is written before it is read, then inverted, so a switch bit that reads 0 counts as
// 1. Low bits 0110 give 1001, position 9.
std::uint32_t zuflash_switch_position_get() {
    bsim::hw_write32(ZUFLASH_SWITCH_REGISTER, 0);
    return ~bsim::hw_read32(ZUFLASH_SWITCH_REGISTER) & 15u;
}

// The upper two of the four switch bits, 0 to 3: position 9 (1001) gives application switch 2.
std::uint32_t zuflash_appl_switch_position_get() {
    return (zuflash_switch_position_get() >> 2) & 3u;
}

// The lower two switch bits, 0 to 3: position 9 (1001) gives parameter switch 1.
std::uint32_t zuflash_para_switch_position_get() {
    return zuflash_switch_position_get() & 3u;
}

// Hands the driver result back to the caller instead of stopping. The narrowing keeps the low 16
// bits with their sign, so 0xFFFF comes out as -1.
int zuflash_block_write32(std::uint32_t address, std::uint32_t count, const std::uint32_t* data) {
    return static_cast<std::int16_t>(flashalvor_block_write32(address, count, data));
}

int zuflash_block_read32(std::uint32_t address, std::uint32_t count, std::uint32_t* data) {
    return static_cast<std::int16_t>(flashalvor_block_read32(address, count, data));
}

// Erases the first NVDA block but puts its header back, so it stays allocated and the handle needs
// no change. The header must be read before the erase.
void zuflash_nvdata_clear(zuflash_handle_type* h) {
    std::uint32_t b = h->nvdata_start_block;
    if (b == ZUFLASH_UNKNOWN)
        return;
    zuflash_block_header hd = read_header(b);
    erase_block(b);
    write_header(b, hd);
}

namespace {
// Adapts the flash read to the reader signature the CRC routines expect; the address is narrowed
// to the 32 bits the driver takes.
int flash_reader(std::uintptr_t address, std::uint32_t count, std::uint32_t* buffer) {
    return zuflash_block_read32(static_cast<std::uint32_t>(address), count, buffer);
}
} // namespace

// start is a flash address, read through the driver and not as ordinary memory.
std::uint32_t zuflash_crc_generation(std::uint32_t start, std::uint32_t length) {
    return zucrc_calculation(start, length, flash_reader);
}

#ifndef TESSAL_HIL_UPDATER_BUILD
std::uint32_t zuflash_crc_swop_generation(std::uint32_t start, std::uint32_t length) {
    return zucrc_swop_calculation(start, length, flash_reader);
}
#endif

// Reports the stored error as a message and clears it, so that a second call does not report it
// again. A code without a table entry is cleared without a message.
void zuflash_error_handler() {
    struct Text {
        std::uint32_t code;
        std::int32_t number;
        const char* text;
    };
    static constexpr Text kTexts[] = {
        {1, 160, "zuflash_chain_malloc: Invalid application switch assignment."},
        {2, 161, "zuflash_chain_malloc: Invalid parameter switch assignment."},
        {3, 162,
         "zuflash_chain_malloc: Application for this parameter set is not present in "
         "flash!"},
        {4, 163,
         "zuflash_chain_malloc: An other parameter set is assigned to the switch "
         "position!"},
        {5, 164,
         "zuflash_chain_malloc: An other application is assigned to the switch "
         "position!"},
        {6, 165, "zuflash_chain_malloc: Flight recorder is created already."},
        {7, 166, "zuflash_chain_malloc: Usage for the requested block is unknown!"},
        {8, 167, "zuflash_chain_malloc: Flash memory allocation error."},
        {10, 171, "zuflash module: Timeout was registered during flash access."},
        {11, 168, "zuflash_chain_malloc: No flight recorder header found."},
        {12, 173, "zuflash module: Number of queue handles exceed %d."},
        {15, 174, "zuflash module: Number of state handles exceed %d."},
        {16, 172, "zuflash module: Verification error. Written data are corrupt."},
        {17, 169, "zuflash_flight_rec_init: Error during memory allocation."},
    };
    std::uint32_t code = cfg()->__cfg_zuflash_error_state;
    for (const Text& t : kTexts) {
        if (t.code != code)
            continue;
        // The texts for these two codes contain %d and need the formatting call with the limit 15;
        // the others are passed on as they are.
        if (code == 12)
            msg_error_printf(5, t.number, "zuflash module: Number of queue handles exceed %d.", 15);
        else if (code == 15)
            msg_error_printf(5, t.number, "zuflash module: Number of state handles exceed %d.", 15);
        else
            msg_error_set(5, t.number, t.text);
        break;
    }
    cfg()->__cfg_zuflash_error_state = 0;
}
