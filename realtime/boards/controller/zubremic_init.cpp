/*
 * Brings the board up once in a fixed order and keeps it responsive after the program ends.
 * zubremic_init prepares global memory and the version table, puts the registers into a known
 * state, derives the clock variables from the configuration section and then starts the service
 * modules one after another. The slave revision queries must follow the clock variables, because
 * their time-outs are computed with zubremic_decr_prd. Near its end zubremic_init registers
 * zubremic_exit, which turns interrupts off and stays in an endless polling loop.
 */
#include "zubremic_init.h"

#include "alvor/zualvor_stack.h"
#include "bigendian.h"
#include "boardmem.h"
#include "cpu.h"
#include "elog.h"
#include "hostsvc.h"
#include "hwaccess.h"
#include "mastserv.h"
#include "runtime.h"
#include "zubremic_cfg.h"
#include "zubremic_inc.h"
#include "zubremic_int.h"
#include "zubremic_io.h"
#include "zubremic_ser.h"
#include "zubremic_startup.h"
#include "zumcom.h"
#include "zumcr.h"
#include "zumem.h"
#include "zumsg.h"
#include "zustd.h"
#include "zuts.h"
#include "zuvcm.h"

// Null until sintbremic_init defines them; a failure partway leaves the later ones null.
zusint_receiver_type* zusint_slvdsp_fw_receiver = nullptr;
zusint_receiver_type* zusint_slvdsp_usr_receiver = nullptr;
zusint_receiver_type* zusint_slvmc_receiver = nullptr;
zusint_sender_type* zusint_slvdsp_sender = nullptr;
zusint_sender_type* zusint_slvmc_sender = nullptr;

namespace {
// Set as the last step of zubremic_init, so it still reads 0 while the modules are being started.
int zubremic_initialized = 0;
int sintbremic_initialized = 0;
vcm_module_descriptor_type* tessal_version_ptr = nullptr;

bremic_cfg_section_type* cfg() {
    return zubremic_cfg_section;
}

void notice(std::int32_t number, const char* text) {
    if (zubremic_debug & 0x1)
        msg_info_set(5, number, text);
}

std::uint16_t slave_control() {
    return bsim::hw_read16(ZUBREMIC_SLAVE_CTRL_REG);
}
void slave_control_set(std::uint16_t v) {
    bsim::hw_write16(ZUBREMIC_SLAVE_CTRL_REG, v);
    bsim::eieio();
}

void dpm_clear(std::uint32_t base) {
    // The top 16 bytes hold the sub-interrupt words and keep their contents.
    for (std::uint32_t off = 0; off < 0x1FF0; off += 2)
        bsim::hw_write16(base + off, 0);
}

// Waits at most 1 s for a slave's first revision word.
void wait_for_word(std::uint32_t addr) {
    // The unsigned difference stays right across a wrap of the time base. zubremic_decr_prd must
    // already be set: at 0.0 the elapsed time would stay 0 and just a non-zero word could end the
    // loop. A time-out is not reported; the caller reads the word afterwards and stores what it
    // finds.
    std::uint32_t start = zubremic_timebase_low_read();
    while (bsim::hw_read16(addr) == 0) {
        float elapsed = static_cast<float>(zubremic_timebase_low_read() - start);
        if (elapsed * zubremic_decr_prd >= 1.0)
            return;
        bsim::poll();
    }
}

void interrupt_flags_clear_low21() {
    std::uint32_t flags = bsim::hw_read32(ZUBREMIC_INT_FLAG_REG);
    bsim::hw_write32(ZUBREMIC_INT_FLAG_REG, flags & ~0x001FFFFFu);
    bsim::eieio();
}

void dsp_revision_query() {
    interrupt_flags_clear_low21();
    // Cleared before the DSP is released, so that a non-zero word at 0x1E00 comes from this start
    // and not from an earlier one.
    dpm_clear(ZUBREMIC_SLVDSP_DPM);
    // Bit 0x0010 holds the DSP in reset; setting it before clearing it gives a full reset pulse
    // whatever the bit was before.
    slave_control_set(slave_control() | 0x0010);
    slave_control_set(slave_control() & ~0x0010u); // the DSP leaves reset
    wait_for_word(ZUBREMIC_SLVDSP_DPM + 0x1E00);
    cfg()->__cfg_slave_dsp_zu_fwrev = bsim::hw_read16(ZUBREMIC_SLVDSP_DPM + 0x1E00);
    for (std::uint32_t i = 0; i < 3; ++i)
        cfg()->__cfg_slave_dsp_usr_fwrev[i] = bsim::hw_read16(ZUBREMIC_SLVDSP_DPM + 0x1E02 + 2 * i);
    // Back into reset, since the DSP was released just to publish its revision words.
    slave_control_set(slave_control() | 0x0010);
}

void mc_revision_query() {
    dpm_clear(ZUBREMIC_SLVMC_DPM);
    slave_control_set(slave_control() | 0x0004);
    // Set while 0x0004 still holds the microcontroller in reset, so the bit is in place when the
    // reset is released.
    slave_control_set(slave_control() | 0x1000);
    slave_control_set(slave_control() & ~0x0004u); // the microcontroller starts its flash firmware
    wait_for_word(ZUBREMIC_SLVMC_DPM + 2);
    cfg()->__cfg_slave_mc_zu_fwrev = bsim::hw_read16(ZUBREMIC_SLVMC_DPM + 2);
    // No user revision is read from this slave; zeros replace whatever the section held before.
    for (int i = 0; i < 3; ++i)
        cfg()->__cfg_slave_mc_usr_fwrev[i] = 0;
    slave_control_set(slave_control() | 0x0004);
}
} // namespace

