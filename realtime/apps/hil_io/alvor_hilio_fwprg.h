// alvor_hilio_fwprg: a board program that plays the engine for an ECU on the
// first HIL I/O board it finds: it loads the crank and cam tables of the
// slave firmware (--slave-firmware, the build's test firmware), sets event
// windows and interrupt positions, runs the angle processing unit at 6000
// rpm, reads the ECU's injection and ignition pulses back per cycle and as
// an edge stream, measures timing outputs 1 and 2 on inputs 1 and 2 (wire
// them), loads the signal processor's image and hands it knock and wheel
// parameters. Results go to the messages and to `hilio_demo`; then it
// serves the host for ever.
#pragma once

#include <cstdint>

#include "bigendian.h"

struct hilio_demo_record {
    bsim::be_u32 state;        // 1 running, 2 done, 256 ended by an error
    bsim::be_u32 base;         // the HIL board
    bsim::be_u32 apu_steps[3]; // position read back, 3 ms apart
    bsim::be_u32 apu_us[3];    // when (us after the first)
    bsim::be_u32 reads;        // per-cycle reads
    bsim::be_u32 ign_count;    // ignition 1: pulses in the last completed cycle
    bsim::be_i32 ign_begin_mdeg[4];
    bsim::be_i32 ign_end_mdeg[4];
    bsim::be_u32 inj_count; // injection 1
    bsim::be_i32 inj_begin_mdeg[4];
    bsim::be_i32 inj_end_ns[4];  // durations (1 us capture base)
    bsim::be_u32 stream_count;   // ignition 1 edge stream: edges read
    bsim::be_i32 stream_mdeg[8]; // the first ones (ends as angles too)
    bsim::be_u32 stream_kinds[8];
    bsim::be_u32 pwm_period_ns; // output 1 -> input 1
    bsim::be_u32 pwm_duty_ppm;
    bsim::be_u32 freq_mhz; // output 2 -> input 2
    bsim::be_u32 dsp_loaded;
    bsim::be_u32 dsp_cycle_ns; // the signal processor's cycle time
};

int alvor_hilio_main();
