// MEX commands that choose and control boards and name the variable file, with
// the helpers that release what belongs to the previous board.
#pragma once

#include "mex.h"

using CommandHandler = void (*)(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

void cmd_selectboard(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
void cmd_getboard(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
void cmd_getboardinfo(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
void cmd_getapplinfo_board(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
void cmd_isapplrunning(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
void cmd_lockprogram(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
void cmd_unlockprogram(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
void cmd_intrpt(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
void cmd_intrptstate(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
void cmd_resetdsp(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
void cmd_isreset(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
void cmd_startdsp(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
void cmd_loadvarfile(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
void cmd_showservices_empty(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

// 1 when an application runs on the selected board; error 0 without a board.
int board_appl_running();
// Releases captures, caches and systems of the current board; 1 when the
// board lock needed to unlock the program cannot be taken.
int board_change_cleanup();
// Releases the captures of every slot (step shared with loadvarfile).
void release_captures();
