/*
 * Stores frames in a linked list with a cursor on the recent frame, kept both as a 1-based number
 * (m_lRecent) and as a list node (m_posRecent). Navigation goes through MoveRecent and PositionOf,
 * which start from the old pair, so the two must agree. A source asks GetNewFrameObject for a
 * frame and hands a new one to Append; at the limit it gets buffered frames again. Lowering the
 * limit below the count runs Trim, which deletes frames.
 */
#include "ZuCSimulationDataFrames.h"

#include <algorithm>

namespace {

// The buffer holds at most this many poses in all, and never more than
// kMaxFrames frames.
constexpr int kMaxPoses = 3000000;
constexpr int kMaxFrames = 100000;

// The division rounds down, and the frame cap wins for small body counts: 30 bodies give 100000
// frames, 60 give 50000. Without bodies the frame cap applies alone.
int MaxFramesFor(int nBodies) {
    if (nBodies <= 0)
        return kMaxFrames;
    return std::min(kMaxPoses / nBodies, kMaxFrames);
}

} // namespace

ZuCSimulationDataFrames::ZuCSimulationDataFrames(ZuCSimulationDataPoint* pOwner,
                                                 unsigned long nInitialLimit)
    : m_lRecent(0), m_nRequested(0), m_nBodies(0), m_pOwner(pOwner), m_posRecent(nullptr) {
    if (nInitialLimit != 0)
        m_Limit = nInitialLimit;
}

ZuCSimulationDataFrames::~ZuCSimulationDataFrames() {
    ResetFrameBuffer();
    m_Limit.reset();
}

ZuCSimulationDataFrames& ZuCSimulationDataFrames::operator=(const ZuCSimulationDataFrames& other) {
    // Assigning a buffer to itself would delete the frames it copies from.
    if (this == &other)
        return *this;
    DeleteFrames();
    // Without this reset, an old limit would survive assignment from a buffer that has none.
    m_Limit.reset();
    m_lRecent = 0;
    m_nBodies = 0;
    for (POSITION pos = other.m_Frames.GetHeadPosition(); pos;) {
        const ZuCSimulationDataFrame* pSource = other.m_Frames.GetNext(pos);
        if (pSource == nullptr)
            continue;
        auto* pCopy = new ZuCSimulationDataFrame;
        *pCopy = *pSource;
        unsigned long count = 0;
        Append(pCopy, count);
    }
    if (other.m_Limit)
        SetFrameBufferSize(*other.m_Limit);
    // Append left the node on the last copy. Paired with the number taken over next, it would make
    // PositionOf return the wrong node, so it is cleared and looked up afresh.
    m_posRecent = nullptr;
    m_lRecent = other.m_lRecent;
    ClampRecent();
    m_posRecent = PositionOf(m_lRecent);
    return *this;
}

void ZuCSimulationDataFrames::ResetFrameBuffer() {
    DeleteFrames();
    m_lRecent = 0;
    m_nBodies = 0;
}

ZuCSimulationDataFrame* ZuCSimulationDataFrames::GetRecent(unsigned long& index) const {
    index = static_cast<unsigned long>(m_lRecent);
    return RecentFrame();
}

int ZuCSimulationDataFrames::SetRecent(unsigned long index) {
    if (Count() == 0 || index < 1 || index > static_cast<unsigned long>(Count()))
        return 0;
    MoveRecent(static_cast<long>(index));
    return 1;
}

// At the last frame the wrapped pointer decides: without it the cursor stays and null is returned,
// with it the cursor goes to frame 1 and *wrapped becomes 1. An empty buffer gives null with
// *wrapped 0.
ZuCSimulationDataFrame* ZuCSimulationDataFrames::GetNext(unsigned long& index, int* wrapped) {
    if (wrapped)
        *wrapped = 0;
    index = static_cast<unsigned long>(m_lRecent);
    if (Count() == 0)
        return nullptr;
    if (m_lRecent < Count()) {
        MoveRecent(m_lRecent + 1);
        index = static_cast<unsigned long>(m_lRecent);
        return RecentFrame();
    }
    if (!wrapped)
        return nullptr;
    *wrapped = 1;
    MoveRecent(1);
    index = 1;
    return RecentFrame();
}

