/*
 * Drives a slave processor board through its register block, found from the slot bits of the board
 * address, and through the dual-port memory at that address itself. The initialisation holds the
 * processor in reset, sets its control bits, clears the shared memory, plants a marker in word 0
 * and then waits for the released firmware to replace it with a version. It also fills the slot's
 * parameter record, from which the PLL search takes its quartz frequency, so the search needs an
 * initialised board. Failures during initialisation report a message and end the program.
 */
#include "zugaldir.h"

#include <cmath>

#include "alvor/zualvor_tmr.h"
#include "bigendian.h"
#include "cpu.h"
#include "hwaccess.h"
#include "ppcmath.h"
#include "runtime.h"
#include "zukelb.h"
#include "zumsg.h"
#include "zuvcm.h"

// Indexed by slot, 0 to 15. An entry stays null until zugaldir_init allocates it, and a later pass
// over the same slot reuses the record.
zugaldir_parm_t* zugaldir_pp[16] = {};

namespace {

constexpr std::uint32_t kControl = 0x0C;
constexpr std::uint32_t kIdentification = 0x3C;
constexpr std::uint32_t kBusData = 0x04;
constexpr std::uint32_t kBusAddress = 0x08;

std::uint32_t reg_read(std::uint32_t address, std::uint32_t offset) {
    return bsim::hw_read32(zugaldir_registers(address) + offset);
}

void reg_write(std::uint32_t address, std::uint32_t offset, std::uint32_t value) {
    bsim::hw_write32(zugaldir_registers(address) + offset, value);
}

// Read-modify-write that keeps the bits named in neither mask. Clearing comes before setting, so a
// bit in both masks ends up set. With 0x48 in the register, set 0x10 and clear 0x08 give 0x50.
void control(std::uint32_t address, std::uint32_t set, std::uint32_t clear) {
    std::uint32_t v = reg_read(address, kControl);
    reg_write(address, kControl, (v & ~clear) | set);
}

[[noreturn]] void fail() {
    brt::exit(1);
}

// An offset of zero marks the end of the chain and gives null, as does a null entry, so a loop can
// test the result alone.
vcm_module_descriptor_type* next_in_chain(vcm_module_descriptor_type* e) {
    if (e == nullptr || e->vcm_lin_offs == 0)
        return nullptr;
    return static_cast<vcm_module_descriptor_type*>(vcm_address_of(e->vcm_lin_offs));
}
} // namespace

// Clearing the run bit holds the processor in reset. The sync keeps the register write ahead of
// the memory accesses that follow it in zugaldir_init.
void zugaldir_reset(std::uint32_t address) {
    control(address, 0, ZUGALDIR_CTRL_RUN);
    bsim::sync();
}
void zugaldir_run(std::uint32_t address) {
    control(address, ZUGALDIR_CTRL_RUN, 0);
    bsim::sync();
}
// The control bit has the inverse sense: enabling the reset clears it and disabling the reset sets
// it.
void zugaldir_reset_on_ioerr_enable(std::uint32_t address) {
    control(address, 0, ZUGALDIR_CTRL_NO_IOERR_RESET);
}
void zugaldir_reset_on_ioerr_disable(std::uint32_t address) {
    control(address, ZUGALDIR_CTRL_NO_IOERR_RESET, 0);
}
void zugaldir_hold_transceiver_on_reset_enable(std::uint32_t address) {
    control(address, ZUGALDIR_CTRL_HOLD_TRANSCEIVER, 0);
}
void zugaldir_hold_transceiver_on_reset_disable(std::uint32_t address) {
    control(address, 0, ZUGALDIR_CTRL_HOLD_TRANSCEIVER);
}
void zugaldir_boot_from_dpmem(std::uint32_t address) {
    control(address, ZUGALDIR_CTRL_BOOT_DPM, 0);
    bsim::sync();
}
void zugaldir_boot_from_flash(std::uint32_t address) {
    control(address, 0, ZUGALDIR_CTRL_BOOT_DPM);
    bsim::sync();
}
// Replaces the low three bits and keeps the rest. A larger selection is cut to three bits, so 9
// selects 1.
void zugaldir_intsel_set(std::uint32_t address, std::uint32_t selection) {
    std::uint32_t v = reg_read(address, kControl);
    reg_write(address, kControl, (v & ~7u) | (selection & 7u));
}

