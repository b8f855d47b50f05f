/*
 * Keeps named data sets in a reserved flash block and rewrites them as one image. Initialisation
 * finds and checks the stored section or reserves a new block; reads then deliver stored values or
 * defaults and add up the space that new names will need. The first write builds a RAM image of
 * that size, later writes fill it, and the flash transfer adds the checksum and programs it. The
 * order is init, reads, writes, transfer, and the write status in the shared handle enforces it; a
 * reinit opens the next round. The handle and the section header in RAM carry the state between
 * calls, and misuse or a driver error ends the program with a message.
 */
#include "zunvdata.h"

#include <cstring>

#include "alvor/zualvor_cfg.h"
#include "cpu.h"
#include "flashalvor.h"
#include "runtime.h"
#include "zucrc.h"
#include "zuflash.h"
#include "zuflash_service.h"
#include "zumsg.h"

// Two fields steer the module. dataset_flag is 0 for a newly reserved block, 1 for a valid stored
// section and 2 for one that cannot be used. write_status is 0 before the first write, 1 while the
// image is being filled and 2 after the transfer.
zunvdata_handle_type zunvdata_handle;

namespace {

// Its dataset_size also serves as the fill mark of the image: it grows with each appended data
// set, while index_table_size keeps the stored count until the transfer.
zunvdata_header_type g_header; // the section header as it will be written

[[noreturn]] void fail(std::int32_t number, const char* text) {
    char buf[120];
    brt::snprintf(buf, sizeof buf, "ZuNVData: %s", text);
    msg_error_set(5, number, buf);
    brt::exit(1);
}

[[noreturn]] void fail_code(std::int32_t number, const char* text, int code) {
    char buf[120];
    brt::snprintf(buf, sizeof buf, "ZuNVData: %s (error: %d)", text, code);
    msg_error_set(5, number, buf);
    brt::exit(1);
}

void warn(std::int32_t number, const char* text) {
    char buf[120];
    brt::snprintf(buf, sizeof buf, "ZuNVData: %s", text);
    msg_warning_set(5, number, buf);
}

// Bytes of the block left for the section, header included, once the part before the section
// offset is taken away.
std::uint32_t usable() {
    return zualvor_cfg_section->__cfg_flash_block_size - ZUNVDATA_SECTION_OFFSET;
}

// Rounds up to whole words: 5 gives 8, 8 stays 8 and 0 stays 0.
std::uint32_t round4(std::uint32_t n) {
    return (n + 3u) & ~3u;
}

// The byte order is fixed by shifts, so the stored format does not depend on the processor's own
// order.
std::uint32_t be32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

void put_be32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}

// Reads bytes of the flash in address order; the driver's result.
int flash_bytes(std::uint32_t address, std::uint32_t count, std::uint8_t* out) {
    std::uint32_t word[16];
    std::uint32_t done = 0;
    while (done < count) {
        // The driver is read in whole words, so the start is moved down to a word boundary and the
        // extra bytes are skipped. For address 0x1006 and 10 bytes, reading starts at 0x1004, skip
        // is 2 and three words are fetched.
        std::uint32_t at = (address + done) & ~3u;
        std::uint32_t skip = (address + done) - at;
        std::uint32_t want = (skip + count - done + 3u) / 4u;
        // Longer reads go round in steps of 16 words, the size of the local buffer; after the
        // first round the address is aligned and skip is 0.
        if (want > 16)
            want = 16;
        if (int r = flashalvor_block_read32(at, want, word))
            return r;
        // The highest byte of a word comes first, matching be32 and put_be32, so bytes written by
        // the transfer come back in the same order.
        for (std::uint32_t k = skip; k < 4 * want && done < count; ++k, ++done)
            out[done] = static_cast<std::uint8_t>(word[k / 4] >> (24 - 8 * (k % 4)));
    }
    return 0;
}

