/*
 * Brings captured records from a board's buffer to MATLAB as a matrix, as a struct of time and
 * signals, or appended to a file. cmd_fetchdata parses the arguments and picks one of two paths:
 * host-service boards keep a header at the front of the buffer, older boards keep parameter words
 * at its end and fill the data downward. Both paths find how many records are ready, wait if a
 * count was asked for, read with wrap-around and decode. Progress between calls is held in
 * fetch_state per instance, while the instance's fetch_started flag makes a call begin at the
 * frame or buffer start.
 */
#include "capture_fetch.h"
#include "capture_commands.h"
#include "capture_decode.h"
#include "capture_gen.h"
#include "capture_install.h"
#include "capture_instance.h"
#include "capture_stream.h"
#include "commands/library_state.h"
#include "commands/mex_args.h"
#include "commands/sarnic_errors.h"
#include "commands/sarnic_print.h"
#include "link/board_link.h"
#include "link/vcm_table.h"
#include "win32/clock.h"

#include <strings.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace {

// Where the host stands in one instance's buffer between two fetch calls. Addresses are in bytes
// on host-service boards and in words on older ones, so the same field must not be used across the
// two paths.
struct FetchState {
    // Next record to read. On older boards this is the record's top word, and it moves down; start
    // - 1 is then also a valid value, meaning the lower end was reached.
    std::uint32_t read = 0;
    std::uint32_t start = 0;
    // One past the data area on host-service boards, but the topmost data word itself on older
    // boards. That is why the older path computes the ring as end - start + 1 and the other as end
    // - start.
    std::uint32_t end = 0;
    // Records of the frame not handed out yet. It caps what a call may return in frame mode and is
    // not used for continuous acquisition.
    std::int64_t to_come = 0;
    // Macro and micro ticks of the record that counts as time zero; they are subtracted only while
    // base_set is true and absolute time is off.
    std::uint32_t base_mat = 0, base_mit = 0;
    bool base_set = false;
    // False once the base record held no stamp; the time row is then left out of the output.
    bool stamps_valid = true;
    StreamState stream;
    bool stream_started = false;
};
// Indexed directly by the service number, 1 to 10 as parse_args admits it, hence 11 slots.
FetchState fetch_state[11];

std::int32_t board() {
    return library_state.board_index;
}
// Chooses between the two buffer layouts, and with them between word addresses (older) and byte
// addresses.
bool older_board() {
    return library_state.svctable_board != 0;
}

// Whole seconds since a wait began, against the instance's time-out.
class Wait {
public:
    // The clock starts at construction, so a Wait has to be created right before its loop and
    // covers all of its rounds together.
    Wait(int timeout, int code) : timeout_(timeout), code_(code), start_(std::time(nullptr)) {}
    void round() {
        // Whole seconds are compared with "greater than": with a time-out of 5 the error comes
        // when the difference reaches 6.
        if (std::time(nullptr) - start_ > timeout_)
            capture_raise(code_, std::to_string(timeout_).c_str());
        Sleep(1);
    }

private:
    int timeout_;
    int code_;
    std::time_t start_;
};

std::uint32_t read_word(std::uint32_t at) {
    CaptureLock lock;
    std::uint32_t v = 0;
    if (link_read_word(board(), at, &v) != 0) {
        // The lock is given back by hand before raising, so that its release does not depend on
        // the destructor being run.
        lock.release();
        error_raise(202);
    }
    return v;
}

void read_words(std::uint32_t at, std::uint32_t n, std::uint32_t* out) {
    CaptureLock lock;
    if (link_read_block(board(), at, n, out) != 0) {
        lock.release();
        error_raise(202);
    }
}

// A board block read in pieces of 8000 words, each under its own lock.
void read_block(std::uint32_t at, std::uint64_t words, std::uint32_t* out, std::uint32_t unit) {
    // The address step per word is unit: 4 for byte-addressed boards, 1 for word-addressed ones.
    // With 20000 words and unit 4 the pieces are 8000, 8000 and 4000 words, and the address moves
    // on by 32000 after a full piece. Between pieces the board lock is free for others.
    while (words > 0) {
        const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(words, 8000));
        read_words(at, n, out);
        at += n * unit;
        out += n;
        words -= n;
    }
}

void write_word(std::uint32_t at, std::uint32_t v) {
    CaptureLock lock;
    if (link_write_word(board(), at, v) != 0) {
        lock.release();
        error_raise(202);
    }
}

// Positions the board hands back must lie in the buffer the host gave it;
// anything else is a transfer fault, never a place to read from.
[[noreturn]] void bad_board_word() {
    error_raise(202);
}

// Both limits are inclusive; callers pass the lowest and highest value that is still meaningful,
// such as end for a write position but end - record size for the start of a record.
std::uint32_t checked_position(std::uint32_t v, std::uint32_t lo, std::uint32_t hi) {
    if (v < lo || v > hi)
        bad_board_word();
    return v;
}