// The identification register packs the board id in bits 31..16, the PCB version in 15..9, the
// subversion in 8..1 and a switch in bit 0. The value 0xED030202 thus reads as id 0xED03, PCB
// version 1, subversion 1.
std::uint16_t zugaldir_boardid_get(std::uint32_t address) {
    return static_cast<std::uint16_t>(reg_read(address, kIdentification) >> 16);
}
std::uint8_t zugaldir_pcbversion_get(std::uint32_t address) {
    return static_cast<std::uint8_t>((reg_read(address, kIdentification) >> 9) & 0x7F);
}
std::uint8_t zugaldir_subversion_get(std::uint32_t address) {
    return static_cast<std::uint8_t>((reg_read(address, kIdentification) >> 1) & 0xFF);
}
// Bit 0 is active low, so enabling clears it. The other bits are written back as they were read.
void zugaldir_kelbplusplus_enable(std::uint32_t address) {
    reg_write(address, kIdentification, reg_read(address, kIdentification) & ~1u);
}
void zugaldir_kelbplusplus_disable(std::uint32_t address) {
    reg_write(address, kIdentification, reg_read(address, kIdentification) | 1u);
}

// The index wraps within the board's 32768 words: a stray index then lands
// in this board's own dual-port memory, never in the window of the board in
// the next slot or on another bus address.
void zugaldir_dpmem_write(std::uint32_t address, std::uint32_t index, std::uint32_t value) {
    // Keeps this access behind earlier device accesses; the marker and version exchange in word 0
    // depends on that order.
    bsim::eieio();
    bsim::hw_write32(address + 4 * (index & (ZUGALDIR_DPM_WORDS - 1)), value);
}
std::uint32_t zugaldir_dpmem_read(std::uint32_t address, std::uint32_t index) {
    bsim::eieio();
    return bsim::hw_read32(address + 4 * (index & (ZUGALDIR_DPM_WORDS - 1)));
}
// The wrap applies to the sum of offset and index: offset 0x7FFF with index 1 reaches word 0,
// which holds the firmware version.
void zugaldir_mcom_write(std::uint32_t address, std::uint32_t offset, std::uint32_t index,
                         std::uint32_t value) {
    zugaldir_dpmem_write(address, offset + index, value);
}
std::uint32_t zugaldir_mcom_read(std::uint32_t address, std::uint32_t offset, std::uint32_t index) {
    return zugaldir_dpmem_read(address, offset + index);
}
std::uint32_t zugaldir_firmware_version_get(std::uint32_t address) {
    return zugaldir_dpmem_read(address, 0);
}
void zugaldir_firmware_version_reset(std::uint32_t address) {
    zugaldir_dpmem_write(address, 0, 0);
}
std::uint32_t zugaldir_firmware_burncount_get(std::uint32_t address) {
    return zugaldir_dpmem_read(address, 1);
}
void zugaldir_dpmem_interrupt_trigger(std::uint32_t address, std::uint32_t value) {
    zugaldir_dpmem_write(address, 0x7FFF, value);
}
// The read access itself does the clearing, so the returned value may be dropped, as zugaldir_init
// does.
std::uint32_t zugaldir_dpmem_interrupt_clear(std::uint32_t address) {
    return zugaldir_dpmem_read(address, 0x7FFE);
}

// One transfer takes two register accesses, address first and then data. The barrier between them
// keeps that order, and the last one keeps the next transfer's address from overtaking this data.
void zugaldir_kelb_bus_write(std::uint32_t address, std::uint32_t bus_address,
                             std::uint32_t value) {
    reg_write(address, kBusAddress, bus_address);
    bsim::eieio();
    reg_write(address, kBusData, value);
    bsim::eieio();
}
std::uint32_t zugaldir_kelb_bus_read(std::uint32_t address, std::uint32_t bus_address) {
    reg_write(address, kBusAddress, bus_address);
    bsim::eieio();
    std::uint32_t v = reg_read(address, kBusData);
    bsim::eieio();
    return v;
}

