/*
 * Maps property names to the numeric ids that the set and get commands switch on, raises numbered
 * errors with text arguments, and keeps capture options consistent. The commands first write the
 * options one by one and then call Check, which corrects or rejects combinations that exclude each
 * other.
 */
#include "svc_options.h"

#include "commands/library_state.h"
#include "commands/sarnic_errors.h"
#include "commands/sarnic_print.h"

#include <strings.h>

#include <cmath>

namespace {

// The position in this table is the property id, which apply and listing_field in
// svcgrp_commands.cpp use as a plain number: "downsampling" is 6. Inserting or reordering entries
// breaks both.
constexpr const char* property_names[] = {"servicegroup",
                                          "trigger",
                                          "triggervariable",
                                          "triggerlevel",
                                          "triggeredge",
                                          "stepsize",
                                          "downsampling",
                                          "timestamping",
                                          "start",
                                          "stop",
                                          "delay",
                                          "numsamples",
                                          "tracevars",
                                          "acquisitionmode",
                                          "streamtodisk",
                                          "filename",
                                          "outputformat",
                                          "autoclearbuffer",
                                          "cpu",
                                          "interpolateboundarypoints",
                                          "maxsamplespersecond",
                                          "useabsolutetime",
                                          "timeoutvalue",
                                          "service"};

// The texts passed to svc_raise may be temporaries that are gone once the error has propagated, so
// library_state points into these copies, which hold until the next raise.
std::string error_arg[2];

} // namespace

int svc_property_id(const std::string& name) {
    for (int i = 0; i < static_cast<int>(std::size(property_names)); ++i)
        if (::strcasecmp(name.c_str(), property_names[i]) == 0)
            return i;
    return -1;
}

const char* svc_property_name(int id) {
    if (id < 0 || id >= static_cast<int>(std::size(property_names)))
        return "";
    return property_names[id];
}

void svc_raise(int code, const std::string& arg1, const std::string& arg2) {
    error_arg[0] = arg1;
    error_arg[1] = arg2;
    library_state.error_arg1 = error_arg[0].c_str();
    library_state.error_arg2 = error_arg[1].c_str();
    error_raise(code);
}

void CCaptureOptions::SetTriggerLevel(double v) {
    trigger_level = v;
    const double t = std::trunc(v);
    // Casting an out-of-range double is undefined, so both forms clamp first: 3e9 gives INT32_MAX
    // and 3000000000, -3.5 gives -3 and 0. The negated comparisons also catch NaN, which gives
    // INT32_MIN and 0.
    trigger_level_int = !(t > -2147483648.0) ? INT32_MIN
                        : t >= 2147483647.0  ? INT32_MAX
                                             : static_cast<std::int32_t>(t);
    trigger_level_uint = !(t > 0)            ? 0u
                         : t >= 4294967295.0 ? 0xFFFFFFFFu
                                             : static_cast<std::uint32_t>(t);
}

void CCaptureOptions::Check() {
    // svc_raise does not return, so one call handles only the first conflict that raises; the
    // order of the tests decides which.
    if (trigger_on && !trigger_variable) {
        trigger_on = 0;
        svc_raise(32);
    }
    if (stream_to_disk && !Continuous()) {
        stream_to_disk = 0;
        sarnic_warning("Stream to disk option cannot be activated in the 'single_shot' mode !");
    }
    if (Continuous() && trigger_on) {
        acquisition_mode = 0;
        svc_raise(41);
    }
    if (Continuous() && output_format == 0)
        svc_raise(54);
    if (stop < start) {
        start = reset_start;
        stop = reset_stop;
        svc_raise(28, "Start");
    }
    // The frame must end after sample 0: delay -200 with 200 samples sums to 0 and fails, -199
    // passes. The 64-bit sum cannot overflow.
    if (std::int64_t{delay} + num_samples <= 0) {
        delay = reset_delay;
        svc_raise(28, "Delay");
    }
}