void zubremic_init_register() {
    // Interrupts go off at the processor first, then line by line at the board, where a 1 bit
    // masks a line.
    bsim::mtmsr(bsim::mfmsr() & ~bsim::MSR_EE);
    bsim::hw_write32(ZUBREMIC_INT_MASK_REG, 0xFFFFFFFFu);
    bsim::eieio();
    interrupt_flags_clear_low21();
    // 0x101F includes 0x0010 and 0x0004, the reset bits of the two slaves. Dropping bits 0 and 1
    // next leaves 0x101C, so both slaves stay in reset.
    slave_control_set(0x101F);
    slave_control_set(slave_control() & ~0x0003u);
    bsim::hw_write16(ZUBREMIC_IO_INC_RESET_REG, 0x001F);
    bsim::eieio();
    bsim::hw_write16(ZUBREMIC_TMRA_AUTOSTART_REG, 0);
    bsim::eieio();
    // Bit 0x0040 keeps its present value, 0x0008 is set and the other bits become 0.
    bsim::hw_write16(
        ZUBREMIC_IO_INC_INDEX_REG,
        static_cast<std::uint16_t>((bsim::hw_read16(ZUBREMIC_IO_INC_INDEX_REG) & 0x0040) | 0x0008));
    bsim::eieio();
    bsim::hw_write16(ZUBREMIC_IO_ADC_MUX_REG, 0);
    bsim::eieio();
    bsim::hw_write32(ZUBREMIC_TMRA_PRD_REG, 0xFFFFFFFFu);
    bsim::eieio();
    bsim::hw_write32(ZUBREMIC_TMRB_CMP_REG, 0xFFFFFFFFu);
    bsim::eieio();
    // The cleared bits include the run bits of timer A (0x1) and timer B (0x2) and timer B's
    // prescaler field (0x1C).
    bsim::hw_write32(ZUBREMIC_TMR_CTRL_REG, bsim::hw_read32(ZUBREMIC_TMR_CTRL_REG) & ~0x3Fu);
    bsim::eieio();
}

// Returns 0 on success or when already done, and -1 at the first definition that fails. The flag
// is set after all five succeeded, so a call after a failure starts again from the first one.
int sintbremic_init() {
    if (sintbremic_initialized)
        return 0;
    constexpr std::uint32_t D = ZUBREMIC_SLVDSP_DPM, M = ZUBREMIC_SLVMC_DPM;
    // The addresses lie near the top of each slave's memory, for example D + 0x1FF4 = 0x10401FF4.
    // Both DSP receivers are given the same third address, 0x1FFC, while the senders use 0x1FFE.
    zusint_slvdsp_fw_receiver = zusint_define_int_receiver_fcn(
        25, D + 0x1FF4, D + 0x1FF8, D + 0x1FFC, 0, 16, nullptr, nullptr, 0);
    if (zusint_slvdsp_fw_receiver == nullptr)
        return -1;
    zusint_slvdsp_usr_receiver = zusint_define_int_receiver_fcn(
        16, D + 0x1FEC, D + 0x1FF0, D + 0x1FFC, 0, 16, nullptr, nullptr, 0);
    if (zusint_slvdsp_usr_receiver == nullptr)
        return -1;
    zusint_slvmc_receiver = zusint_define_int_receiver_fcn(16, M + 0x1FF8, M + 0x1FFA, M + 0x1FFC,
                                                           0, 16, nullptr, nullptr, 0);
    if (zusint_slvmc_receiver == nullptr)
        return -1;
    zusint_slvdsp_sender = zusint_define_int_sender_fcn(16, D + 0x1FE4, D + 0x1FE8, D + 0x1FFE, 0,
                                                        16, nullptr, nullptr, 0);
    if (zusint_slvdsp_sender == nullptr)
        return -1;
    zusint_slvmc_sender = zusint_define_int_sender_fcn(16, M + 0x1FF4, M + 0x1FF6, M + 0x1FFE, 0,
                                                       16, nullptr, nullptr, 0);
    if (zusint_slvmc_sender == nullptr)
        return -1;
    sintbremic_initialized = 1;
    return 0;
}