struct Args {
    bool has_count = false;
    std::int64_t count = 0;
    int instance = 1;
    // Counted from 1; 0 means that no start sample was given.
    std::int64_t start_sample = 0;
};

// An odd number of arguments means that a count comes first and name/value pairs follow; an even
// number means pairs only. When a name is repeated, the last value counts.
Args parse_args(int nrhs, const mxArray* prhs[]) {
    if (nrhs > 5)
        error_raise(2);
    Args a;
    int first_pair = 0;
    if (nrhs % 2 == 1) {
        const mxArray* c = prhs[0];
        if (!c || !mxIsNumeric(c) || mxGetNumberOfElements(c) != 1)
            error_raise(7);
        const double v = mex_numeric_element(c, 0);
        a.has_count = true;
        // A negative count becomes 0, which still counts as given and makes the fetch return an
        // empty result without waiting.
        a.count = v < 0 ? 0 : mex_truncated(v);
        first_pair = 1;
    }
    // Kept aside until all pairs are read: its upper limit is the num_samples of the instance,
    // which a later "service" pair may still change.
    const mxArray* start_value = nullptr;
    for (int p = first_pair; p + 1 < nrhs; p += 2) {
        if (!mxIsChar(prhs[p]))
            error_raise(29);
        const std::string name = mex_string(prhs[p]);
        if (::strcasecmp(name.c_str(), "service") == 0) {
            if (!mex_is_number(prhs[p + 1]))
                capture_raise(28, "Service");
            std::int32_t n = mex_truncated(mex_numeric_element(prhs[p + 1], 0));
            // Older boards accept service 0 as another way to write service 1.
            if (n == 0 && older_board())
                n = 1;
            if (n < 1 || n > 10)
                error_raise(48);
            a.instance = n;
        } else if (::strcasecmp(name.c_str(), "startsample") == 0) {
            start_value = prhs[p + 1];
        } else {
            capture_raise(27, name.c_str());
        }
    }
    if (!library_state.capture_instances[a.instance])
        capture_raise(49, std::to_string(a.instance).c_str());
    if (start_value) {
        const CaptureInstance* c = capture_instance(a.instance);
        if (!mex_is_number(start_value))
            capture_raise(28, "StartSample");
        const double s = mex_numeric_element(start_value, 0);
        // Written as a negation so that NaN, for which every comparison is false, is refused too.
        if (!(s >= 1) || s > c->num_samples)
            capture_raise(28, "StartSample");
        a.start_sample = mex_truncated(s);
    }
    return a;
}

// One row per traced element and no columns. The time row is not counted, and callers return this
// same shape whatever output format is set.
mxArray* empty_result(const CaptureInstance* c) {
    return mxCreateDoubleMatrix(static_cast<mwSize>(capture_entry_count(c)), 0, mxREAL);
}

// The frame is complete: the service goes, and the buffer too unless the
// user keeps it for another pass.
void end_of_frame(int i, bool complete) {
    CaptureInstance* c = capture_instance(i);
    // More of the frame is still due: with fetch_started at 0 the next call carries on at the
    // stored read position.
    if (!complete) {
        c->fetch_started = 0;
        return;
    }
    capture_uninstall(i, c->auto_clear_buffer == 1);
    // Once the buffer is freed its address is cleared too, and a further fetchdata then raises
    // error 45. If the buffer is kept, fetch_started is set to 1 instead, so the next call reads
    // the same frame from its beginning.
    if (c->auto_clear_buffer == 1) {
        c->board_buffer = 0;
        c->capture_started = 0;
    } else {
        c->fetch_started = 1;
    }
}

// The ticks are multiplied as doubles, so large counts do not overflow. For example 2 macro ticks
// of 0.5 and 3 micro ticks of 0.001 give 1.003.
double stamp_time(std::uint32_t mat, std::uint32_t mit, double macro, double micro) {
    return mat * macro + mit * micro;
}

