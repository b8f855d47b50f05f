// MEX commands that find variables by name, pattern or block path and move
// their data with type conversion (single-board forms).
#pragma once

#include "mex.h"

// Declares the entry points of the commands that look up variables and transfer their values, as
// two parallel sets: plain names for a single board, and the same names ending in _mp for
// multiprocessor systems. Each command takes the argument list of a MEX gateway function, so a
// gateway can hand on its own four arguments unchanged. Because the signatures are identical, a
// command and its _mp partner also fit the same function pointer type and can be exchanged in a
// table.
void cmd_getmapvar(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
// As in every MEX function, nrhs and nlhs say how many entries of prhs and plhs the caller
// supplied, so a body has to check nrhs before it touches prhs[i]. The input arrays belong to
// MATLAB and must not be changed; results go back as new arrays stored in plhs.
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

// Multiprocessor forms: the processor comes from the descriptor or a
// 'cpu' argument, its tables from the current system.
void cmd_getmapvar_mp(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
// The order here follows the single-board set line by line. A command added to or renamed in one
// set needs the same change in the other to keep the pairs complete.
void cmd_getvaraddr_mp(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
void cmd_getptraddr_mp(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
void cmd_gettrcvar_mp(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
void cmd_getsimaddr_mp(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
void cmd_searchmap_mp(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
void cmd_searchtrc_mp(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
void cmd_read_mp(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
void cmd_readdirect_mp(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
void cmd_write_mp(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
void cmd_writedirect_mp(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
void cmd_readi_mp(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
void cmd_readui_mp(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
void cmd_readf_mp(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
void cmd_readd_mp(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
void cmd_readieee32_mp(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
void cmd_writei_mp(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
void cmd_writef_mp(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
void cmd_writed_mp(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
void cmd_writeieee32_mp(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

// The application base name of the look-ups (loadvarfile's TRC file or the
// selected board's application, without extension); raises 0, 103 or 111.
#include <string>
// Takes no argument, so the answer depends on the state at the time of the call. The string is
// returned by value and stays valid when that state changes later.
std::string lookup_base_name();