// Fixes the stored layout byte by byte instead of copying the structure, whose padding and byte
// order could differ. header_from_bytes must be changed together with it.
void header_to_bytes(const zunvdata_header_type& h, std::uint8_t* b) {
    put_be32(b, h.CRC_value);
    put_be32(b + 4, h.datasection_ptr);
    put_be32(b + 8, h.dataset_size);
    b[12] = static_cast<std::uint8_t>(h.index_table_size >> 8);
    b[13] = static_cast<std::uint8_t>(h.index_table_size);
    b[14] = 0;
    b[15] = 0;
    b[16] = h.datastruct_version.mar;
    b[17] = h.datastruct_version.mir;
    b[18] = h.datastruct_version.mai;
    b[19] = h.datastruct_version.spb;
    std::uint16_t spn = h.datastruct_version.spn, plv = h.datastruct_version.plv;
    b[20] = static_cast<std::uint8_t>(spn >> 8);
    b[21] = static_cast<std::uint8_t>(spn);
    b[22] = static_cast<std::uint8_t>(plv >> 8);
    b[23] = static_cast<std::uint8_t>(plv);
}

void header_from_bytes(const std::uint8_t* b, zunvdata_header_type* h) {
    h->CRC_value = be32(b);
    h->datasection_ptr = be32(b + 4);
    h->dataset_size = be32(b + 8);
    h->index_table_size = static_cast<std::uint16_t>(b[12] << 8 | b[13]);
    h->reserved = 0;
    h->datastruct_version.mar = b[16];
    h->datastruct_version.mir = b[17];
    h->datastruct_version.mai = b[18];
    h->datastruct_version.spb = b[19];
    h->datastruct_version.spn = static_cast<std::uint16_t>(b[20] << 8 | b[21]);
    h->datastruct_version.plv = static_cast<std::uint16_t>(b[22] << 8 | b[23]);
}

// Starts a section with no data sets, so the size covers the header alone. Version 1.0 is the one
// that the check in read_section accepts.
void empty_header(std::uint32_t block) {
    g_header = zunvdata_header_type{};
    g_header.CRC_value = 0;
    g_header.datasection_ptr = block + ZUNVDATA_SECTION_OFFSET + ZUNVDATA_HEADER_SIZE;
    g_header.dataset_size = ZUNVDATA_HEADER_SIZE;
    g_header.index_table_size = 0;
    g_header.datastruct_version.mar = 1;
    g_header.datastruct_version.spb = 15;
}

// Fills up with blanks and adds no terminator, so names can be compared over their full fixed
// length. A name with trailing blanks therefore equals the same name without them.
void padded_name(const char* name, char out[ZUNVDATA_NAME_LENGTH]) {
    std::size_t n = std::strlen(name);
    for (std::uint32_t i = 0; i < ZUNVDATA_NAME_LENGTH; ++i)
        out[i] = i < n ? name[i] : ' ';
}

// Memory reader of the CRC over the image: words as the flash will hold them.
int image_reader(std::uintptr_t address, std::uint32_t, std::uint32_t* buffer) {
    buffer[0] = be32(reinterpret_cast<const std::uint8_t*>(address));
    return 0;
}

// Clearing the pointer makes find_stored report nothing and keeps a second call from freeing the
// same table again.
void free_index() {
    brt::free(zunvdata_handle.index_table_ptr);
    zunvdata_handle.index_table_ptr = nullptr;
}

