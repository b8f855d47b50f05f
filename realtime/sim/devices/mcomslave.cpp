/*
 * Plays the slave end of a mailbox made of one command ring and one reply ring per channel,
 * reached only through the get and put functions. serve() walks the channels, and serve_ring()
 * copies each command out, publishes the new read index and then calls the handler. reply() fills
 * the other direction. An unknown command sets stopped_, which ends serving on all channels until
 * reset().
 */
#include "devices/mcomslave.h"

#include <cstdio>

namespace bsim {

McomSlave::McomSlave(const McomLayout& layout, std::function<std::uint16_t(std::uint32_t)> get,
                     std::function<void(std::uint32_t, std::uint16_t)> put, Handler* handler)
    : layout_(layout), get_(std::move(get)), put_(std::move(put)), handler_(handler) {
    reset();
}

void McomSlave::reset() {
    read_index_.assign(layout_.channels, 0);
    write_index_.assign(layout_.channels, 0);
    entries_.clear();
    stopped_ = false;
}

// The wrap keeps i inside channel k's own ring, so callers may pass positions past the end: with a
// ring of 64, position 65 is word 1.
std::uint32_t McomSlave::cmd(std::uint32_t k, std::uint32_t i) const {
    return get_(layout_.cmd_base + (k * layout_.ring + i % layout_.ring) * layout_.step);
}

const McomSlave::Entry* McomSlave::entry(std::uint32_t k, std::uint32_t index) const {
    for (const Entry& e : entries_)
        if (e.channel == k && e.index == index)
            return &e;
    return nullptr;
}

void McomSlave::serve() {
    for (std::uint32_t k = 0; k < layout_.channels && !stopped_; ++k)
        serve_ring(k);
}

void McomSlave::serve_ring(std::uint32_t k) {
    // The cap bounds the work for a ring that never shows a 0 head; commands left over wait for
    // the next serve().
    for (int guard = 0; guard < 64 && !stopped_; ++guard) {
        const std::uint32_t r = read_index_[k];
        const std::uint32_t head = cmd(k, r);
        if (head == 0)
            return;
        auto at = [&](std::uint32_t i) { return cmd(k, r + 1 + i); };
        std::uint32_t length = 0;
        std::vector<std::uint32_t> words;
        if ((head & 0x8000) == 0) {
            const Entry* e = entry(k, head);
            if (e != nullptr)
                length = std::min<std::uint32_t>(handler_->execute_length(*e), layout_.ring - 2);
            for (std::uint32_t i = 0; i < length; ++i)
                words.push_back(at(i));
            // The words are copied before this index is published, since the master may then reuse
            // their space. An index with no entry consumes only its head word.
            read_index_[k] = (r + 1 + length) % layout_.ring;
            put_(layout_.slave_read + k * layout_.step,
                 static_cast<std::uint16_t>(read_index_[k] * layout_.step));
            if (e != nullptr)
                handler_->execute(*e, words);
            continue;
        }
        const std::uint32_t code = head & 0x7FFF;
        // Registers an entry: index, function, parameter count, parameters. With 2 parameters the
        // command takes 6 words including its head, so from position 10 the next head is at 16.
        if (code == 2) {
            const std::uint32_t count = std::min<std::uint32_t>(at(2), layout_.ring - 4);
            Entry e;
            e.channel = k;
            e.index = at(0);
            e.function = at(1);
            for (std::uint32_t i = 0; i < count; ++i)
                e.params.push_back(at(3 + i));
            length = 3 + count;
            read_index_[k] = (r + 1 + length) % layout_.ring;
            put_(layout_.slave_read + k * layout_.step,
                 static_cast<std::uint16_t>(read_index_[k] * layout_.step));
            bool replaced = false;
            // Registering an index again on the same channel replaces the entry, so entry() has a
            // single match to find.
            for (Entry& old : entries_)
                if (old.channel == k && old.index == e.index) {
                    old = e;
                    replaced = true;
                }
            if (!replaced)
                entries_.push_back(e);
            handler_->registered(e);
            set_error(k, 12); // acknowledged
            continue;
        }
        int n = handler_->direct_length(k, code);
        // Without a known length the next head cannot be located, so the read index stays at this
        // command and serving stops.
        if (n == -2) {
            std::fprintf(stderr, "slave: unknown command %u on channel %u\n", code, k);
            set_error(k, 11);
            stopped_ = true;
            return;
        }
        std::uint32_t first = 0;
        // The length is carried in the command itself, so the data starts one word later.
        if (n == -1) {
            n = static_cast<int>(std::min<std::uint32_t>(at(0), layout_.ring - 3));
            first = 1;
        }
        for (int i = 0; i < n; ++i)
            words.push_back(at(first + static_cast<std::uint32_t>(i)));
        read_index_[k] = (r + 1 + first + static_cast<std::uint32_t>(n)) % layout_.ring;
        put_(layout_.slave_read + k * layout_.step,
             static_cast<std::uint16_t>(read_index_[k] * layout_.step));
        handler_->direct(k, code, words);
    }
}

bool McomSlave::reply(std::uint32_t k, std::uint32_t index,
                      const std::vector<std::uint32_t>& words) {
    const std::uint32_t ring = layout_.ring;
    const std::uint32_t w = write_index_[k];
    const std::uint32_t master = (get_(layout_.master_read + k * layout_.step)) % ring;
    // One word is kept free so that a full ring differs from an empty one. With ring 64, w 60 and
    // master 10 the space is 13, enough for 10 words plus index, count and closing 0.
    const std::uint32_t space = (master + ring - w - 1) % ring;
    const auto n = static_cast<std::uint32_t>(words.size());
    if (n + 3 > space)
        return false;
    auto at = [&](std::uint32_t i) {
        return layout_.reply_base + (k * ring + i % ring) * layout_.step;
    };
    put_(at(w + 1), static_cast<std::uint16_t>(n));
    for (std::uint32_t i = 0; i < n; ++i)
        put_(at(w + 2 + i), static_cast<std::uint16_t>(words[i]));
    put_(at(w + 2 + n), 0);
    put_(at(w),
         static_cast<std::uint16_t>(index | 0x8000)); // the index last: it publishes the reply
    // Points at the closing 0, which the next reply overwrites with its index.
    write_index_[k] = (w + 2 + n) % ring;
    return true;
}

} // namespace bsim
