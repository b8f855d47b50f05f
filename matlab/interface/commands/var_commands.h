// MEX commands that find variables by name, pattern or block path and move
// their data with type conversion (single-board forms).
#pragma once

#include "mex.h"

void cmd_getmapvar(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
void cmd_getvaraddr(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
void cmd_getptraddr(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
void cmd_gettrcvar(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
void cmd_getsimaddr(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
void cmd_searchmap(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
void cmd_searchtrc(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
void cmd_read(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
void cmd_readdirect(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
void cmd_write(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
void cmd_writedirect(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
void cmd_readi(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
void cmd_readui(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
void cmd_readf(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
void cmd_readd(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
void cmd_readieee32(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
void cmd_writei(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
void cmd_writef(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
void cmd_writed(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
void cmd_writeieee32(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
