// Capture frames given as times: the first and last sample numbers that a
// start and a stop time give must be numbers a capture can count.
#pragma once

// nullptr when both ends are sample numbers of 32 bits and the frame's
// sample count fits 32 bits too; otherwise the name of the end to refuse:
// "Start" when the first sample has no number (not finite, beyond 32 bits),
// else "Stop".
const char* capture_frame_refused_end(double first_sample, double last_sample);
