// MEX commands of multiprocessor systems: multiprocessing, the system forms
// of getapplinfo and isapplrunning, and the release of the system on a board
// change, loadvarfile and the exit.
#pragma once

#include "mex.h"

void cmd_multiprocessing(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
void cmd_getapplinfo_system(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
void cmd_isapplrunning_mp(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

// Deletes the service-group manager, releases both system objects, closes
// the command-library system and clears the mode; nothing without a system.
void mp_release_system();
