/*
 * Prepares a simulated processor board so that a program finds the memory contents it expects at
 * start. The devices are attached from the settings, then the configuration section and the
 * version-control tree are written, and last the runtime's heap and stack are derived from words
 * of that section. The section is therefore the shared state: the start step reads the program end
 * that the boot step stored. Tables reached through the section are filled before the valid words
 * that announce them.
 */
#include "alvor_boot.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "alvor/zualvor_cfg.h"
#include "alvor_devices.h"
#include "boardmem.h"
#include "boottree.h"
#include "cpu.h"
#include "runtime.h"
#include "zuvcm.h"

namespace bsim::alvor {

namespace {

// Moves the bus address of the host memory down by 0x20000000 and aligns to 16 bytes: 0x26000000
// gives 0x05FFFFF0, just below the host memory.
std::uint32_t stack_top() {
    return (kHostmemStart - 1 - 0x20000000) & 0xFFFFFFF0u;
}

} // namespace

// Types 27, 29 and 30 get a window of 8 MB per slot, the others 64 bytes of registers. Slot 3
// gives 0x09800000 for type 27 and 0x110000C0 for type 1.
std::uint32_t IoBoardSpec::base() const {
    if (board_type == 27 || board_type == 29 || board_type == 30)
        return 0x08000000 + slot * 0x00800000;
    return 0x11000000 + slot * 0x40;
}

void AlvorProfile::attach_devices() {
    SystemController* c = attach_alvor_devices();
    c->set_switch_position(settings_.switch_position);
    flash::FlashSettings f;
    f.size = settings_.flash_size;
    f.block_size = settings_.flash_block_size;
    f.file = settings_.flash_file;
    f.fault = settings_.flash_fault;
    flash::attach_nor_flash(f);
    glink::attach_link_module(settings_.cables);
}

// Does nothing as long as no system controller has been attached.
void AlvorProfile::host_interrupt() {
    if (SystemController* c = alvor_system_controller())
        c->raise_line(kLineHost);
}

// Builds text of one key=value pair per line. A cable line has its link number in the key, then
// the side and the file, separated by a colon.
std::string AlvorProfile::description() const {
    // The host memory area, where host tools place their own data.
    char text[96];
    std::snprintf(text, sizeof text, "hostmem_base=0x%08X\nhostmem_size=0x%08X\n", kHostmemStart,
                  kHostmemSize);
    std::string d = text;
    // The cable ends, so host tools find the cables of a link.
    for (const glink::CableSpec& c : settings_.cables)
        d += "cable" + std::to_string(c.link) + "=" + std::to_string(c.side) + ":" + c.file + "\n";
    return d;
}

void AlvorProfile::boot_firmware(const BoardConfig& config) {
    const AlvorBootSettings& s = settings_;
    cfg_section_type* cfg = board_ptr<cfg_section_type>(ZUALVOR_CFG_SECTION_ADDR);
    // Both areas are cleared first, so configuration words that are not set below read as zero,
    // whatever an earlier run left there.
    std::memset(board_ptr<char>(ZUALVOR_CFG_SECTION_ADDR), 0, ZUALVOR_CFG_SECTION_SIZE);
    std::memset(board_ptr<char>(kBootAreaStart), 0, kBootAreaEnd - kBootAreaStart);

    // Host-written words of the board description.
    cfg->__cfg_memptr_program_end = kProgramEnd;
    cfg->__cfg_memptr_hostmem_start = kHostmemStart;
    cfg->__cfg_hostmem_size = kHostmemSize;
    cfg->__cfg_memptr_malloc_end = kMallocEnd;
    cfg->__cfg_boardname = s.boardname;
    cfg->__cfg_serial_nr = config.identity.serial;
    cfg->__cfg_board_version = s.board_version;
    cfg->__cfg_board_revision = s.board_revision;
    cfg->__cfg_board_subversion = s.board_subversion;
    cfg->__cfg_cpu_clock = config.clocks.cpu_clock_hz;
    cfg->__cfg_bus_clock = config.clocks.bus_clock_hz;
    cfg->__cfg_mem_size = s.mem_size;
    cfg->__cfg_cache_size = s.cache_size;
    cfg->__cfg_cache_init_code = s.cache_init_code;
    cfg->__cfg_flash_size = s.flash_size;
    cfg->__cfg_flash_block_size = s.flash_block_size;
    cfg->__cfg_config_version = s.config_version;
    cfg->__cfg_bs_appl_location = 2; // loaded by the host, not started from the flash
    cfg->__cfg_memptr_flash_burn_end = kFlashBurnEnd;
    cfg->__cfg_overtemp_level = s.overtemp_level;
    cfg->__cfg_bfw_prog_counter = s.bfw_prog_counter;
    const char cpu_name[16] = "PPC750";
    // Packs four characters into each word, the first in the highest byte: "PPC7" becomes
    // 0x50504337 and the rest 0x35300000.
    for (int i = 0; i < 4; ++i) {
        cfg->__cfg_processor_name[i] = std::uint32_t(std::uint8_t(cpu_name[4 * i])) << 24 |
                                       std::uint32_t(std::uint8_t(cpu_name[4 * i + 1])) << 16 |
                                       std::uint32_t(std::uint8_t(cpu_name[4 * i + 2])) << 8 |
                                       std::uint8_t(cpu_name[4 * i + 3]);
    }
    const char* name = config.program_name.c_str();
    // Takes at most 127 characters; the cleared section supplies the zeros after a shorter name.
    for (std::size_t i = 0; i < 127 && name[i]; ++i)
        cfg->__cfg_appl_name[i] = std::uint8_t(name[i]);

    if (!s.slave_firmware.empty()) {
        // As the flash's application load places it: at the top of the host
        // memory, its length rounded up to words, the rest of the host
        // memory handed out for the time being.
        std::uint32_t fw = (static_cast<std::uint32_t>(s.slave_firmware.size()) + 3u) & ~3u;
        std::uint32_t dest = kHostmemStart + kHostmemSize - fw;
        char* to = board_ptr<char>(dest);
        std::memset(to, 0, fw);
        std::memcpy(to, s.slave_firmware.data(), s.slave_firmware.size());
        cfg->__cfg_slvfw_start = dest;
        cfg->__cfg_slvfw_size = fw;
        cfg->__cfg_temp_locked_hostmem_size = fw;
        cfg->__cfg_memptr_temp_hostmem_start = kHostmemStart;
        // The temporary host memory ends where the firmware begins, so space handed out from it
        // cannot overlap the image.
        cfg->__cfg_hostmem_temp_size = kHostmemSize - fw;
        cfg->__cfg_memptr_hostmem_info_addr =
            ZUALVOR_CFG_SECTION_ADDR + offsetof(cfg_section_type, __cfg_memptr_temp_hostmem_start);
        cfg->__cfg_slv_boot_flag = 1;
    }

    // The host's optional-member record: presence words first, the valid
    // words that publish them last.
    if (!s.mp_presence.empty() && s.mp_presence.size() <= kMpOptMaxWords) {
        auto* words = board_ptr<be_u32>(ZUALVOR_CFG_SECTION_ADDR + kMpOptOffset);
        for (std::size_t i = 0; i < s.mp_presence.size(); ++i)
            words[i] = s.mp_presence[i];
        cfg->__cfg_mp_opt_version_high = kMpOptVersionHigh;
        cfg->__cfg_mp_opt_version_low = 0x00010000; // build 1, patch 0
        cfg->__cfg_mp_opt_offs = kMpOptOffset;
        cfg->__cfg_mp_opt_size = static_cast<std::uint32_t>(s.mp_presence.size());
        cfg->__cfg_mp_opt_rtp_valid_word = ZUALVOR_MP_OPT_RTP_VALID;
        cfg->__cfg_mp_opt_host_valid_word = ZUALVOR_MP_OPT_HOST_VALID;
    }

    // Version-control table: header, entries, valid word last.
    BootArea area(kBootAreaStart, kBootAreaEnd);
    BootTree tree(area, ZUALVOR_CFG_SECTION_ADDR, cfg->__cfg_vcm_first_entry,
                  cfg->__cfg_vcm_num_modules);
    cfg->__cfg_vcm_version_high = s.vcm_version_high;
    cfg->__cfg_vcm_version_low = 0;
    // The tree has to start empty, so count and first entry are zeroed before the first add. The
    // count is read back after the last one.
    cfg->__cfg_vcm_num_modules = 0;
    cfg->__cfg_vcm_max_name_length = VCM_MAX_NAME_LENGTH;
    cfg->__cfg_vcm_first_entry = 0;
    // Splits the version word into its bytes, highest first: 0x0102000F becomes 1, 2, 0, 15.
    const std::uint8_t vcm_v[4] = {
        std::uint8_t(s.vcm_version_high >> 24), std::uint8_t(s.vcm_version_high >> 16),
        std::uint8_t(s.vcm_version_high >> 8), std::uint8_t(s.vcm_version_high)};
    auto* vcm = tree.add(VCM_ID_VCM, nullptr, "Version Control Module", vcm_v, 0, 1, 1);
    // Attached now but filled only at the end, when the number of entries is known.
    auto* counter = static_cast<be_u32*>(area.take(4));
    tree.attach(vcm, counter, 4);
    if (s.link_module_entry)
        tree.add(1024, nullptr, "ZuHymet", s.link_module_version, 0, 0, 1);
    auto* bfw = tree.add(4096, nullptr, "ZuAlvor Boot Firmware", s.boot_firmware_version, 0, 0, 1);
    auto* info = static_cast<be_u32*>(area.take(20));
    info[0] = 1;
    info[1] = 0;
    info[2] = s.bfw_prog_counter;
    tree.attach(bfw, info, 20);
    const std::uint8_t scanner_v[4] = {1, 0, 0, 15};
    auto* scanner = tree.add(4097, nullptr, "Kelb-Bus Scanner", scanner_v, 0, 0, 1);
    // Two words per slot, the board type in the first. A type of -1 marks an empty slot, since 0
    // is a valid type; slot 3 uses word 6.
    auto* scan = static_cast<be_i32*>(area.take(16 * 8));
    for (int slot = 0; slot < 16; ++slot)
        scan[2 * slot] = -1;
    for (const IoBoardSpec& b : s.io_boards) {
        // Checked before the slot is used as an index, as a larger one would write past the 16
        // pairs.
        if (b.slot > 15)
            board_fault("simulated I/O board in slot %u: slots are 0 to 15", b.slot);
        scan[2 * b.slot] = b.board_type;
    }
    tree.attach(scanner, scan, 16 * 8);
    std::uint32_t changes = 0;
    // A second pass, after the scan table is complete: each board entry hangs below the scanner
    // and its firmware entry below the board. The firmware's block repeats the board's base in its
    // second word.
    for (const IoBoardSpec& b : s.io_boards) {
        const std::uint8_t board_v[4] = {1, 0, 0, 15};
        auto* be = tree.add(b.board_entry_id, scanner, b.board_entry_name.c_str(), board_v,
                            b.base(), 0, 1);
        auto* fw = tree.add(b.firmware_entry_id, be, b.firmware_entry_name.c_str(),
                            b.firmware_version, 0, 4, 1);
        auto* block = static_cast<be_u32*>(area.take(20));
        block[1] = b.base();
        tree.attach(fw, block, 20);
    }
    changes = cfg->__cfg_vcm_num_modules;
    *counter = changes;
    // The host trusts the table only once the valid word is there: written last.
    cfg->__cfg_vcm_valid_word = ZUALVOR_VCM_VALID_WORD;
}

// Must run after boot_firmware, whose program end it reads. With 0x001FFFFF, 64 KB from 0x00200000
// are left to the board heap and the runtime heap starts at 0x00210000.
void AlvorProfile::minimal_start(const BoardConfig&) {
    // What start-up code leaves for the runtime: its heap between the board
    // heap and the stack, and the stack pointer.
    cfg_section_type* cfg = board_ptr<cfg_section_type>(ZUALVOR_CFG_SECTION_ADDR);
    std::uint32_t zu_start = (cfg->__cfg_memptr_program_end + 1 + 15) & 0xFFFFFFF0u;
    std::uint32_t zu_end = (zu_start + 0xFFFF) & 0xFFFFFFF0u;
    std::uint32_t top = stack_top();
    _HEAP = _HEAP_START = (zu_end + 1 + 15) & 0xFFFFFFF0u;
    // The heap stops below the 512 KB reserved for the stack, which grows down from top:
    // 0x05FFFFF0 gives a heap end of 0x05F7FFE0.
    _HEAP_END = (top - 0x80000 - 1) & 0xFFFFFFF0u;
    cfg->__cfg_stacksize = 0x80000;
    // General register 1 is the stack pointer in the PowerPC calling convention.
    regs().gpr[1] = top;
}

} // namespace bsim::alvor
