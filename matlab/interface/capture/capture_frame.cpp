/*
 * Names the end of a time frame that cannot be counted, testing the start first.
 */
#include "capture_frame.h"

namespace {

bool countable(double sample) {
    // Written so that NaN fails as well.
    return sample >= -2147483648.0 && sample <= 2147483647.0;
}

} // namespace

const char* capture_frame_refused_end(double first_sample, double last_sample) {
    if (!countable(first_sample))
        return "Start";
    // Samples 0 to 2147483647 make 2147483648, one too many.
    if (!countable(last_sample) || !(last_sample - first_sample + 1 <= 2147483647.0))
        return "Stop";
    return nullptr;
}