// Builds the output (or streams it) from decoded columns.
void deliver(int i, int nlhs, mxArray* plhs[], const std::vector<double>& data, std::size_t n,
             const std::vector<std::uint32_t>& stamps) {
    // By now the read position has already moved past these records, so whatever is not delivered
    // here is not read again by a plain follow-up call.
    CaptureInstance* c = capture_instance(i);
    FetchState& fs = fetch_state[i];
    const std::size_t rows = static_cast<std::size_t>(capture_entry_count(c));
    // Older boards pass an empty stamps vector, which switches the time row off for them here.
    const bool with_time = c->time_stamping && fs.stamps_valid && stamps.size() >= 2 * n;
    std::vector<double> times;
    if (with_time) {
        double macro = 0, micro = 0;
        capture_timestamp_periods(&macro, &micro);
        const double base = c->use_absolute_time || !fs.base_set
                                ? 0.0
                                : stamp_time(fs.base_mat, fs.base_mit, macro, micro);
        for (std::size_t s = 0; s < n; ++s)
            times.push_back(stamp_time(stamps[2 * s], stamps[2 * s + 1], macro, micro) - base);
    }
    const std::size_t out_rows = rows + (with_time ? 1 : 0);
    // A block for the file has one column per record, with the time, if there is one, ahead of the
    // values. The column height out_rows must therefore stay the same as the one handed to
    // stream_append.
    if (c->stream_to_disk == 1) {
        std::vector<double> block(out_rows * n);
        for (std::size_t s = 0; s < n; ++s) {
            double* col = block.data() + s * out_rows;
            std::size_t r = 0;
            if (with_time)
                col[r++] = times[s];
            std::copy(data.begin() + static_cast<std::ptrdiff_t>(s * rows),
                      data.begin() + static_cast<std::ptrdiff_t>((s + 1) * rows), col + r);
        }
        const std::string file = c->file_name ? c->file_name : "";
        // Only the first block of a stream is announced as such; stream_started is set after a
        // successful append, so a failed first append is tried as the first again.
        const bool first = !fs.stream_started;
        const int r = stream_append(file, fs.stream, c->stream_header,
                                    static_cast<std::int32_t>(out_rows), block.data(), n, first);
        // Code 203 leaves the capture installed, whereas other failures take the service and the
        // buffer off the board and end the capture before error 206 is raised.
        if (r == 203)
            capture_raise(203, file.c_str());
        if (r != 0) {
            capture_uninstall(i, true);
            c->capture_started = 0;
            capture_raise(206, file.c_str());
        }
        fs.stream_started = true;
        if (nlhs > 0)
            plhs[0] = mxCreateDoubleMatrix(0, 0, mxREAL);
        return;
    }
    if (c->output_format == 1) {
        const char* top[2] = {"time", "signals"};
        mxArray* s = mxCreateStructMatrix(1, 1, 2, top);
        mxArray* t = mxCreateDoubleMatrix(with_time ? n : 0, with_time ? 1 : 0, mxREAL);
        if (with_time)
            std::copy(times.begin(), times.end(), mxGetPr(t));
        mxSetField(s, 0, "time", t);
        // One signal per descriptor, created at its element 0.
        std::vector<const TraceVarEntry*> entries;
        for (int k = 0; k < 8; ++k)
            for (int e = 0; e < c->hs_counts[k]; ++e)
                entries.push_back(&c->hs_vars[k][e]);
        for (int e = 0; e < c->older_direct_count; ++e)
            entries.push_back(&c->older_direct_vars[e]);
        for (int e = 0; e < c->older_pointer_count; ++e)
            entries.push_back(&c->older_pointer_vars[e]);
        const char* sig_fields[2] = {"values", "name"};
        mxArray* sig =
            mxCreateStructMatrix(1, static_cast<mwSize>(c->descriptor_count), 2, sig_fields);
        // The decoded data have one row per element and one column per record; the struct wants
        // the opposite, one column per element of a signal. Entries whose descriptor is out of
        // range are left out.
        for (const TraceVarEntry* e : entries) {
            if (e->descriptor < 0 || e->descriptor >= c->descriptor_count)
                continue;
            mxArray* values = mxGetField(sig, static_cast<mwIndex>(e->descriptor), "values");
            // The first entry met of a descriptor creates the matrix for all its elements and
            // gives the name; the others find it and fill their own column.
            if (!values) {
                values = mxCreateDoubleMatrix(n, static_cast<mwSize>(e->length), mxREAL);
                mxSetField(sig, static_cast<mwIndex>(e->descriptor), "values", values);
                mxSetField(sig, static_cast<mwIndex>(e->descriptor), "name",
                           mxCreateString(e->name ? e->name : ""));
            }
            double* v = mxGetPr(values);
            // Column-major target with n rows: for n = 3, element 2 and record 1 the value goes to
            // index 2 * 3 + 1 = 7.
            for (std::size_t s = 0; s < n; ++s)
                v[static_cast<std::size_t>(e->element) * n + s] =
                    data[s * rows + static_cast<std::size_t>(e->position)];
        }
        mxSetField(s, 0, "signals", sig);
        plhs[0] = s;
        return;
    }
    // No zero fill is needed, since all cells are written below. The plain matrix comes this way
    // for older boards; host-service boards build theirs in read_matrix.
    mxArray* m = mxCreateUninitNumericMatrix(out_rows, n, mxDOUBLE_CLASS, mxREAL);
    double* out = mxGetPr(m);
    if (!with_time) {
        // The decoded columns are the matrix as it stands.
        if (!data.empty())
            std::memcpy(out, data.data(), rows * n * sizeof(double));
        plhs[0] = m;
        return;
    }
    for (std::size_t s = 0; s < n; ++s) {
        double* col = out + s * out_rows;
        std::size_t r = 0;
        if (with_time)
            col[r++] = times[s];
        std::copy(data.begin() + static_cast<std::ptrdiff_t>(s * rows),
                  data.begin() + static_cast<std::ptrdiff_t>((s + 1) * rows), col + r);
    }
    plhs[0] = m;
}