ZuCSimulationDataFrame* ZuCSimulationDataFrames::GetPrevious(unsigned long& index, int* wrapped) {
    if (wrapped)
        *wrapped = 0;
    index = static_cast<unsigned long>(m_lRecent);
    long count = Count();
    if (count == 0)
        return nullptr;
    // From frame 3 of 5 this goes to 2. From frame 1 it does not apply, and a call with wrapped
    // ends on frame 4.
    if (m_lRecent >= 2 && m_lRecent <= count + 1) {
        MoveRecent(m_lRecent - 1);
        index = static_cast<unsigned long>(m_lRecent);
        return RecentFrame();
    }
    if (!wrapped)
        return nullptr;
    *wrapped = 1;
    // Wrapping lands on the second-to-last frame, not the last one.
    if (count < 2) {
        // A single frame has no second-to-last one: the cursor goes to it, yet null is returned
        // with *wrapped at 1. Trim relies on this null.
        MoveRecent(count);
        return nullptr;
    }
    MoveRecent(count - 1);
    index = static_cast<unsigned long>(m_lRecent);
    return RecentFrame();
}

ZuCSimulationDataFrame* ZuCSimulationDataFrames::GetNewFrameObject(unsigned long& index, int& isNew,
                                                                   int* full) {
    if (full)
        *full = 0;
    long count = Count();
    if (IsFrameBufferAtLimit()) {
        isNew = 0;
        // The cursor moves onto the frame about to be overwritten. With a limit of 3 and the
        // cursor on 3, the next frames are 1, 2, 3 and 1 again.
        if (m_lRecent < count)
            MoveRecent(m_lRecent + 1);
        else
            MoveRecent(count > 0 ? 1 : 0);
        index = static_cast<unsigned long>(m_lRecent);
        return RecentFrame();
    }
    isNew = 1;
    index = static_cast<unsigned long>(count) + 1;
    // Tells the source that this frame fills the buffer once appended: with a limit of 3 and 2
    // frames, index is 3 and *full becomes 1.
    if (m_Limit && index == *m_Limit && full)
        *full = 1;
    // The list does not hold this frame yet, and the cursor has not moved; both happen in Append,
    // which also takes ownership.
    return new ZuCSimulationDataFrame;
}

int ZuCSimulationDataFrames::Append(ZuCSimulationDataFrame* pFrame, unsigned long& count) {
    if (pFrame == nullptr)
        return 0;
    m_posRecent = m_Frames.AddTail(pFrame);
    if (m_bNodesValid)
        m_Nodes.push_back(m_posRecent);
    m_lRecent = Count();
    count = static_cast<unsigned long>(m_lRecent);
    return 1;
}

int ZuCSimulationDataFrames::GetBufferedFrames(unsigned long& n) const {
    n = static_cast<unsigned long>(Count());
    return n > 0 ? 1 : 0;
}

int ZuCSimulationDataFrames::GetFrameBufferSize(unsigned long& n) const {
    n = m_Limit.value_or(0);
    return m_Limit ? 1 : 0;
}

unsigned long ZuCSimulationDataFrames::GetRequestedFrameBufferSize() const {
    return m_nRequested;
}

void ZuCSimulationDataFrames::SetFrameBufferSize(unsigned long n) {
    // The request is kept uncapped: with 60 bodies, 200000 is remembered while the limit becomes
    // 50000.
    m_nRequested = n;
    if (n == 0) {
        m_Limit.reset();
        return;
    }
    m_Limit = std::min(n, static_cast<unsigned long>(MaxFramesFor(m_nBodies)));
    if (*m_Limit < static_cast<unsigned long>(Count()))
        Trim();
}

int ZuCSimulationDataFrames::GetMaxFrameBufferSize(int nBodies) const {
    return MaxFramesFor(nBodies);
}

// The maximum for this body count replaces whatever limit was set before, even a smaller one. A
// requested size has to be applied again afterwards; m_nRequested still holds it.
void ZuCSimulationDataFrames::SetNumberOfBodiesForFrameBufferSizeCalculation(int nBodies) {
    m_nBodies = nBodies;
    m_Limit = static_cast<unsigned long>(MaxFramesFor(nBodies));
    if (*m_Limit < static_cast<unsigned long>(Count()))
        Trim();
}

