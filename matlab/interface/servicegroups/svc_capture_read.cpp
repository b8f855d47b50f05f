// Reading one capture's buffer: the header it polls, the waits, the linear,
// pre-trigger ring, remote and continuous strategies and the alignment of
// the other processors' records to the reference processor.
#include "svc_capture.h"

#include "commands/sarnic_errors.h"
#include "win32/clock.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace {

// Whole seconds of a clock that changes to the wall time do not move. WaitFor compares truncated
// values, so a limit of 5 expires once the difference is 6: after 5.1 s if the wait began at 10.9,
// after 6 s if it began at 10.0.
std::int64_t now_seconds() {
    return static_cast<std::int64_t>(GetTickCount64() / 1000);
}

} // namespace

// The first two words of a record are its time counts, weighted with the factors CheckVersions
// took from the board.
double CServiceCapture::RecordTime(const std::uint32_t* record) const {
    return factor_first * record[0] + factor_second * record[1];
}

// The fetch strategies decide from this copy: word 0 is the data start, 1 the data end, 2 the
// write position, 4 becomes 1 when the capture has ended, 5 is the trigger state and 7 the address
// of the trigger record. header_ is already overwritten when the check below raises.
void CServiceCapture::RefreshHeader() {
    std::uint32_t h[16] = {};
    {
        Locked lock(board_);
        if (svc_io().Read(board_, buffer_, 16, h) != 0)
            svc_raise(202);
    }
    std::copy(h, h + 16, header_.begin());
    // The positions the board reports must lie in the buffer the host gave
    // it: anything else is never a place to read from.
    const std::uint32_t lo = buffer_ + 64;
    // Summed in 64 bits so that it cannot wrap. With the buffer at 4096 and 1064 bytes, word 0
    // must be 4160 and word 1 at most 5160. The write position may equal the data end.
    const std::uint64_t hi = std::uint64_t{buffer_} + buffer_bytes_;
    if (h[0] != lo || h[1] < h[0] || h[1] > hi || h[2] < h[0] || h[2] > h[1])
        svc_raise(300);
}

std::uint32_t CServiceCapture::ReadWord(std::uint32_t address) {
    std::uint32_t v = 0;
    Locked lock(board_);
    if (svc_io().Read(board_, address, 1, &v) != 0)
        svc_raise(202);
    return v;
}

void CServiceCapture::WriteWord(std::uint32_t address, std::uint32_t value) {
    Locked lock(board_);
    if (svc_io().Write(board_, address, 1, &value) != 0)
        svc_raise(202);
}

// Takes the lock anew for each piece of at most 8000 words, so a long read does not hold the board
// throughout: 20000 words go as 8000, 8000 and 4000. The address advances in bytes, the
// destination in words.
void CServiceCapture::ReadRecords(std::uint32_t address, std::uint64_t words, std::uint32_t* out) {
    while (words > 0) {
        const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(words, 8000));
        {
            Locked lock(board_);
            if (svc_io().Read(board_, address, n, out) != 0)
                svc_raise(202);
        }
        address += n * 4;
        out += n;
        words -= n;
    }
}

// The end is excluded, unlike in the header check: the write position may stand there, but no
// record can begin there.
std::uint32_t CServiceCapture::InBuffer(std::uint32_t address) const {
    if (address < header_[0] || address >= header_[1])
        svc_raise(300);
    return address;
}

// The condition is tested first, so one that already holds costs neither a sleep nor a read, and
// again after each refresh before the time limit counts. With only_w just the write position is
// read back; the other header words stay as they were, so a condition on word 4 needs the full
// refresh.
template <class Pred> void CServiceCapture::WaitFor(int code, bool only_w, Pred done) {
    const std::int64_t start = now_seconds();
    while (!done()) {
        if (now_seconds() - start > Options().timeout)
            svc_raise(code, std::to_string(Options().timeout));
        Sleep(1);
        if (only_w) {
            const std::uint32_t w = ReadWord(buffer_ + 8);
            if (w < header_[0] || w > header_[1])
                svc_raise(300);
            header_[2] = w;
        } else {
            RefreshHeader();
        }
    }
}