// Reads the stored section header and checks it; builds the index table of
// a valid section. The flag: 1 valid, 2 unusable (with its warning).
std::uint16_t read_section(bool version_check) {
    zunvdata_handle_type& d = zunvdata_handle;
    std::uint32_t block = d.zunvdata_startaddress_ptr;
    std::uint8_t raw[ZUNVDATA_HEADER_SIZE];
    // A failed driver call ends the program, whereas bad contents below only lead to flag 2 and
    // default values.
    if (int r = flash_bytes(block + ZUNVDATA_SECTION_OFFSET, ZUNVDATA_HEADER_SIZE, raw))
        fail_code(550, "Flash read access failed", r);
    header_from_bytes(raw, &g_header);
    const zunvdata_header_type& h = g_header;
    // Erased flash reads as all ones, so this pattern means a block that was reserved but never
    // programmed.
    if (h.CRC_value == 0xFFFFFFFFu && h.datasection_ptr == 0xFFFFFFFFu) {
        warn(553, "NVData section has been reserved but no data is stored in flash.");
        return 2;
    }
    auto corrupt = [] {
        free_index();
        warn(550, "Corrupt NVData section found. Default values are used.");
        return std::uint16_t{2};
    };
    std::uint32_t first = block + ZUNVDATA_SECTION_OFFSET + ZUNVDATA_HEADER_SIZE;
    // The size comes from flash, so it is checked before it serves as the checksum length; a size
    // below 4 would wrap around in the subtraction. The pointer must match this very block, which
    // rejects a header made for another place.
    if (h.dataset_size > usable() || h.dataset_size < ZUNVDATA_HEADER_SIZE ||
        h.dataset_size % 4 != 0 || h.datasection_ptr != first)
        return corrupt();
    // The checksum field cannot cover itself, so the sum starts 4 bytes into the section, just as
    // in the transfer.
    if (zuflash_crc_generation(block + ZUNVDATA_SECTION_OFFSET + 4, h.dataset_size - 4) !=
        h.CRC_value)
        return corrupt();
    // Checked after the checksum, so the version bytes are known to be intact. Version 1.0 passes,
    // while 1.1 and 2.0 are refused; the later version fields are not looked at.
    if (version_check && (h.datastruct_version.mar > 1 ||
                          (h.datastruct_version.mar == 1 && h.datastruct_version.mir != 0))) {
        warn(552, "Unknown NVData section format found. Default values are used.");
        return 2;
    }
    // The index walk stays inside dataset_size: stored data are input.
    std::uint32_t count = h.index_table_size;
    // Even empty data sets need a set header each, which limits the count before memory is
    // requested for it. Dividing the size avoids an overflow in a product.
    if (count > (h.dataset_size - ZUNVDATA_HEADER_SIZE) / ZUNVDATA_SET_HEADER_SIZE)
        return corrupt();
    free_index();
    if (count != 0) {
        d.index_table_ptr =
            static_cast<zunvdata_index_table*>(brt::malloc(count * sizeof(zunvdata_index_table)));
        if (d.index_table_ptr == nullptr)
            fail(552, "Memory allocation error");
    }
    std::uint32_t pos = ZUNVDATA_HEADER_SIZE;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (pos + ZUNVDATA_SET_HEADER_SIZE > h.dataset_size)
            return corrupt();
        std::uint8_t set[ZUNVDATA_SET_HEADER_SIZE];
        if (int r = flash_bytes(block + ZUNVDATA_SECTION_OFFSET + pos, sizeof set, set))
            fail_code(550, "Flash read access failed", r);
        std::uint32_t size = std::uint32_t(set[10]) << 8 | set[11];
        // A data set takes its header plus its data rounded up to words; 5 data bytes occupy 8.
        std::uint32_t next = pos + ZUNVDATA_SET_HEADER_SIZE + round4(size);
        if (next > h.dataset_size)
            return corrupt();
        zunvdata_index_table& e = d.index_table_ptr[i];
        std::memcpy(e.name, set, ZUNVDATA_NAME_LENGTH);
        e.name[ZUNVDATA_NAME_LENGTH] = '\0';
        // Counted from the end of the section header, because datasection_ptr points there and
        // zunvdata_read adds the two.
        e.offset = pos - ZUNVDATA_HEADER_SIZE;
        pos = next;
    }
    // The data sets must fill the section exactly; a remainder means that the count and the size
    // do not belong together.
    if (pos != h.dataset_size)
        return corrupt();
    // The totals for the next image start from what is stored, and zunvdata_read adds to them for
    // names it does not find.
    d.new_dataset_size = h.dataset_size;
    d.new_index_table_size = count;
    return 1;
}

// Expects a name already padded by padded_name. It gives null unless the section is valid, so with
// flags 0 and 2 each read falls back to defaults.
const zunvdata_index_table* find_stored(const char name[ZUNVDATA_NAME_LENGTH]) {
    const zunvdata_handle_type& d = zunvdata_handle;
    if (d.dataset_flag != 1 || d.index_table_ptr == nullptr)
        return nullptr;
    for (std::uint32_t i = 0; i < g_header.index_table_size; ++i) {
        if (std::memcmp(d.index_table_ptr[i].name, name, ZUNVDATA_NAME_LENGTH) == 0)
            return &d.index_table_ptr[i];
    }
    return nullptr;
}

