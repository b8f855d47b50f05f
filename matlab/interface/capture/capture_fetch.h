// Per-instance fetch state and the helpers that startcapture shares with it.
#pragma once

// Forgets the fetch and stream state of instance i (a new acquisition).
void capture_fetch_reset(int i);