// Reads n records at the read position, wrapping from the data end to the
// data start, and decodes them.
void read_records(int i, std::size_t n, std::vector<double>& data,
                  std::vector<std::uint32_t>& stamps) {
    CaptureInstance* c = capture_instance(i);
    FetchState& fs = fetch_state[i];
    const std::uint32_t r = static_cast<std::uint32_t>(c->record_size);
    // Every word is read from the board before it is decoded: no zero fill.
    std::unique_ptr<std::uint32_t[]> words(new std::uint32_t[n * (r / 4)]);
    // Bytes up to the data end come first, the rest from the data start. With start 1000, end
    // 1400, records of 40 bytes, read position 1320 and n = 3, that is 80 bytes, then 40, and the
    // new read position is 1440 - 400 = 1040. The sums are made in 64 bits so that they cannot
    // overflow.
    std::uint64_t first_bytes = std::uint64_t{n} * r;
    if (fs.read + first_bytes > fs.end)
        first_bytes = fs.end - fs.read;
    read_block(fs.read, first_bytes / 4, words.get(), 4);
    const std::uint64_t rest = std::uint64_t{n} * r - first_bytes;
    if (rest > 0)
        read_block(fs.start, rest / 4, words.get() + first_bytes / 4, 4);
    std::uint64_t next = fs.read + std::uint64_t{n} * r;
    if (next >= fs.end)
        next = fs.start + (next - fs.end);
    fs.read = static_cast<std::uint32_t>(next);
    hs_decode_records(c, words.get(), n, data, &stamps);
}

// The matrix output read straight from the board: n records at the read
// position (wrapping as read_records does, the same pieces of 8000 words
// each under its own lock), every piece decoded into the matrix while it is
// in cache, then the time row. Each record block is read once, and nothing
// but the matrix holds the values.
mxArray* read_matrix(int i, std::size_t n) {
    CaptureInstance* c = capture_instance(i);
    FetchState& fs = fetch_state[i];
    const std::uint32_t r = static_cast<std::uint32_t>(c->record_size);
    const std::uint32_t record_words = r / 4;
    const std::size_t rows = static_cast<std::size_t>(capture_entry_count(c));
    const bool with_time = c->time_stamping && fs.stamps_valid;
    const std::size_t out_rows = rows + (with_time ? 1 : 0);
    mxArray* m = mex_output_matrix(out_rows, n);
    double* out = mxGetPr(m);
    std::vector<std::uint32_t> stamps(c->time_stamping ? 2 * n : 0);
    // Room for a full piece plus the beginning of a record left over from the piece before, which
    // is always shorter than one record.
    std::vector<std::uint32_t> pending(8000 + record_words);
    std::size_t held = 0;    // words in pending
    std::size_t decoded = 0; // records done
    auto run = [&](std::uint32_t at, std::uint64_t words) {
        while (words > 0) {
            const auto piece = static_cast<std::uint32_t>(std::min<std::uint64_t>(words, 8000));
            read_words(at, piece, pending.data() + held);
            held += piece;
            at += piece * 4;
            words -= piece;
            // Pieces need not end on a record boundary. With records of 6 words, 8000 words hold
            // 1333 whole records (7998 words); the 2 words left move to the front, and the next
            // piece is read in right behind them.
            const std::size_t whole = record_words ? held / record_words : 0;
            // Row 0 is left free for the time when there is one; it is filled at the end, once all
            // stamps are known.
            hs_decode_into(c, pending.data(), whole, out + decoded * out_rows, out_rows,
                           with_time ? 1 : 0,
                           stamps.empty() ? nullptr : stamps.data() + 2 * decoded);
            decoded += whole;
            const std::size_t used = whole * record_words;
            std::copy(pending.begin() + static_cast<std::ptrdiff_t>(used),
                      pending.begin() + static_cast<std::ptrdiff_t>(held), pending.begin());
            held -= used;
        }
    };
    std::uint64_t first_bytes = std::uint64_t{n} * r;
    if (fs.read + first_bytes > fs.end)
        first_bytes = fs.end - fs.read;
    run(fs.read, first_bytes / 4);
    const std::uint64_t rest = std::uint64_t{n} * r - first_bytes;
    if (rest > 0)
        run(fs.start, rest / 4);
    std::uint64_t next = fs.read + std::uint64_t{n} * r;
    if (next >= fs.end)
        next = fs.start + (next - fs.end);
    fs.read = static_cast<std::uint32_t>(next);
    if (with_time) {
        double macro = 0, micro = 0;
        capture_timestamp_periods(&macro, &micro);
        // The same base rule as in deliver, so that times agree between output formats: zero for
        // absolute time or when no base record was read.
        const double base = c->use_absolute_time || !fs.base_set
                                ? 0.0
                                : stamp_time(fs.base_mat, fs.base_mit, macro, micro);
        for (std::size_t s = 0; s < n; ++s)
            out[s * out_rows] = stamp_time(stamps[2 * s], stamps[2 * s + 1], macro, micro) - base;
    }
    return m;
}