// Bytes from the read address to the board's write position, around the ring.
std::uint64_t CServiceCapture::RingDistance() const {
    std::uint32_t w = header_[2];
    // Just past the last slot the board has not wrapped yet: its next record
    // goes to the data start.
    if (w == header_[1])
        w = header_[0];
    // Equal positions fall through and count as a full ring, so callers must first rule out that
    // nothing is new. In a ring from 1000 to 2000 with the read address at 1800 and the write
    // position at 1200, the distance is 1200 + 1000 - 1800 = 400.
    if (w > read_)
        return w - read_;
    return std::uint64_t{w} + (wrap_end_ - wrap_start_) - read_;
}

// Appends to out and moves read_ on. Callers first make sure that the board has written the
// records. A read that ends exactly at wrap_end_ is no wrap: read_ stays there, and the next one
// takes nothing before the end and goes on at wrap_start_.
void CServiceCapture::ReadRing(std::uint32_t count, std::vector<std::uint32_t>& out) {
    const std::uint64_t bytes = std::uint64_t{count} * static_cast<std::uint32_t>(record_size_);
    const std::size_t at = out.size();
    out.resize(at + bytes / 4);
    std::uint32_t* dst = out.data() + at;
    if (read_ + bytes > wrap_end_) {
        // With bounds 1000 and 2000, read_ at 1800 and 400 bytes wanted, 200 come from 1800 and
        // 200 from 1000. Then read_ and wrap_start_ are 1200 and wrap_end_ is 1800: the span left
        // ends where this read began.
        const std::uint64_t first = wrap_end_ - read_;
        const std::uint64_t rest = bytes - first;
        ReadRecords(read_, first / 4, dst);
        ReadRecords(wrap_start_, rest / 4, dst + first / 4);
        wrap_end_ = read_;
        read_ = wrap_start_ + static_cast<std::uint32_t>(rest);
        wrap_start_ = read_;
        return;
    }
    ReadRecords(read_, bytes / 4, dst);
    read_ += static_cast<std::uint32_t>(bytes);
}

// Steps back over records read but not delivered, so that the next fetch meets them again; the
// caller adds them to remaining_. In a ring from 1000 to 2000, three records of 20 bytes given
// back at 1040 lead to 980, which becomes 1980.
void CServiceCapture::GiveBack(std::uint32_t records) {
    std::int64_t r = std::int64_t{read_} - std::int64_t{records} * record_size_;
    if (r < header_[0])
        r += header_[1] - header_[0];
    read_ = static_cast<std::uint32_t>(r);
}

// Looks at the first record of the block alone. Stop has to come before the raise, which does not
// return.
void CServiceCapture::CheckStamps(const std::vector<std::uint32_t>& block) {
    if (block.size() >= 2 && block[0] == 0xFFFFFFFFu && block[1] == 0xFFFFFFFFu) {
        Stop();
        svc_raise(137);
    }
}

namespace {

// Window start: the trigger record moved by the arming offset, in the ring.
std::uint32_t ring_window_start(const std::array<std::uint32_t, 16>& h, std::uint32_t t, int offset,
                                int record_size) {
    // Signed 64-bit arithmetic lets the address fall below the ring before it is brought back. In
    // a ring from 1000 to 2000 a trigger record at 1040, offset -5 and 20-byte records give 940,
    // then 1940. An empty ring skips the loop, which would not end otherwise.
    std::int64_t ws = std::int64_t{t} + std::int64_t{offset} * record_size;
    const std::int64_t ring = std::int64_t{h[1]} - h[0];
    while (ring > 0 && ws < h[0])
        ws += ring;
    return static_cast<std::uint32_t>(ws);
}

std::vector<std::uint32_t> slice(const std::vector<std::uint32_t>& block, std::size_t per,
                                 std::size_t from, std::size_t count) {
    return std::vector<std::uint32_t>(block.begin() + static_cast<std::ptrdiff_t>(from * per),
                                      block.begin() +
                                          static_cast<std::ptrdiff_t>((from + count) * per));
}

} // namespace