int ZuCSimulationDataFrames::IsFrameBufferAtLimit() const {
    return m_Limit && *m_Limit != 0 && static_cast<unsigned long>(Count()) >= *m_Limit ? 1 : 0;
}

ZuCSimulationDataPoint* ZuCSimulationDataFrames::GetOwner() const {
    return m_pOwner;
}

long ZuCSimulationDataFrames::Count() const {
    return static_cast<long>(m_Frames.GetCount());
}

// Leaves m_lRecent to the caller, which must bring it in line with the emptied list. The cleared
// node table counts as valid because it matches a list without nodes.
void ZuCSimulationDataFrames::DeleteFrames() {
    m_posRecent = nullptr;
    m_Nodes.clear();
    m_bNodesValid = true;
    while (!m_Frames.IsEmpty())
        delete m_Frames.RemoveTail();
}

// Each round steps back to the previous frame (wrapping to the second-to-last
// one) and drops it, then steps back once more, so every second frame goes,
// backwards from the recent one; the newest frame survives.
void ZuCSimulationDataFrames::Trim() {
    // With frames 1 to 5, the cursor on 5 and a limit of 3, the first round removes 4 and leaves
    // the cursor on 3, the second removes 2 and leaves it on 1. Frames 1, 3 and 5 remain.
    while (m_Limit && *m_Limit < static_cast<unsigned long>(Count())) {
        unsigned long index = 0;
        int wrapped = 0;
        // With one frame left there is no previous frame; that last frame goes.
        ZuCSimulationDataFrame* pFrame = GetPrevious(index, &wrapped);
        POSITION pos = pFrame ? m_posRecent : m_Frames.GetTailPosition();
        // The neighbour must be fetched before RemoveAt, which invalidates the node in pos.
        POSITION before = pos;
        m_Frames.GetPrev(before);
        ZuCSimulationDataFrame* pRemoved = m_Frames.GetAt(pos);
        m_Frames.RemoveAt(pos);
        m_bNodesValid = false;
        // GetPrevious had already moved the cursor onto the removed frame, so one step less names
        // its predecessor. When frame 1 goes, the cursor is 0 and has no node until ClampRecent or
        // the next round.
        m_lRecent -= 1;
        m_posRecent = m_lRecent >= 1 ? before : nullptr;
        delete pRemoved;
    }
    ClampRecent();
}

void ZuCSimulationDataFrames::ClampRecent() {
    long count = Count();
    if (count == 0) {
        m_lRecent = 0;
        m_posRecent = nullptr;
        return;
    }
    if (m_lRecent >= 1 && m_lRecent <= count)
        return;
    m_lRecent = count;
    m_posRecent = m_Frames.GetTailPosition();
}

POSITION ZuCSimulationDataFrames::PositionOf(long position) const {
    long count = Count();
    if (position < 1 || position > count)
        return nullptr;
    POSITION pos = m_posRecent;
    if (pos && position == m_lRecent)
        return pos;
    if (pos && position == m_lRecent + 1) {
        m_Frames.GetNext(pos);
        return pos;
    }
    if (pos && position == m_lRecent - 1) {
        m_Frames.GetPrev(pos);
        return pos;
    }
    if (position <= 2)
        return m_Frames.FindIndex(position - 1);
    if (count - position < 2) {
        pos = m_Frames.GetTailPosition();
        for (long p = count; p > position; --p)
            m_Frames.GetPrev(pos);
        return pos;
    }
    // The rebuild walks the whole list once; later lookups are direct until Trim removes a frame.
    // With 10 frames and the cursor on 3, position 7 reads entry 6.
    if (!m_bNodesValid) {
        m_Nodes.clear();
        for (POSITION node = m_Frames.GetHeadPosition(); node; m_Frames.GetNext(node))
            m_Nodes.push_back(node);
        m_bNodesValid = true;
    }
    return m_Nodes[static_cast<std::size_t>(position - 1)];
}

void ZuCSimulationDataFrames::MoveRecent(long position) {
    // PositionOf needs the old number together with the old node, so m_lRecent may change only
    // after this call.
    m_posRecent = PositionOf(position);
    m_lRecent = static_cast<LONG>(position);
}

ZuCSimulationDataFrame* ZuCSimulationDataFrames::RecentFrame() const {
    return m_posRecent ? m_Frames.GetAt(m_posRecent) : nullptr;
}