// Whether the output is the plain matrix, which read_matrix builds.
bool plain_matrix(const CaptureInstance* c) {
    return c->stream_to_disk != 1 && c->output_format != 1;
}

// The time base from the record at an address, with the check that the
// board took a time stamp at all.
void take_time_base(int i, std::uint32_t at) {
    // The first two words of a stamped record are its macro and micro ticks. Both being all ones
    // marks a stamp that was not taken; a warning is then printed, and the data are still
    // delivered, without times.
    CaptureInstance* c = capture_instance(i);
    FetchState& fs = fetch_state[i];
    if (!c->time_stamping)
        return;
    std::uint32_t w[2] = {};
    read_words(at, 2, w);
    fs.base_mat = w[0];
    fs.base_mit = w[1];
    fs.base_set = true;
    fs.stamps_valid = !(w[0] == 0xFFFFFFFFu && w[1] == 0xFFFFFFFFu);
    if (!fs.stamps_valid) {
        char text[256];
        std::snprintf(text, sizeof text,
                      "Sarnic >  Host service number %d has not taken the time stamp.\n %s", i,
                      "                Probably it is called with 0 as a second parameter.");
        sarnic_warning(text);
    }
}

// As read here, header words 0 and 1 are the data limits, word 2 (byte 8) the board's write
// position, word 4 (byte 16) a flag, word 5 nonzero while the trigger is awaited, and word 7 the
// trigger record. The host writes its limit at byte 60, and the data begin at byte 64.
void fetch_hostsvc(int i, const Args& a, int nlhs, mxArray* plhs[]) {
    CaptureInstance* c = capture_instance(i);
    FetchState& fs = fetch_state[i];
    const std::uint32_t r = static_cast<std::uint32_t>(c->record_size);
    const std::uint32_t buf = c->board_buffer;
    const std::uint32_t data_end =
        buf + 64 + static_cast<std::uint32_t>(capture_record_count(c)) * r;
    std::uint32_t h[8] = {};
    const bool continuous = c->acquisition_mode != 0;
    const bool pre = !continuous && c->trigger_on && c->delay < 0;
    std::uint64_t available = 0; // records
    bool finished = false;

    // The flag at byte 16 means an overrun here, but the end of the frame in the other mode.
    // StartSample plays no part in this branch.
    if (continuous) {
        // After an overrun the service and the buffer are removed and the instance's fields
        // cleared before error 50, so the capture is over and not merely this fetch.
        auto overrun_check = [&]() {
            if (read_word(buf + 16) == 1) {
                capture_uninstall(i, true);
                c->board_buffer = 0;
                c->capture_started = 0;
                error_raise(50);
            }
        };
        overrun_check();
        read_words(buf, 8, h);
        if (c->fetch_started) {
            fs.start = h[0];
            fs.end = h[1];
            // All later address arithmetic rests on these limits, so they must match exactly the
            // area computed from the host's own settings.
            if (fs.start != buf + 64 || fs.end != data_end)
                bad_board_word();
            fs.read = fs.start;
            fs.base_set = false;
            fs.stamps_valid = true;
            // With nothing written yet the first record holds no stamp; the base is then taken
            // further down, as soon as records are available.
            if (h[2] != fs.start)
                take_time_base(i, fs.start);
        }
        auto avail = [&]() -> std::uint64_t {
            std::uint32_t w = checked_position(read_word(buf + 8), fs.start, fs.end);
            // A board that has just written the last record of the area has
            // not wrapped yet: its position is the data start, where a host
            // that has read everything also stands.
            if (w == fs.end)
                w = fs.start;
            // Equal positions mean empty here. With start 1000, end 1400, read position 1320 and
            // write position 1040 it gives 1040 + 400 - 1320 = 120 bytes, or 3 records of 40.
            const std::uint64_t bytes =
                w >= fs.read ? w - fs.read : std::uint64_t{w} + (fs.end - fs.start) - fs.read;
            return bytes / r;
        };
        available = avail();
        if (a.has_count) {
            Wait wait(c->timeout, 139);
            // Since equal positions count as empty, at most one record less than the area holds
            // can be available; a larger count ends in error 50 or 139.
            while (available < static_cast<std::uint64_t>(a.count)) {
                wait.round();
                overrun_check();
                available = avail();
            }
            available = static_cast<std::uint64_t>(a.count);
        }
        // Cleared for an empty result too, or the next call would put the read position back to
        // the data start.
        c->fetch_started = 0;
        if (available == 0) {
            plhs[0] = empty_result(c);
            return;
        }
        if (!fs.base_set)
            take_time_base(i, fs.start);
        if (plain_matrix(c)) {
            mxArray* m = read_matrix(i, available);
            // The limit may be passed on only after the records are read, as it gives their space
            // back to the board. With records of 40 bytes, a read position of 1040 gives 1000, and
            // one at the start, 1000, gives 1360.
            const std::uint32_t limit = fs.read == fs.start ? fs.end - r : fs.read - r;
            write_word(buf + 60, limit);
            plhs[0] = m;
            return;
        }
        std::vector<double> data;
        std::vector<std::uint32_t> stamps;
        read_records(i, available, data, stamps);
        // The board may write up to one record before the host's read
        // position; at the data start that is the last record of the area.
        const std::uint32_t limit = fs.read == fs.start ? fs.end - r : fs.read - r;
        // Done before deliver, so that slow file output or an error there does not hold up the
        // board.
        write_word(buf + 60, limit);
        deliver(i, nlhs, plhs, data, available, stamps);
        return;
    }

    // A start sample restarts the frame even in the middle of a series of fetches.
    const bool begin = c->fetch_started || a.start_sample > 0;
    const std::int64_t n_frame = c->num_samples;
    if (begin) {
        read_words(buf, 8, h);
        fs.start = h[0];
        fs.end = h[1];
        if (fs.start != buf + 64 || fs.end != data_end)
            bad_board_word();
        fs.base_set = false;
        fs.stamps_valid = true;
        if (pre) {
            // Without a trigger there is no position to count back from. fetch_started is left as
            // it is, so a later call tries to begin again.
            if (h[5] != 0) {
                plhs[0] = empty_result(c);
                return;
            }
            const std::uint32_t trig = checked_position(h[7], fs.start, fs.end - r);
            take_time_base(i, trig);
            const std::int64_t ring = std::int64_t{fs.end} - fs.start;
            // The delay is negative, so the frame begins that many records before the trigger, and
            // in a ring this may lie below the start. With start 1000, a ring of 400, records of
            // 40, the trigger at 1080 and a delay of -5, 880 becomes 1280. Signed 64-bit values
            // keep the step below the start from wrapping.
            std::int64_t at = std::int64_t{trig} + std::int64_t{c->delay} * r;
            while (at < fs.start)
                at += ring;
            fs.to_come = n_frame;
            if (a.start_sample > 0) {
                // Sample 4 of that frame lies 3 records on, at 1280 + 120 = 1400, which is the
                // data end and so becomes 1000.
                at += (a.start_sample - 1) * std::int64_t{r};
                while (at >= fs.end)
                    at -= ring;
                fs.to_come = n_frame - a.start_sample + 1;
            }
            fs.read = static_cast<std::uint32_t>(at);
        } else {
            fs.read = fs.start;
            fs.to_come = n_frame;
            if (a.start_sample > 0) {
                fs.read = fs.start + static_cast<std::uint32_t>(a.start_sample - 1) * r;
                fs.to_come = n_frame - a.start_sample + 1;
                // Without pre-trigger the frame lies in order from the data start, so the sample
                // exists once the write position has passed its address; error 140 is raised if it
                // does not come in time.
                Wait wait(c->timeout, 140);
                while (read_word(buf + 8) <= fs.read)
                    wait.round();
            }
            if (read_word(buf + 8) > fs.start)
                take_time_base(i, fs.start);
        }
        c->fetch_started = 0;
    }
    // Write position and end flag are read in one block and so belong together. The call also
    // updates finished, so the waiting loops below have to call it in each round to see the frame
    // end.
    auto avail = [&]() -> std::uint64_t {
        std::uint32_t w[5] = {};
        read_words(buf + 8, 3, w);
        checked_position(w[0], fs.start, fs.end);
        finished = w[2] == 1;
        std::uint64_t bytes = 0;
        // With pre-trigger the frame runs round the ring, and equal positions mean a full ring,
        // not an empty one. The cap by to_come keeps this from handing out records twice.
        if (pre) {
            bytes = fs.read < w[0] ? w[0] - fs.read
                                   : std::uint64_t{w[0]} + (fs.end - fs.start) - fs.read;
        } else {
            bytes = w[0] > fs.read ? w[0] - fs.read : 0;
        }
        return std::min<std::uint64_t>(bytes / r, static_cast<std::uint64_t>(fs.to_come));
    };
    if (pre && a.start_sample > 0 && begin) {
        Wait wait(c->timeout, 140);
        while (avail() == 0 && !finished)
            wait.round();
    }
    available = avail();
    if (a.has_count) {
        Wait wait(c->timeout, 139);
        // More was asked for than the frame still has: wait for its end and return the remainder
        // instead of running into the time-out.
        if (fs.to_come < a.count) {
            while (!finished) {
                wait.round();
                available = avail();
            }
            available = avail();
        } else {
            while (available < static_cast<std::uint64_t>(a.count)) {
                wait.round();
                available = avail();
            }
            available = static_cast<std::uint64_t>(a.count);
        }
    }
    if (available == 0) {
        plhs[0] = empty_result(c);
        if (fs.to_come == 0)
            end_of_frame(i, true);
        return;
    }
    if (plain_matrix(c)) {
        plhs[0] = read_matrix(i, available);
        fs.to_come -= static_cast<std::int64_t>(available);
    } else {
        std::vector<double> data;
        std::vector<std::uint32_t> stamps;
        read_records(i, available, data, stamps);
        fs.to_come -= static_cast<std::int64_t>(available);
        deliver(i, nlhs, plhs, data, available, stamps);
    }
    // Comes last because a completed frame takes the service, and possibly the buffer, off the
    // board; the records must have been read by then.
    end_of_frame(i, fs.to_come <= 0);
}