// c carries the request in, -1 meaning whatever is there, and the delivered count out. A trigger
// processor picks the ring or the linear strategy by the sign of its arming offset and then sets
// time_origin; the others match their records against time_origin or the window times, which must
// be set before.
std::vector<std::uint32_t> CServiceCapture::Fetch(int s, int n, int& c) {
    const CCaptureOptions& o = Options();
    if (buffer_ == 0) {
        if (IsTriggerProcessor() && !o.Continuous())
            svc_raise(45);
        c = 0;
        return {};
    }
    RefreshHeader();
    if (o.Continuous()) {
        if (s > 0)
            svc_raise(28, "StartSample");
        // The request is also passed by value, because c is overwritten with the delivered count.
        std::vector<std::uint32_t> block = FetchContinuous(c, c);
        if (!block.empty() && first_fetch_) {
            time_origin = RecordTime(block.data());
            first_fetch_ = false;
        }
        return block;
    }
    if (!IsTriggerProcessor())
        return FetchRemote(s, n, c);
    std::vector<std::uint32_t> block =
        arming_offset_ < 0 ? FetchRing(s, n, c) : FetchLinear(s, n, c);
    if (!block.empty() && first_fetch_) {
        // The origin is the trigger time from header words 12 and 13. Without a trigger it is the
        // first record in the buffer, read separately because the block may begin at a later
        // StartSample.
        if (o.trigger_on) {
            time_origin = factor_first * header_[12] + factor_second * header_[13];
        } else {
            std::uint32_t first[2] = {};
            {
                Locked lock(board_);
                if (svc_io().Read(board_, header_[0], 2, first) != 0)
                    svc_raise(202);
            }
            time_origin = RecordTime(first);
        }
        first_fetch_ = false;
    }
    // With the window used up, read_ at 0 makes the next fetch position itself anew. Stop may free
    // the board's buffer here because the block is already a copy on the host.
    if (remaining_ <= 0) {
        read_ = 0;
        if (o.auto_clear_buffer)
            Stop();
    }
    return block;
}

std::vector<std::uint32_t> CServiceCapture::FetchLinear(int s, int, int& c) {
    if (header_[5] != 0) {
        c = 0;
        return {};
    }
    const std::uint32_t r = static_cast<std::uint32_t>(record_size_);
    if (read_ == 0)
        read_ = header_[0];
    // s counts from 1. With 100 records armed, s = 11 leaves 90 and skips ten records from the
    // data start.
    if (s > 0) {
        if (s > arming_count_)
            svc_raise(28, "StartSample");
        remaining_ = arming_count_ - s + 1;
        read_ = header_[0] + static_cast<std::uint32_t>(s - 1) * r;
    }
    // Until the board has reached the read address, have() would be negative.
    WaitFor(140, false, [&] { return header_[2] >= read_; });
    auto have = [&]() -> std::int64_t { return (std::int64_t{header_[2]} - read_) / r; };
    const int n = c;
    std::int64_t count = 0;
    if (n == -1) {
        count = std::min<std::int64_t>(have(), remaining_);
    } else if (n > remaining_) {
        // More was asked for than the window still holds, so the end of the capture is awaited and
        // the rest delivered: a request for 50 with 30 left returns 30. A finished capture with
        // any other number of records raises.
        WaitFor(139, false, [&] { return header_[4] == 1; });
        if (have() != remaining_)
            svc_raise(300);
        count = remaining_;
    } else {
        WaitFor(139, false, [&] { return have() >= n; });
        count = n;
    }
    c = static_cast<int>(count);
    if (count <= 0) {
        c = 0;
        return {};
    }
    std::vector<std::uint32_t> block(static_cast<std::size_t>(count) * r / 4);
    ReadRecords(read_, block.size(), block.data());
    read_ += static_cast<std::uint32_t>(count) * r;
    remaining_ -= static_cast<int>(count);
    CheckStamps(block);
    return block;
}