// Waits until word 0 differs from the marker. Any other value ends the wait, even 0, which the
// version check in zugaldir_init then refuses.
std::uint32_t zugaldir_firmware_version_read(std::uint32_t address) {
    std::uint32_t start = zualvor_timebase_low_read();
    for (;;) {
        std::uint32_t v = zugaldir_firmware_version_get(address);
        if (v != ZUGALDIR_VERSION_MARKER)
            return v;
        // The unsigned difference stays right when the counter wraps: from 0xFFFFFFF0 to 0x10 is
        // 32 ticks. Each tick counts as four bus periods.
        double elapsed =
            static_cast<double>(zualvor_timebase_low_read() - start) * 4.0 * zualvor_bus_prd;
        if (elapsed > 1.0) {
            msg_error_printf(5, 102, "zugaldir_init(0x%02x): Board Timeout!",
                             zugaldir_bus_address(address));
            fail();
        }
        bsim::poll();
    }
}

// Registers the board's own entry, then looks for the 16414 entry carrying this address and fills
// the 13060 block chained behind it. A missing entry or block is no error; the function just
// returns.
void zugaldir_vcm_register(std::uint32_t address, std::uint32_t version, std::uint32_t burn_count) {
    vcm_module_descriptor_type* e =
        vcm_module_register(12318, vcm_module_find(12288, nullptr), "ZuGaldir LIN Interface", 1, 1,
                            0, 15, 0, 0, address, 0);
    vcm_module_status_set(e, 1);
    vcm_module_descriptor_type* scan = vcm_module_find(4096, nullptr);
    if (scan != nullptr)
        scan = vcm_module_find(4097, scan);
    // Each search resumes from the last hit, so entries of other boards are passed over until the
    // address matches or null ends the loop.
    vcm_module_descriptor_type* board = scan;
    while (board != nullptr && (board = vcm_module_find(16414, board)) != nullptr &&
           board->vcm_xtra_info != address) {
    }
    if (board == nullptr)
        return;
    // The firmware entry of this board only: another LIN board's block,
    // behind the next 16414, is never written.
    for (vcm_module_descriptor_type* n = next_in_chain(board); n != nullptr; n = next_in_chain(n)) {
        if (n->vcm_mod_id == 16414)
            return;
        if (n->vcm_mod_id != 13060)
            continue;
        auto* block = static_cast<bsim::be_u32*>(vcm_memory_ptr_get(n));
        if (block == nullptr)
            return;
        block[0] = version & 1u;
        block[1] = address;
        block[2] = burn_count;
        // The version record starts at the fourth word of the block, behind flag, address and burn
        // count. Its 1.2 is the minimum that zugaldir_init names in its error message, so change
        // both together.
        auto* required = reinterpret_cast<vcm_version_type*>(&block[3]);
        required->mar = 1;
        required->mir = 2;
        required->mai = 0;
        required->spb = 15;
        required->spn = 0;
        required->plv = 0;
        return;
    }
}

// Gives 0 for a slot without a record. In zugaldir_pll_calc this makes every divider candidate 0,
// so the search fails cleanly with 1.
std::uint32_t zugaldir_uart_quartz_frequency_get(std::uint32_t address) {
    zugaldir_parm_t* p = zugaldir_pp[zugaldir_slot(address)];
    return p != nullptr ? p->quartz_frequency : 0;
}

// Tries each multiplier n from 3 to 127 with the rounded divider m that brings n * q / m closest
// to the wish. Returns 0 on success; on failure it returns 1, with the wish echoed in achieved,
// 0xFF as divider and the multiplier untouched. For a 15 MHz quartz and 20 MHz desired the result
// is 8 and 6.
std::uint16_t zugaldir_pll_calc(std::uint32_t address, float desired, float* achieved,
                                std::uint8_t* multiplier, std::uint8_t* divider) {
    float q = static_cast<float>(zugaldir_uart_quartz_frequency_get(address));
    float best = 1.0e31f;
    *divider = 0xFF;
    // Written as a negation so that NaN is refused along with zero and negative values.
    if (!(desired > 0.0f)) {
        *achieved = desired;
        return 1;
    }
    for (std::uint32_t n = 3; n <= 127; ++n) {
        float nf = static_cast<float>(n);
        // The saturating conversion; m outside 3..127 is no candidate (and
        // is never divided by).
        std::uint32_t m = bsim::ppc_double_to_u32(nf * q / desired * 8.0f * 0.5f * 0.25f + 0.5f);
        if (m < 3 || m > 127)
            continue;
        float mf = static_cast<float>(m);
        float f = nf * q / mf;
        float vco = 8.0f * nf * q / mf;
        // The strict comparison keeps the smallest n among equal results. The limits on m are
        // strict too: with 15 MHz only 4 to 74 pass, so 4 and 3, although exactly 20 MHz, are
        // refused.
        if (std::fabs(f - desired) < std::fabs(best - desired) && vco > 50.0e6f && f < 130.0e6f &&
            mf * 200000.0f < q && mf * 5000000.0f > q) {
            best = f;
            *multiplier = static_cast<std::uint8_t>(n);
            *divider = static_cast<std::uint8_t>(m);
        }
    }
    // Accepted dividers end at 127, so 0xFF can stand for no candidate found.
    if (*divider == 0xFF) {
        *achieved = desired;
        return 1;
    }
    *achieved = best;
    return 0;
}