// Older boards: the parameter block at the top of the buffer; positions go
// down as the buffer fills.
void fetch_older(int i, const Args& a, int nlhs, mxArray* plhs[]) {
    // L is the last word of the buffer. As used here, L is nonzero while the trigger is awaited, L
    // - 5 is -1 after an overrun and 0 when acquisition has ended, L - 6 is the write position, L
    // - 7 and L - 8 are the lowest and top data words, L - 9 is the trigger position, and L - 10
    // takes the host's progress.
    CaptureInstance* c = capture_instance(i);
    FetchState& fs = fetch_state[i];
    const std::uint32_t L = c->older_buffer_last;
    const std::uint32_t w =
        static_cast<std::uint32_t>(c->older_direct_count + c->older_pointer_count);
    const bool continuous = c->acquisition_mode != 0;
    const bool pre = !continuous && c->trigger_on && c->delay < 0;
    auto overrun = [&]() {
        if (static_cast<std::int32_t>(read_word(L - 5)) == -1) {
            capture_end_older_overrun(i);
            error_raise(50);
        }
    };
    if (continuous)
        overrun();
    const bool begin = c->fetch_started || a.start_sample > 0;
    if (begin) {
        if (!continuous && c->trigger_on && read_word(L) != 0) {
            plhs[0] = empty_result(c);
            return;
        }
        fs.end = read_word(L - 8);   // top data word
        fs.start = read_word(L - 7); // lowest data word
        if (fs.start < c->board_buffer || fs.end >= L || fs.start > fs.end)
            bad_board_word();
        fs.read = fs.end;
        fs.to_come = continuous ? 0 : c->num_samples;
        if (pre) {
            // Earlier records lie higher, so counting back adds words. With data words 100 to 139,
            // 4 words per record, the trigger at 131 and a delay of -3, it gives 143, which wraps
            // to 103.
            std::int64_t at =
                std::int64_t{checked_position(read_word(L - 9), fs.start - 1, fs.end)} +
                std::int64_t{w} * -c->delay;
            const std::int64_t ring = std::int64_t{fs.end} - fs.start + 1;
            while (at > fs.end)
                at -= ring;
            fs.read = static_cast<std::uint32_t>(at);
        }
        if (a.start_sample > 0) {
            fs.read -= w * static_cast<std::uint32_t>(a.start_sample - 1);
            fs.to_come = c->num_samples - a.start_sample + 1;
        }
        // The data area the board reports must be the one laid out for the
        // frame (whole records of every traced word), and the read position
        // inside it: a shrunk area would move reads below the buffer.
        const std::int64_t area = std::int64_t{fs.end} - fs.start + 1;
        if (area != std::int64_t{w} * c->num_samples ||
            std::int64_t{fs.read} < std::int64_t{fs.start} - 1 || fs.read > fs.end)
            bad_board_word();
        c->fetch_started = 0;
    }
    const std::int64_t ring = std::int64_t{fs.end} - fs.start + 1;
    // Data run downward, so the read position is above the write position unless the latter has
    // wrapped. Read 103 and write 131 in a ring of 40 give -28 + 40 = 12 words, or 3 records of 4.
    // Equal positions mean a full ring with pre-trigger and an empty one otherwise.
    auto avail = [&]() -> std::uint64_t {
        const std::uint32_t write = checked_position(read_word(L - 6), fs.start - 1, fs.end);
        std::int64_t words = std::int64_t{fs.read} - write;
        if (words < 0 || (pre && words == 0))
            words += ring;
        std::uint64_t n = static_cast<std::uint64_t>(words) / (w ? w : 1);
        if (!continuous)
            n = std::min<std::uint64_t>(n, static_cast<std::uint64_t>(fs.to_come));
        return n;
    };
    std::uint64_t available = avail();
    if (a.has_count) {
        Wait wait(c->timeout, 139);
        // Fewer records remain than asked for, so this waits until the board reports the end and
        // then takes what is left.
        if (!continuous && fs.to_come < a.count) {
            while (read_word(L - 5) != 0)
                wait.round();
            available = avail();
        } else {
            while (available < static_cast<std::uint64_t>(a.count)) {
                wait.round();
                if (continuous)
                    overrun();
                available = avail();
            }
            available = static_cast<std::uint64_t>(a.count);
        }
    }
    if (available == 0) {
        plhs[0] = empty_result(c);
        return;
    }
    // Records lie below the read position; a block is read upward and
    // reversed word by word.
    std::vector<std::uint32_t> words(available * w);
    std::size_t got = 0;
    std::int64_t top = fs.read;
    // Reading 12 words from 103 with data words 100 to 139 takes 100 to 103 first, then 132 to
    // 139, each reversed, and leaves the read position at 131. If the read position is start - 1,
    // the first piece is empty and the loop just wraps to the top.
    while (got < words.size()) {
        const std::int64_t down_to = std::max<std::int64_t>(
            fs.start, top - static_cast<std::int64_t>(words.size() - got) + 1);
        const auto n = static_cast<std::uint32_t>(top - down_to + 1);
        std::vector<std::uint32_t> piece(n);
        read_block(static_cast<std::uint32_t>(down_to), n, piece.data(), 1);
        for (std::uint32_t k = 0; k < n; ++k)
            words[got + k] = piece[n - 1 - k];
        got += n;
        top = down_to - 1;
        if (top < fs.start)
            top = fs.end;
    }
    fs.read = static_cast<std::uint32_t>(top);
    std::vector<double> data;
    older_decode_records(c, words.data(), available, data);
    // Only continuous mode reports progress to the board, and only after the words are read: the
    // value is one record above the new read position.
    if (continuous)
        write_word(L - 10, fs.read + w);
    else
        fs.to_come -= static_cast<std::int64_t>(available);
    deliver(i, nlhs, plhs, data, available, {});
    if (!continuous)
        end_of_frame(i, fs.to_come <= 0);
    else
        c->fetch_started = 0;
}

} // namespace