std::vector<std::uint32_t> CServiceCapture::FetchRing(int s, int, int& c) {
    if (header_[5] != 0) {
        c = 0;
        return {};
    }
    const std::uint32_t r = static_cast<std::uint32_t>(record_size_);
    const std::uint32_t f = header_[0], e = header_[1];
    const std::int64_t ring = std::int64_t{e} - f;
    // read_ at 0 marks a capture not yet read. The wrap bounds go back to the whole ring because
    // ReadRing narrows them.
    if (read_ == 0 || s > 0) {
        const std::uint32_t ws =
            ring_window_start(header_, InBuffer(header_[7]), arming_offset_, record_size_);
        window_address_ = ws;
        wrap_start_ = f;
        wrap_end_ = e;
        read_ = ws;
    }
    if (s > 0) {
        if (s > arming_count_)
            svc_raise(28, "StartSample");
        remaining_ = arming_count_ - s + 1;
        std::int64_t a = std::int64_t{window_address_} + std::int64_t{s - 1} * r;
        if (a >= e)
            a -= ring;
        read_ = static_cast<std::uint32_t>(a);
        // Distance from the window start in ring order, so that positions on both sides of the
        // wrap compare correctly. The second modulo turns a negative remainder positive: in a ring
        // of 1000 bytes with the window at 1800, address 1200 gives -600, then 400.
        auto pos = [&](std::uint32_t x) {
            return ((std::int64_t{x} - window_address_) % ring + ring) % ring;
        };
        // The end flag is needed as well: a window that fills the ring brings the write position
        // back to distance 0.
        WaitFor(140, false, [&] {
            std::uint32_t w = header_[2] == e ? f : header_[2];
            return header_[4] == 1 || pos(w) > pos(read_);
        });
    }
    auto available = [&]() -> std::int64_t {
        std::uint32_t w = header_[2] == e ? f : header_[2];
        // Nothing new since the last read; only a window read from its start
        // can be the full ring.
        if (w == read_ && read_ != window_address_)
            return 0;
        return std::min<std::int64_t>(static_cast<std::int64_t>(RingDistance() / r), remaining_);
    };
    const int n = c;
    std::int64_t count = 0;
    if (n == -1) {
        count = available();
    } else if (n > remaining_) {
        WaitFor(139, false, [&] { return header_[4] == 1; });
        if (available() != remaining_)
            svc_raise(300);
        count = remaining_;
    } else {
        // This condition needs nothing but the write position, so the short poll is enough.
        WaitFor(139, true, [&] { return available() >= n; });
        count = n;
    }
    if (count <= 0) {
        c = 0;
        return {};
    }
    std::vector<std::uint32_t> block;
    ReadRing(static_cast<std::uint32_t>(count), block);
    remaining_ -= static_cast<int>(count);
    c = static_cast<int>(count);
    CheckStamps(block);
    return block;
}

std::vector<std::uint32_t> CServiceCapture::FetchContinuous(int n, int& c) {
    // A continuous capture is not expected to end, so the end flag is an error here. The wait
    // below tests it too, or it would run into the timeout instead.
    if (header_[4] == 1) {
        Stop();
        svc_raise(50);
    }
    const std::uint32_t r = static_cast<std::uint32_t>(record_size_);
    const std::uint32_t f = header_[0], e = header_[1];
    if (read_ == 0)
        read_ = f;
    auto available = [&]() -> std::int64_t {
        std::uint32_t w = header_[2] == e ? f : header_[2];
        // The board never writes up to the host's read address, so an equal
        // position means nothing new.
        const std::uint64_t b = w >= read_ ? w - read_ : std::uint64_t{w} + (e - f) - read_;
        return static_cast<std::int64_t>(b / r);
    };
    std::int64_t count = 0;
    if (n == -1) {
        count = available();
    } else {
        WaitFor(139, false, [&] {
            if (header_[4] == 1) {
                Stop();
                svc_raise(50);
            }
            return available() >= n;
        });
        count = n;
    }
    if (count <= 0) {
        c = 0;
        return {};
    }
    std::vector<std::uint32_t> block(static_cast<std::size_t>(count) * r / 4);
    std::uint64_t words = block.size();
    std::uint32_t* dst = block.data();
    while (words > 0) {
        // Each piece stops at the data end and the next begins at the data start, so a block may
        // cross the wrap.
        if (read_ >= e)
            read_ = f;
        const std::uint64_t n_words = std::min<std::uint64_t>(words, (e - read_) / 4);
        ReadRecords(read_, n_words, dst);
        read_ += static_cast<std::uint32_t>(n_words * 4);
        dst += n_words;
        words -= n_words;
    }
    // Wrapping now keeps the limit below inside the ring: with data from 1000 to 2000, 20-byte
    // records and read_ at 1000 it is 1980. It is sent after the copy, so the board does not get
    // the space before the records are out.
    if (read_ >= e)
        read_ = f;
    c = static_cast<int>(count);
    // The board may write up to the record before the host's read position
    // (header word 15 is the limit opcode 70 takes each run).
    WriteWord(buffer_ + 60, read_ == f ? e - r : read_ - r);
    return block;
}

