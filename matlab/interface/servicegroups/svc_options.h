// Capture options of a service group and its property table.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

// One traced element, or a group's trigger variable (length 1, indices -1).
class CTraceVar {
public:
    virtual ~CTraceVar() = default;
    std::string cpu; // lower case
    std::string name;
    std::int32_t type = 0;
    std::uint32_t address = 0;
    std::int32_t offset = 0; // pointer offset of pointer types
    int length = 1;
    int output_row = -1;      // group-wide element index
    int element_index = -1;   // within its variable
    int variable_number = -1; // within its capture
    int element_number = -1;  // within its capture
};

class CCaptureOptions {
public:
    virtual ~CCaptureOptions() = default;

    std::unique_ptr<CTraceVar> trigger_variable;
    int trigger_on = 0;
    int trigger_edge = 1; // 1 rising, 0 falling
    double trigger_level = 0;
    std::int32_t trigger_level_int = 0;
    std::uint32_t trigger_level_uint = 0;
    int num_samples = 200;
    int delay = 0;
    int downsampling = 1;
    double step_size = 0;
    double start = 0;
    double stop = 0;
    int acquisition_mode = 0; // 0 single_shot, 2 continuous
    int stream_to_disk = 0;
    int time_stamping = 1;
    int output_format = 0; // 0 matrix, 1 structure
    int auto_clear_buffer = 1;
    int use_absolute_time = 0;
    int interpolate_boundary = 0;
    int boundary_result = 1; // 1 none, 2 both ends, 3 start, 4 end
    int timeout = 5;
    double reset_start = 0;
    double reset_stop = 0;
    int reset_delay = 0;
    int frame_by_samples = 1;
    int processor_count = 0;

    bool Continuous() const { return acquisition_mode == 2; }
    void SetTriggerLevel(double v);
    // The check after every change; switches back what cannot stand and
    // raises its error (32, 41, 54, 28 "Start", 28 "Delay"); the stream in
    // single-shot mode only warns.
    void Check();
};

// Property ids of "set" and "get" (-1: unknown), names compared without case.
int svc_property_id(const std::string& name);
const char* svc_property_name(int id);

// Raises a numbered error with one text argument that outlives the call.
[[noreturn]] void svc_raise(int code, const std::string& arg1 = "", const std::string& arg2 = "");