void zubremic_init() {
    if (zubremic_initialized) {
        notice(211, "Only the first of multiple calls was actually performed.");
        return;
    }
    // Global memory first: the version table's own entry 1001 and its change
    // counter live there, and without it vcm_init could register neither.
    zumem_init();
    vcm_init();
    zubremic_init_register();

    // With a bus clock of 100 MHz, timer A counts at 50 MHz (20 ns) and the decrementer at 25 MHz
    // (40 ns).
    zubremic_bus_clck = static_cast<double>(std::uint32_t{cfg()->__cfg_bus_clock});
    zubremic_bus_prd = 1.0 / zubremic_bus_clck;
    zubremic_tmra_frq = 0.5 * zubremic_bus_clck;
    zubremic_tmra_prd = 2.0 * zubremic_bus_prd;
    zubremic_decr_frq = 0.25 * zubremic_bus_clck;
    zubremic_decr_prd = 4.0 * zubremic_bus_prd;

    zubremic_stack_overflow_report = ppc_stack_overflow_fcn;
    zubremic_stack_underflow_report = ppc_stack_underflow_fcn;
    // Must be registered before the sub-interrupt module, which looks this entry up as its parent.
    tessal_version_ptr =
        vcm_module_register(VCM_ID_TESSAL_BREMIC, nullptr, "TessalBremic", 1, 6, 0, 10, 2, 0, 0, 0);
    zumcom_vcm_register();
    msg_init();
    notice(201, "Message module initialized.");
    zumem_vcm_register();
    zustd_vcm_register();
    hsvc_init_hostsvc();
    notice(202, "Host services initialized.");
    // Without sub-interrupts the program ends here; zubremic_exit has not been registered yet at
    // this point.
    if (sintbremic_init() != 0) {
        msg_error_set(5, 100, "Subinterrupt module initialization error.");
        brt::exit(1);
    }
    vcm_module_descriptor_type* sint =
        vcm_module_register(4370, vcm_module_find(VCM_ID_TESSAL_BREMIC, nullptr),
                            "Sub-Interrupt Handling Module", 1, 2, 0, 15, 0, 0, 0, 0);
    vcm_module_status_set(sint, 1);
    notice(203, "Subinterrupt module initialized.");
    ts_init(0, 0.0);
    notice(209, "Time stamping module initialized.");
    // These are the first channels of the four multiplexed converters, so each multiplexer starts
    // at selection 0.
    for (std::uint32_t ch : {1u, 5u, 9u, 13u})
        zubremic_adc_mux(ch);
    notice(204, "ADC multiplexers initialized.");
    zubremic_dac_init(1);
    notice(205, "DAC channels initialized.");
    for (std::uint32_t ch = 1; ch <= 7; ++ch)
        zubremic_inc_init(ch, ch <= 5 ? 0 : 4);
    notice(206, "Incremental encoder interfaces initialized.");
    zubremic_bit_io_init(0);
    notice(207, "Digital bit I/O initialized.");
    zubremic_serial_init(19200, 8, 1, 0, 0, 14, 0, 0);
    notice(208, "Serial interface initialized.");
    dsp_revision_query();
    mc_revision_query();
    // A failure here or in zumcr_init is not fatal: just the notice is left out.
    if (elog_init() == 0)
        notice(210, "Event Logging module initialized.");
    if (zumcr_init() == 0)
        notice(212, "Multi Client Ringbuffer module initialized.");
    vcm_module_status_set(tessal_version_ptr, 1);
    notice(200, "ZuBremic initialization completed.");
    brt::atexit(zubremic_exit);
    zubremic_initialized = 1;
}

void zubremic_exit() {
    bsim::mtmsr(bsim::mfmsr() & ~bsim::MSR_EE); // for good: the host is served by polling
    // An overwritten marker at the stack bottom shows an overflow. The test is skipped when no
    // bottom is set or when zubremic_stack_ctrl_overflow is already non-zero.
    if (zubremic_stack_bottom != 0 &&
        *bsim::board_ptr<bsim::be_u32>(zubremic_stack_bottom) != ZUBREMIC_STACK_MARKER &&
        zubremic_stack_ctrl_overflow == 0)
        msg_error_set(5, 20, "Stack overflow!");
    msg_error_set(5, 14, "Application terminated.");
    if (cfg()->__cfg_overtemp_flag != 0)
        zubremic_power_down();
    std::uint32_t flush = 0;
    for (;;) {
        // flush keeps its value between passes, so the RAM is flushed in the first pass and later
        // passes skip this loop unless the size grows.
        while (flush < cfg()->__cfg_local_ram_size) {
            zubremic_data_cache_block_flush(flush);
            flush += 4;
        }
        cfg()->__cfg_data_cache_flushed = 1;
        master_cmd_server();
        // Read again in each pass, so a structure address entered later is still picked up; 0
        // means there is none.
        std::uint32_t hs = cfg()->__cfg_HostService_Struct;
        if (hs != 0)
            *bsim::board_ptr<bsim::be_u32>(hs) |= 1u; // service group 0 available
        hsvc_service_interpreter(0, nullptr);
        bsim::poll();
    }
}

void zubremic_slv_boot_finished() {
    cfg()->__cfg_slv_boot_flag = 0;
}
