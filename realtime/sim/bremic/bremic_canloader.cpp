#include "bremic_canloader.h"

#include <algorithm>

namespace bsim::bremic {

namespace {
constexpr std::uint32_t kCommand = 0x0BD0, kCount = 0x0BD2, kAddrLow = 0x0BD4, kAddrHigh = 0x0BD6,
                        kStage = 0x0BD8, kTrigger = 0x0BDE, kData = 0x0C00;
} // namespace

CanFlashLoader::CanFlashLoader(DualPortMemory& dpm) : dpm_(dpm), flash_(kWords, 0xFFFF) {
    dpm_.set_write_listener([this](std::uint32_t offset, int) { written(offset); });
}

void CanFlashLoader::released(bool from_flash) {
    if (from_flash)
        return;
    running_ = true;
    step_ = Step::Idle;
    command_written_ = count_written_ = trigger_written_ = false;
    ++starts_;
    if (!faults_.silent)
        dpm_.set_word(kCommand, 0x1111); // the ready sign
}

void CanFlashLoader::written(std::uint32_t offset) {
    if (!running_ || faults_.silent)
        return;
    offset &= ~1u;
    if (offset == kCommand)
        command_written_ = true;
    else if (offset == kCount)
        count_written_ = true;
    else if (offset == kTrigger && dpm_.word(kTrigger) == 1)
        trigger_written_ = true;
}

std::uint32_t CanFlashLoader::address() const {
    return std::uint32_t{dpm_.word(kAddrHigh)} << 16 | dpm_.word(kAddrLow);
}

// One step per poll point, so that the master sees each word it waits for.
void CanFlashLoader::advance(std::uint64_t) {
    if (!running_ || faults_.silent)
        return;
    if (command_written_) {
        command_written_ = false;
        std::uint16_t c = dpm_.word(kCommand);
        if (c == 1) {
            step_ = Step::Erase;
            erase_stage_ = 1;
            dpm_.set_word(kStage, 1);
            dpm_.set_word(kTrigger, 0x1111);
        } else if (c == 2) {
            step_ = Step::WriteWaitCount;
            dpm_.set_word(kStage, 1);
        } else if (c == 3) {
            step_ = Step::ReadWaitCount;
            dpm_.set_word(kStage, 1);
        }
        return;
    }
    switch (step_) {
    case Step::Erase:
        if (!trigger_written_)
            return;
        trigger_written_ = false;
        dpm_.set_word(kTrigger, 0);
        if (erase_stage_ == 2 && faults_.erase_stuck_at_2)
            return;
        if (erase_stage_ < 3) {
            ++erase_stage_;
            dpm_.set_word(kStage, static_cast<std::uint16_t>(erase_stage_));
            dpm_.set_word(kTrigger, 0x1111);
            return;
        }
        std::fill(flash_.begin(), flash_.end(), 0xFFFF);
        ++erases_;
        step_ = Step::Idle;
        dpm_.set_word(kCommand, 0);
        return;
    case Step::WriteWaitCount:
    case Step::ReadWaitCount:
        if (!count_written_)
            return;
        count_written_ = false;
        dpm_.set_word(kStage, 2);
        dpm_.set_word(kTrigger, 0x1111);
        step_ = step_ == Step::WriteWaitCount ? Step::WriteWaitTrigger : Step::ReadWaitTrigger;
        return;
    case Step::WriteWaitTrigger: {
        if (!trigger_written_)
            return;
        trigger_written_ = false;
        dpm_.set_word(kTrigger, 0);
        if (faults_.write_timeout)
            return;
        std::uint32_t count = dpm_.word(kCount);
        std::uint32_t at = address();
        for (std::uint32_t i = 0; i < count && i < 2048; i += 2)
            flash_[((at + i) / 2) % kWords] = dpm_.word(kData + i);
        ++blocks_written_;
        step_ = Step::Idle;
        dpm_.set_word(kCommand, 0);
        return;
    }
    case Step::ReadWaitTrigger: {
        if (!trigger_written_)
            return;
        trigger_written_ = false;
        dpm_.set_word(kTrigger, 0);
        if (faults_.read_timeout)
            return;
        std::uint32_t at = address();
        std::uint16_t v = flash_[(at / 2) % kWords];
        if (faults_.flip_word_at >= 0 && static_cast<std::int64_t>(at) == faults_.flip_word_at)
            v = static_cast<std::uint16_t>(~v);
        dpm_.set_word(kData, v);
        ++reads_;
        step_ = Step::Idle;
        dpm_.set_word(kCommand, 0);
        return;
    }
    case Step::Idle:
        return;
    }
}

} // namespace bsim::bremic