void check_name(const char* name) {
    if (std::strlen(name) > ZUNVDATA_NAME_LENGTH)
        fail(559, "Only 10 characters for dataname length allowed.");
}

void check_init() {
    if (zunvdata_handle.init_done == 0)
        fail(560, "The module wasn't initialized.");
}

} // namespace

void zunvdata_vcm_register() {
    // A second call finds the module already at status 1 and leaves without registering it again.
    if (vcm_module_status_get(vcm_module_find(4388, nullptr)) == 1)
        return;
    vcm_module_descriptor_type* e =
        vcm_module_register(4388, vcm_module_find(VCM_ID_TESSAL_ALVOR, nullptr),
                            "Non-volatile Data Module", 1, 0, 2, 15, 0, 0, 0, 0);
    if (e == nullptr) {
        msg_error_set(5, 15, "Memory allocation error.");
        brt::exit(1);
    }
    vcm_module_status_set(e, 1);
}

// Returns the dataset flag, and a repeated call returns it without touching the flash again.
int zunvdata_init() {
    zunvdata_handle_type& d = zunvdata_handle;
    if (d.init_done != 0)
        return d.dataset_flag;
    d.init_done = 1;
    d.dataset_flag = 0;
    d.write_status = 0;
    d.index_table_ptr = nullptr;
    d.tempbuffer_ptr = nullptr;
    zuflash_handle_type* h = &zualvor_flash_handle;
    d.zunvdata_startaddress_ptr = h->nvdata_start_block;
    // If no block is known the flag stays 0, which leads to the reservation below. An unusable
    // block gives flag 2 instead and is kept, not replaced.
    if (d.zunvdata_startaddress_ptr != ZUFLASH_UNKNOWN)
        d.dataset_flag = read_section(true);
    if (vcm_module_status_get(vcm_module_find(4389, nullptr)) != 1) {
        vcm_module_descriptor_type* e =
            vcm_module_register(4389, vcm_module_find(4388, nullptr), "Dataset Flash Structure", 1,
                                0, 0, 15, 0, 0, 0, 0);
        if (e == nullptr) {
            msg_error_set(5, 15, "Memory allocation error.");
            brt::exit(1);
        }
        vcm_module_status_set(e, 1);
    }
    if (d.dataset_flag == 0) {
        std::uint32_t block = zuflash_chain_malloc(h, usable(), ZUFLASH_NVDA, 0, 0);
        if (block == 0) {
            zuflash_error_handler();
            brt::exit(1);
        }
        // The header is prepared in RAM only; the section itself is not programmed until
        // zunvdata_flashtransfer.
        d.zunvdata_startaddress_ptr = block;
        empty_header(block);
        d.new_dataset_size = ZUNVDATA_HEADER_SIZE;
        d.new_index_table_size = 0;
    }
    if (d.dataset_flag == 2)
        warn(551, "To save new NVData values, please clear NVData section first.");
    return d.dataset_flag;
}

// Returns 0 when stored data were copied and 1 when the defaults were used.
int zunvdata_read(const char* name, void* buffer, std::uint16_t size, const void* defaults) {
    zunvdata_handle_type& d = zunvdata_handle;
    check_init();
    // The first write sizes the image from the totals collected here, so no read may follow it
    // until zunvdata_reinit has opened a new round.
    if (d.write_status != 0)
        fail(561, "Invalid sequence of accesses to NVData section.");
    check_name(name);
    char padded[ZUNVDATA_NAME_LENGTH];
    padded_name(name, padded);
    if (const zunvdata_index_table* e = find_stored(padded)) {
        std::uint32_t at = g_header.datasection_ptr + e->offset;
        std::uint8_t set[ZUNVDATA_SET_HEADER_SIZE];
        if (int r = flash_bytes(at, sizeof set, set))
            fail_code(550, "Flash read access failed", r);
        std::uint32_t stored = std::uint32_t(set[10]) << 8 | set[11];
        // A stored data set cannot change its length: a different size ends the program instead of
        // cutting or filling the data.
        if (stored != size)
            fail(553, "Data which should be read and stored data differ in length.");
        if (int r = flash_bytes(at + ZUNVDATA_SET_HEADER_SIZE, size,
                                static_cast<std::uint8_t*>(buffer)))
            fail_code(550, "Flash read access failed", r);
        return 0;
    }
    std::memcpy(buffer, defaults, size);
    // Reserves room in the coming image. Each missing name must be read once and written before
    // the transfer: a second read would count it twice, and the transfer insists that the written
    // size equals this total.
    d.new_dataset_size += ZUNVDATA_SET_HEADER_SIZE + round4(size);
    d.new_index_table_size += 1;
    if (d.new_dataset_size > usable())
        fail(558, "Required size of non-volatile data exceeds size of NVData section.");
    return 1;
}

