// The controller board's initialisation and exit handler on the simulated
// board with its slaves: the defined state it leaves, the slaves' revision
// words (and the 1 s waits when a slave stays silent), the once-only call,
// and the exit handler that keeps serving (or powers the board down after an
// over-temperature).
#include <gtest/gtest.h>

#include <memory>

#include "boardmem.h"
#include "bremic/bremic_boot.h"
#include "bremic_fixture.h"
#include "cpu.h"
#include "elog.h"
#include "hwaccess.h"
#include "zubremic_cfg.h"
#include "zubremic_init.h"
#include "zubremic_int.h"
#include "zubremic_startup.h"
#include "zumsg.h"
#include "zuvcm.h"

namespace {

using bremic_test::Outcome;
using bremic_test::report;
using bremic_test::RunSpec;

Outcome from_reset(std::function<int()> main_fn, const RunSpec& spec = {}) {
    return bremic_test::run(std::move(main_fn), spec, zubremic_system_reset);
}

bsim::bremic::BremicProfile* profile() {
    return bsim::bremic::active_bremic_profile();
}

// Reports what the exit handler leaves, at every poll point: words 1 to 3.
class Watcher final : public bsim::Device {
public:
    const char* name() const override { return "test watcher"; }
    std::uint32_t read(std::uint32_t, int) override { return 0; }
    void write(std::uint32_t, std::uint32_t, int) override {}
    void advance(std::uint64_t) override {
        report(1, zubremic_cfg_section->__cfg_data_cache_flushed);
        report(2, bsim::mfmsr());
        report(3, zubremic_cfg_section->__cfg_overtemp_flag);
    }
};

void watch(bsim::bremic::BremicProfile&) {
    bsim::attach_device(0x1FFE0000, 0x10, std::make_unique<Watcher>());
}

TEST(ZubremicInit, LeavesTheBoardInItsDefinedState) {
    Outcome o = from_reset([] {
        zubremic_init();
        bremic_cfg_section_type* c = zubremic_cfg_section;
        if (zubremic_bus_clck != 66e6 || zubremic_tmra_frq != 33e6 || zubremic_decr_frq != 16.5e6 ||
            zubremic_decr_prd != 4.0 / 66e6)
            return 1;
        if ((bsim::hw_read16(ZUBREMIC_SLAVE_CTRL_REG) & 0x1014) != 0x1014)
            return 2; // both slaves held in reset, the microcontroller starting from flash
        if (c->__cfg_slave_dsp_zu_fwrev != 0x0102u || c->__cfg_slave_dsp_usr_fwrev[0] != 1u ||
            c->__cfg_slave_dsp_usr_fwrev[1] != 0u || c->__cfg_slave_dsp_usr_fwrev[2] != 3u)
            return 3;
        if (c->__cfg_slave_mc_zu_fwrev != 0x0210u || c->__cfg_slave_mc_usr_fwrev[0] != 0u)
            return 4;
        if (bsim::hw_read32(ZUBREMIC_INT_MASK_REG) != 0xFFFFFFFFu ||
            (bsim::mfmsr() & bsim::MSR_EE) != 0 ||
            (bsim::hw_read32(ZUBREMIC_TMR_CTRL_REG) & 0x3F) != 0)
            return 5;
        if (profile()->uart()->uart().divisor() != 52 || !profile()->uart()->uart().fifo_enabled())
            return 6;
        // The encoder counters reset (channel 5's reset written last by its
        // initialisation); the I/O mode register with bit 3, the DAC's update
        // on the strobe (bit 7) and the analog interface's extra mode bits
        // of channels 6 (bit 13) and 7 (bit 3).
        if (profile()->registers()->io_register(ZUBREMIC_IO_INC_RESET_REG) != 0x0010 ||
            profile()->registers()->io_register(ZUBREMIC_IO_INC_INDEX_REG) != 0x2088)
            return 7;
        if (zusint_slvmc_receiver == nullptr ||
            zusint_slvmc_receiver->sint_addr != ZUBREMIC_SLVMC_DPM + 0x1FF8)
            return 8;
        // A second call changes nothing: the DSP is not released again.
        zubremic_init();
        if (profile()->dsp()->releases() != 1 || profile()->can_slave()->flash_starts() != 1)
            return 9;
        return 42;
    });
    EXPECT_EQ(o.status, 42);
}

// The host learns that the version table changed through the counter of the
// table's own entry: the initialisation registers both, and every change
// counts.
TEST(ZubremicInit, RegistersTheVersionTableWithItsChangeCounter) {
    Outcome o = from_reset([] {
        zubremic_init();
        vcm_module_descriptor_type* self = vcm_module_find(VCM_ID_VCM, nullptr);
        if (self == nullptr || vcm_address_of(zubremic_cfg_section->__cfg_vcm_first_entry) != self)
            return 1; // the table's first entry
        if (vcm_module_status_get(self) != 1 || self->vcm_version.mar != 1 ||
            self->vcm_version.mir != 3 || self->vcm_cfg_mem_size != 4u)
            return 2;
        auto* counter = static_cast<bsim::be_u32*>(vcm_memory_ptr_get(self));
        if (counter == nullptr)
            return 3;
        const std::uint32_t before = *counter;
        if (before < 2u)
            return 4;
        msg_info_set(0, 1, "counted");
        if (*counter != before + 1)
            return 5;
        vcm_module_register(4711, nullptr, "Counted", 1, 0, 0, 15, 0, 0, 0, 0);
        if (*counter != before + 2)
            return 6;
        return 42;
    });
    EXPECT_EQ(o.status, 42);
}

// The event log of this board: the board writes into buffers of its own, the
// host reads copies in global memory that the service refreshes while some
// category records.
TEST(ZubremicInit, EventLogHostReadsCopiesInGlobalMemory) {
    Outcome o = from_reset([] {
        zubremic_init();
        auto* info = static_cast<elog_info_struct_type*>(
            vcm_memory_ptr_get(vcm_module_find(ELOG_VCM_ID, nullptr)));
        if (info == nullptr)
            return 1;
        bremic_cfg_section_type* c = zubremic_cfg_section;
        for (int i = 0; i < 2; ++i) {
            const std::uint32_t host = info->buffers_ptr[i];
            if (host < c->__cfg_MallocSecStart || host + 3584 > c->__cfg_MallocSecEnd ||
                host == bsim::board_addr(elog_buffers_ptr[i]))
                return 2;
            auto* copy = bsim::board_ptr<elog_buffer_type>(host);
            if (copy->event[0].count2 != 0xFFFFFFFFu || copy->event[127].count1 != 0u)
                return 3; // fresh copies from the start
        }
        if (info->buffer_ptr != info->buffers_ptr[0])
            return 4;
        auto* copy0 = bsim::board_ptr<elog_buffer_type>(info->buffers_ptr[0]);
        auto* copy1 = bsim::board_ptr<elog_buffer_type>(info->buffers_ptr[1]);
        elog_buffer_ptr->event[0].count1 = 1;
        elog_buffer_ptr->event[0].spec = 0x77;
        elog_buffer_ptr->event[0].count2 = 1;
        elog_category_write(0xFF); // no recording category: no copy
        elog_service();
        if (copy0->event[0].count2 != 0xFFFFFFFFu)
            return 5;
        elog_category_write(0x100);
        elog_service();
        if (copy0->event[0].count2 != 1u || copy0->event[0].spec != 0x77u)
            return 6;
        // After a swap the service refreshes the other copy.
        info->buffer_switch = 1;
        elog_service();
        elog_buffer_ptr->event[5].count1 = 2;
        elog_buffer_ptr->event[5].count2 = 2;
        elog_service();
        if (info->current_buffer != 1u || copy1->event[5].count2 != 2u ||
            copy0->event[5].count2 != 0xFFFFFFFFu)
            return 7;
        return 42;
    });
    EXPECT_EQ(o.status, 42);
}

TEST(ZubremicInit, SilentSlavesEndBothWaitsAfterOneSecond) {
    RunSpec spec;
    spec.settings.dsp_silent = true;
    spec.settings.mc_silent = true;
    Outcome o = from_reset(
        [] {
            double start = static_cast<double>(bsim::bus_cycles()) / 66e6;
            zubremic_init();
            double took = static_cast<double>(bsim::bus_cycles()) / 66e6 - start;
            report(0, static_cast<std::uint32_t>(took * 1000.0));
            bremic_cfg_section_type* c = zubremic_cfg_section;
            if (c->__cfg_slave_dsp_zu_fwrev != 0u || c->__cfg_slave_mc_zu_fwrev != 0u)
                return 1;
            return 42;
        },
        spec);
    EXPECT_EQ(o.status, 42);
    EXPECT_GE(o.words[0], 1990u); // single-precision elapsed time
    EXPECT_LT(o.words[0], 2100u);
}

TEST(ZubremicInit, ExitHandlerKeepsServing) {
    RunSpec spec;
    spec.stop_at_exit = false;
    spec.time_limit = 0.2;
    spec.before = watch;
    Outcome o = from_reset(
        [] {
            zubremic_init();
            bsim::mtmsr(bsim::mfmsr() | bsim::MSR_EE);
            return 0;
        },
        spec);
    EXPECT_EQ(o.reason, bsim::BoardStop::TimeLimit); // never ends by itself
    EXPECT_EQ(o.words[1], 1u);                       // the data cache was flushed
    EXPECT_EQ(o.words[2] & bsim::MSR_EE, 0u);        // served by polling
    ASSERT_FALSE(o.boot_states.empty());
    EXPECT_EQ(o.boot_states.back(), 0x0Bu); // `_exit` is never reached
}

TEST(ZubremicInit, OverTemperaturePowersTheBoardDown) {
    RunSpec spec;
    spec.stop_at_exit = false;
    spec.time_limit = 0.5;
    spec.settings.over_temperature_at_s = 0.3;
    spec.before = watch;
    Outcome o = from_reset(
        [] {
            zubremic_init();
            for (;;)
                bsim::poll();
            return 0;
        },
        spec);
    EXPECT_EQ(o.reason, bsim::BoardStop::TimeLimit);
    EXPECT_EQ(o.words[3], 1u);                  // __cfg_overtemp_flag
    EXPECT_EQ(o.words[2] & 0x40000u, 0x40000u); // MSR POW: the board sleeps
    EXPECT_EQ(o.words[2] & bsim::MSR_ME, 0u);
    ASSERT_FALSE(o.boot_states.empty());
    EXPECT_EQ(o.boot_states.back(), 0x0Cu);
}

} // namespace