std::vector<std::uint32_t> CServiceCapture::FetchRemote(int s, int n, int& c) {
    const CCaptureOptions& o = Options();
    const bool matrix = o.output_format == 0;
    const std::uint32_t r = static_cast<std::uint32_t>(record_size_);
    const std::uint32_t f = header_[0], e = header_[1];
    const std::size_t per = r / 4;
    const bool untriggered = header_[5] != 0;
    if (untriggered) {
        if (o.frame_by_samples || matrix) {
            c = 0;
            return {};
        }
        // Without a trigger, reading starts at the data start rather than at a place counted from
        // the trigger record. A non-zero read_ also skips the positioning below unless a start
        // sample is given.
        if (read_ == 0) {
            read_ = f;
            window_address_ = f;
            wrap_start_ = f;
            wrap_end_ = e;
        }
    }
    if (read_ == 0 || s > 0) {
        window_address_ =
            ring_window_start(header_, InBuffer(header_[7]), arming_offset_, record_size_);
        wrap_start_ = f;
        wrap_end_ = e;
        read_ = window_address_;
    }
    const std::uint32_t w = header_[2] == e ? f : header_[2];
    // Equal positions mean a full ring on the first fetch after the trigger, and nothing new in
    // the other cases.
    if (w == read_ && (!first_fetch_ || untriggered)) {
        c = 0;
        return {};
    }
    const std::int64_t avail = w == read_ ? (std::int64_t{wrap_end_} - wrap_start_) / r
                                          : static_cast<std::int64_t>(RingDistance() / r);
    if (avail <= 0) {
        c = 0;
        return {};
    }
    std::vector<std::uint32_t> block;
    // Everything available is read first, because which records match shows only in their times.
    // Surplus ones at the end are given back later.
    ReadRing(static_cast<std::uint32_t>(avail), block);
    remaining_ -= static_cast<int>(avail);
    CheckStamps(block);
    if (o.frame_by_samples && matrix) {
        AlignBySamples(n, block, c);
        return block;
    }
    auto time_of = [&](std::size_t i) { return RecordTime(block.data() + i * per); };
    const double tol = factor_second;
    // The difference is relative to the record's time, and a time of 0 needs an exact match to
    // avoid dividing by it. With factor_second at 0.001, a record at 2.0 matches 2.001, since
    // 0.0005 is within the tolerance.
    auto off = [tol](double t, double ref) {
        return t == 0 ? t != ref : std::fabs((t - ref) / t) > tol;
    };
    std::vector<std::uint32_t> out;
    if (o.frame_by_samples) {
        std::int64_t v = 0;
        if (first_fetch_) {
            while (v < avail && time_of(static_cast<std::size_t>(v)) < time_origin)
                ++v;
            if (o.trigger_on)
                v += start_sample;
        }
        if (v < 0 || v > avail)
            svc_raise(136);
        const std::int64_t want = c == -1 ? avail - v : c;
        if (avail - v < want || want <= 0)
            svc_raise(136);
        if (off(time_of(static_cast<std::size_t>(v)), window_start) ||
            off(time_of(static_cast<std::size_t>(v + want - 1)), window_end))
            svc_raise(136);
        // Of 100 records with v = 10 and 60 wanted, the last 30 go back to the ring; the ten
        // before v are dropped.
        const std::int64_t back = avail - want - v;
        GiveBack(static_cast<std::uint32_t>(back));
        remaining_ += static_cast<int>(back);
        out = slice(block, per, static_cast<std::size_t>(v), static_cast<std::size_t>(want));
        c = static_cast<int>(want);
    } else {
        const double t1 = time_of(0), t2 = time_of(static_cast<std::size_t>(avail - 1));
        if (t2 < window_start || t1 > window_end) {
            if (!matrix)
                svc_raise(136);
            c = 0;
            first_fetch_ = false;
            return {};
        }
        // i counts the records before the window and j those after it; the bound on j keeps the
        // two from overlapping. Records at 1.0 and 2.0 with a window from 1.2 to 1.8 give i = 1
        // and j = 1, which leaves none and raises.
        std::int64_t i = 0, j = 0;
        while (i < avail && time_of(static_cast<std::size_t>(i)) < window_start)
            ++i;
        while (j < avail - i && time_of(static_cast<std::size_t>(avail - 1 - j)) > window_end)
            ++j;
        if (avail - i - j <= 0)
            svc_raise(136);
        const double first = time_of(static_cast<std::size_t>(i));
        const double last = time_of(static_cast<std::size_t>(avail - 1 - j));
        const double g = std::fabs((first - window_start) / first);
        const double h = std::fabs((last - window_end) / last);
        if (matrix) {
            if (g > tol || h > tol)
                svc_raise(136);
        } else if (o.interpolate_boundary) {
            // Where no record falls on a boundary, the neighbour outside it is kept for
            // interpolation. Records at 1, 2, 3 and 4 with a window from 1.5 to 3.5 and a small
            // tolerance are all kept, and the result is 2, for both ends.
            const bool at_start = i > 0 && g >= tol;
            const bool at_end = j > 0 && h >= tol;
            Options().boundary_result = at_start && at_end ? 2 : at_start ? 3 : at_end ? 4 : 1;
            if (at_start)
                --i;
            if (at_end)
                --j;
        }
        GiveBack(static_cast<std::uint32_t>(j));
        remaining_ += static_cast<int>(j);
        out =
            slice(block, per, static_cast<std::size_t>(i), static_cast<std::size_t>(avail - i - j));
        c = static_cast<int>(avail - i - j);
    }
    first_fetch_ = false;
    return out;
}