void zunvdata_write(const char* name, const void* data, std::uint16_t size) {
    zunvdata_handle_type& d = zunvdata_handle;
    check_init();
    check_name(name);
    // With an unusable section the call returns without a message and nothing is kept;
    // zunvdata_init has already given the warning.
    if (d.dataset_flag == 2)
        return;
    // After the transfer the image is gone: a write then is out of order.
    if (d.write_status == 2)
        fail(561, "Invalid sequence of accesses to NVData section.");
    // Only the first write of a round allocates the image. Its size is final, as reads are refused
    // from now on.
    if (d.write_status == 0) {
        d.write_status = 1;
        d.tempbuffer_ptr = static_cast<std::uint8_t*>(brt::malloc(d.new_dataset_size));
        if (d.tempbuffer_ptr == nullptr)
            fail(552, "Memory allocation error");
        std::memset(d.tempbuffer_ptr, 0, d.new_dataset_size);
        // A stored section is copied whole, so data sets that are not written again survive the
        // erase in the transfer. A new section starts with its header alone.
        if (d.dataset_flag == 1) {
            if (int r = flash_bytes(d.zunvdata_startaddress_ptr + ZUNVDATA_SECTION_OFFSET,
                                    g_header.dataset_size, d.tempbuffer_ptr))
                fail_code(550, "Flash read access failed", r);
        } else {
            header_to_bytes(g_header, d.tempbuffer_ptr);
        }
    }
    char padded[ZUNVDATA_NAME_LENGTH];
    padded_name(name, padded);
    std::uint8_t* image = d.tempbuffer_ptr;
    std::uint32_t rounded = round4(size);
    // Stored data sets and those written since: one walk over the image (a
    // second write of a new data set replaces the first).
    for (std::uint32_t pos = ZUNVDATA_HEADER_SIZE;
         pos + ZUNVDATA_SET_HEADER_SIZE <= g_header.dataset_size;) {
        std::uint8_t* set = image + pos;
        std::uint32_t stored = std::uint32_t(set[10]) << 8 | set[11];
        if (std::memcmp(set, padded, ZUNVDATA_NAME_LENGTH) == 0) {
            if (stored != size)
                fail(554, "Data which should be written and stored data differ in length.");
            std::memcpy(set + ZUNVDATA_SET_HEADER_SIZE, data, size);
            // The bytes up to the word boundary are set to zero because the checksum covers them
            // too; for 5 data bytes these are 3.
            std::memset(set + ZUNVDATA_SET_HEADER_SIZE + size, 0, rounded - size);
            return;
        }
        pos += ZUNVDATA_SET_HEADER_SIZE + round4(stored);
    }
    // A new name needs the room its read has reserved. Without that read the total is too small,
    // and copying would run past the end of the image.
    if (d.new_dataset_size < g_header.dataset_size + ZUNVDATA_SET_HEADER_SIZE + rounded)
        fail(555, "Data to safe and data which has been read differ in length.");
    std::uint8_t* set = image + g_header.dataset_size;
    std::memcpy(set, padded, ZUNVDATA_NAME_LENGTH);
    set[10] = static_cast<std::uint8_t>(size >> 8);
    set[11] = static_cast<std::uint8_t>(size);
    std::memcpy(set + ZUNVDATA_SET_HEADER_SIZE, data, size);
    std::memset(set + ZUNVDATA_SET_HEADER_SIZE + size, 0, rounded - size);
    // Moves the fill mark past the new data set, so the next append goes behind it and the walk
    // above can find it.
    g_header.dataset_size += ZUNVDATA_SET_HEADER_SIZE + rounded;
}