void zugaldir_init(std::uint32_t address) {
    // The mask drops just the four slot bits, so an address inside a board's window is refused as
    // well. Slot 3 is 0x09800000 and gives bus address 0x30.
    if ((address & 0xF87FFFFFu) != KELB_WINDOW_BASE) {
        msg_error_printf(5, 201, "zugaldir_init(): invalid Kelb-bus base address 0x%08X!", address);
        fail();
    }
    std::uint32_t slot = zugaldir_slot(address);
    std::uint32_t bus = zugaldir_bus_address(address);
    zugaldir_kelbplusplus_enable(address);
    if (zugaldir_boardid_get(address) != ZUGALDIR_BOARD_ID) {
        msg_error_printf(5, 100, "zugaldir_init(0x%02X): Board not found!", bus);
        fail();
    }
    // A board already marked is left running: a repeated call checks its id but does not reset it
    // or clear its memory.
    if (kelb_peripheral_init & (1u << slot))
        return;
    if (zugaldir_pp[slot] == nullptr) {
        zugaldir_pp[slot] = static_cast<zugaldir_parm_t*>(brt::malloc(sizeof(zugaldir_parm_t)));
        if (zugaldir_pp[slot] == nullptr) {
            msg_error_printf(5, 101, "zugaldir_init(0x%02x): Memory access error!", bus);
            fail();
        }
    }
    // The processor must be stopped before the boot source changes and the shared memory is
    // cleared under it.
    zugaldir_reset(address);
    bool first_pcb = zugaldir_pcbversion_get(address) == 1 && zugaldir_subversion_get(address) == 1;
    zugaldir_pp[slot]->quartz_frequency = first_pcb ? 14318180u : 15000000u;
    zugaldir_intsel_set(address, 0);
    zugaldir_reset_on_ioerr_disable(address);
    zugaldir_hold_transceiver_on_reset_enable(address);
    zugaldir_boot_from_flash(address);
    // Two words per pass; the word count is even, so i + 1 ends at 32767.
    for (std::uint32_t i = 0; i < ZUGALDIR_DPM_WORDS; i += 2) {
        zugaldir_dpmem_write(address, i, 0);
        zugaldir_dpmem_write(address, i + 1, 0);
    }
    zugaldir_dpmem_interrupt_clear(address);
    // Must come after the clearing loop, which would erase the marker, and before the release, or
    // it could overwrite a version already written by the firmware.
    zugaldir_dpmem_write(address, 0, ZUGALDIR_VERSION_MARKER);
    zugaldir_run(address);
    bsim::eieio();
    std::uint32_t version = zugaldir_firmware_version_read(address);
    std::uint32_t burn_count = zugaldir_firmware_burncount_get(address);
    zugaldir_firmware_version_reset(address);
    // Done before the version check, so firmware that is too old is still entered in version
    // control.
    zugaldir_vcm_register(address, version, burn_count);
    // The low seven bits do not count: 0x97F is compared as 0x900 and passes, 0x8FF as 0x880 and
    // fails.
    if ((version & 0xFF80u) < 0x900u) {
        msg_error_printf(5, 103, "zugaldir_init(0x%02X): Firmware rev. %d.%d or higher required.",
                         bus, 1, 2);
        msg_error_printf(
            5, 103,
            "Refer to <KORVANT_ROOT>\\ZuGaldir\\Firmware\\ZuAlvor_ZuGaldir_FW%d_%d_x_Prg.txt.", 1,
            2);
        fail();
    }
    // Set last, so a slot is marked only after every check has passed.
    kelb_peripheral_init |= 1u << slot;
    if (kelb_peripheral_init & KELB_NOTICES)
        msg_info_printf(5, 0, "zugaldir_init(0x%02X): Board initialized!", bus);
}