// Lines the records up with time_origin by count. The block comes in with what FetchRemote has
// read, may grow through read_more, and goes out cut to the delivered part.
void CServiceCapture::AlignBySamples(int n, std::vector<std::uint32_t>& block, int& c) {
    const CCaptureOptions& o = Options();
    const std::uint32_t r = static_cast<std::uint32_t>(record_size_);
    const std::size_t per = r / 4;
    const std::int64_t p = o.processor_count, h = start_sample;
    std::int64_t in_hand = static_cast<std::int64_t>(block.size() / per);
    auto ring_records = [&]() -> std::int64_t {
        const std::uint32_t w = header_[2] == header_[1] ? header_[0] : header_[2];
        if (w == read_)
            return 0;
        return static_cast<std::int64_t>(RingDistance() / r);
    };
    auto read_more = [&](std::int64_t k) {
        if (k <= 0)
            return;
        if (remaining_ < k) {
            WaitFor(139, false, [&] { return header_[4] == 1; });
            if (ring_records() != remaining_)
                svc_raise(300);
            k = remaining_;
        } else {
            WaitFor(139, true, [&] { return ring_records() >= k; });
        }
        if (k <= 0)
            return;
        ReadRing(static_cast<std::uint32_t>(k), block);
        remaining_ -= static_cast<int>(k);
        in_hand += k;
    };
    // ArmingWindow adds p leading records, so the origin is looked for among at least p + h + 1.
    // With p = 2, h = 10 and 5 in hand, 8 more are read, or as many as remain.
    if (n != -1 && p + h >= in_hand)
        read_more(p + h - in_hand + 1);
    std::int64_t v = 0;
    if (first_fetch_) {
        while (v < in_hand && RecordTime(block.data() + v * per) < time_origin)
            ++v;
        if (o.trigger_on)
            v += h;
    }
    // Clocks of separate boards differ: a count that would start before the
    // first record in hand starts at it.
    v = std::clamp<std::int64_t>(v, 0, in_hand);
    std::int64_t deliver = 0;
    if (n == -1) {
        deliver = v > in_hand ? 0 : in_hand - v;
    } else {
        deliver = n;
        if (v + deliver <= in_hand) {
            const std::int64_t back = in_hand - v - deliver;
            GiveBack(static_cast<std::uint32_t>(back));
            remaining_ += static_cast<int>(back);
        } else {
            // With 13 in hand, v = 11 and n = 5, three more are read. If the capture ends sooner,
            // the count shrinks to what is there.
            read_more(v + deliver - in_hand);
            deliver = std::min<std::int64_t>(deliver, in_hand - v);
        }
    }
    // to_deliver_ spans all fetches of one arming. With 10 left and 12 chosen it falls to -2, and
    // adding that cuts the delivery to 10.
    to_deliver_ -= static_cast<int>(deliver);
    if (to_deliver_ <= 0) {
        deliver += to_deliver_;
        to_deliver_ = 0;
        remaining_ = 0;
    }
    if (deliver < 0)
        deliver = 0;
    block = v < in_hand
                ? slice(block, per, static_cast<std::size_t>(v), static_cast<std::size_t>(deliver))
                : std::vector<std::uint32_t>{};
    c = static_cast<int>(deliver);
    first_fetch_ = false;
}

void CServiceCapture::InitStream() {
    stream_header_init(stream_header, vars_.ElementCount() + 1);
    stream = StreamState{};
    stream_first = true;
}

void CServiceCapture::AppendStream(const double* block, int columns, int rows) {
    const int code =
        stream_append(file_name, stream, stream_header, rows, block,
                      static_cast<std::size_t>(columns), stream_first, processor + "_rt_data");
    if (code != 0)
        svc_raise(code, file_name);
    // Cleared after success, so an append that failed as the first one is tried again as the
    // first.
    stream_first = false;
}
