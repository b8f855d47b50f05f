// MEX commands of capture: instance settings ("set", "get"), what and when to
// capture (tracevars, settrigger, setframe), acquisition control
// (startcapture, stopcapture, triggerstate, capturestate), fetching
// (fetchdata) and capture files (loadfile, convertfile, fileinfo).
#pragma once

#include "mex.h"

#include <cstdint>
#include <vector>

void cmd_set(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
void cmd_get(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
void cmd_tracevars(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
void cmd_tracevars_mp(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
void cmd_settrigger_mp(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
void cmd_settrigger(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
void cmd_setframe(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
void cmd_startcapture(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
void cmd_stopcapture(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
void cmd_triggerstate(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
void cmd_capturestate(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
void cmd_fetchdata(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
void cmd_loadfile(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
void cmd_convertfile(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
void cmd_fileinfo(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

// Shared between the capture commands.
struct CaptureInstance;
CaptureInstance* capture_instance(int i);
// Raises `code` with the text as first argument.
[[noreturn]] void capture_raise(int code, const char* arg1, const char* arg2 = "");
// The board lock for one bracket of accesses; error 104 when it cannot be had.
class CaptureLock {
public:
    CaptureLock();
    ~CaptureLock();
    CaptureLock(const CaptureLock&) = delete;
    CaptureLock& operator=(const CaptureLock&) = delete;
    void release();

private:
    bool held_ = false;
};
// Removes what an instance has on the board (service, and the buffer when
// free_buffer), under the board lock.
void capture_uninstall(int i, bool free_buffer);
// Older boards: ends an acquisition whose continuous buffer overran. The
// service is taken off (a failing step printed, not raised), the remote
// reads released and the buffer freed; the caller then raises error 50.
void capture_end_older_overrun(int i);
// Time-stamping capability of the running application (module 4368).
int capture_timestamp_support();
void capture_timestamp_periods(double* macro, double* micro);
// Writes experiment_info of instance i into its file (capture files).
void matfile_write_experiment_info(int i);