// Also forgets the stream, so the next block written to a file counts as the first one again.
void capture_fetch_reset(int i) {
    fetch_state[i] = FetchState{};
}

int capture_timestamp_support() {
    CVcmTable table;
    table.Attach(link_object(), link_get_host_app_handle());
    char name[12] = {};
    link_get_board_name(library_state.board_index, name);
    table.SetBoard(name);
    // A read refused with 0x3EC is raised as 104, the error also used when the board lock cannot
    // be had; other failures are raised as transfer error 202.
    const std::int32_t code = table.Read(0);
    if (code != 0)
        error_raise(code == 0x3EC ? 104 : 202);
    const int k = table.FindModule(4368);
    if (k < 0)
        return 0;
    // The module alone is not enough: without its extra data there are no tick periods, and the
    // answer is 0.
    return table.GetExtraData(k) ? 1 : 0;
}

// Does not raise when the table or module cannot be read: both periods stay 0, and every time
// computed from them is then 0.
void capture_timestamp_periods(double* macro, double* micro) {
    *macro = 0;
    *micro = 0;
    CVcmTable table;
    table.Attach(link_object(), link_get_host_app_handle());
    char name[12] = {};
    link_get_board_name(library_state.board_index, name);
    table.SetBoard(name);
    if (table.Read(0) != 0)
        return;
    const int k = table.FindModule(4368);
    const std::uint32_t* extra = k < 0 ? nullptr : table.GetExtraData(k);
    const std::uint32_t* entry = k < 0 ? nullptr : table.GetEntry(k);
    if (!extra || !entry)
        return;
    // Length of the extra data in bytes, checked before use: the short form needs words 0 to 2 (12
    // bytes), the long one words 0 to 5 (24 bytes).
    const std::uint32_t bytes = entry[11];
    // This version stores the periods as single floats; the others use doubles with the high word
    // first, so 0x3FF00000 followed by 0 reads as 1.0.
    if (table.GetVersionText(k) == "1.0b1") {
        if (bytes < 12)
            return;
        *macro = std::bit_cast<float>(extra[1]);
        *micro = std::bit_cast<float>(extra[2]);
        return;
    }
    if (bytes < 24)
        return;
    *macro = std::bit_cast<double>((std::uint64_t{extra[2]} << 32) | extra[3]);
    *micro = std::bit_cast<double>((std::uint64_t{extra[4]} << 32) | extra[5]);
}

// The running check comes first and applies to older boards only. An instance must have both a
// started capture and a buffer, or error 45 is raised before any buffer address is used.
void cmd_fetchdata(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    if (older_board()) {
        std::uint32_t running = 0;
        if (link_is_appl_running(board(), &running) != 0 || !running) {
            char name[12] = {};
            link_get_board_name(board(), name);
            capture_raise(103, name, name);
        }
    }
    const Args a = parse_args(nrhs, prhs);
    CaptureInstance* c = capture_instance(a.instance);
    if (!c->capture_started || c->board_buffer == 0)
        error_raise(45);
    if (older_board())
        fetch_older(a.instance, a, nlhs, plhs);
    else
        fetch_hostsvc(a.instance, a, nlhs, plhs);
}