void zunvdata_flashtransfer() {
    zunvdata_handle_type& d = zunvdata_handle;
    check_init();
    if (d.dataset_flag == 2)
        return;
    if (d.write_status == 0)
        fail(556, "Function zunvdata_write() must be called at least one time.");
    if (d.write_status == 2)
        fail(557, "Function zunvdata_flashtransfer() called more than one time.");
    // Equality means that the room reserved by reads has been filled. A name that was read with
    // defaults but never written stops the transfer here, before the flash is changed.
    if (d.new_dataset_size != g_header.dataset_size)
        fail(555, "Data to safe and data which has been read differ in length.");
    d.write_status = 2;
    // No write or erase of the service may run while the block is erased
    // and programmed.
    while (ZuFlashGlobalInit == 1 && zuflash_service_flash_busy()) {
        zuflash_background_service();
        bsim::poll();
    }
    // Stored sets plus those added by reads; until this point the header held only the stored
    // count.
    g_header.index_table_size = static_cast<std::uint16_t>(d.new_index_table_size);
    std::uint32_t block = d.zunvdata_startaddress_ptr;
    // Only a block that already holds a section is cleared; one reserved by zunvdata_init in this
    // run has not been programmed yet.
    if (d.dataset_flag == 1)
        zuflash_nvdata_clear(&zualvor_flash_handle);
    g_header.datasection_ptr = block + ZUNVDATA_SECTION_OFFSET + ZUNVDATA_HEADER_SIZE;
    g_header.CRC_value = 0;
    // The header goes into the image twice. The first pass supplies the new count and size, which
    // the checksum covers; the second puts the finished checksum into the first four bytes.
    header_to_bytes(g_header, d.tempbuffer_ptr);
    g_header.CRC_value = zucrc_calculation(reinterpret_cast<std::uintptr_t>(d.tempbuffer_ptr + 4),
                                           g_header.dataset_size - 4, image_reader);
    header_to_bytes(g_header, d.tempbuffer_ptr);
    std::uint32_t words = g_header.dataset_size / 4;
    std::uint32_t chunk[64];
    for (std::uint32_t k = 0; k < words; k += 64) {
        // The last round takes what is left: 150 words are programmed as 64, 64 and 22.
        std::uint32_t n = words - k < 64 ? words - k : 64;
        // Converting through be32 gives the same word values that image_reader fed to the
        // checksum, so the sum over the flash matches after a restart.
        for (std::uint32_t i = 0; i < n; ++i)
            chunk[i] = be32(d.tempbuffer_ptr + 4 * (k + i));
        if (int r = zuflash_block_write32(block + ZUNVDATA_SECTION_OFFSET + 4 * k, n, chunk))
            fail_code(551, "Flash write access failed", r);
    }
    // The table describes the section before this transfer and lacks the new names;
    // zunvdata_reinit builds a new one.
    if (d.dataset_flag == 1)
        free_index();
    brt::free(d.tempbuffer_ptr);
    d.tempbuffer_ptr = nullptr;
}

#ifndef TESSAL_HIL_UPDATER_BUILD
// Opens another round after a transfer by reading the new section back, which checks what was
// programmed and rebuilds the index. Before a transfer it changes nothing and just returns the
// flag.
int zunvdata_reinit() {
    zunvdata_handle_type& d = zunvdata_handle;
    if (d.write_status != 2)
        return d.dataset_flag;
    d.write_status = 0;
    d.dataset_flag = 1;
    // The version check is left out because the header written keeps the version that
    // zunvdata_init accepted or empty_header set.
    d.dataset_flag = read_section(false);
    if (d.dataset_flag == 2)
        warn(551, "To save new NVData values, please clear NVData section first.");
    return d.dataset_flag;
}
#endif
