// MEX commands that build variable descriptors from getaddr's rows
// (getaddr) or from properties (setvarproperty).
#pragma once

#include "mex.h"

void cmd_getaddr(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
void cmd_getaddr_mp(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
void cmd_setvarproperty(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
