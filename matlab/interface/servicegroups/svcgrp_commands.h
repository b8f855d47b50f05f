// The MEX commands of service-group captures on SDF systems of Alvor boards:
// each receives the output count and array and the arguments after the
// command name, and works on the manager's groups.
#pragma once

#include "mex.h"

void svcgrp_showservices(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
void svcgrp_set(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
void svcgrp_get(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
void svcgrp_startcapture(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
void svcgrp_stopcapture(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
void svcgrp_triggerstate(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
void svcgrp_capturestate(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
void svcgrp_fetchdata(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
void svcgrp_tracevars(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
void svcgrp_settrigger(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
void svcgrp_setframe(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
