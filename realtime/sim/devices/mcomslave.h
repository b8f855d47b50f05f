// The slave's side of the master-slave channels (command rings written by
// the master, reply rings written by the slave, read-index and error words
// in dual-port memory), for simulated slave firmware. The model supplies the
// word access and knows its commands; this class walks the rings.
//
// Command ring k: entries from the slave's read index up to the stopper 0;
// an entry's head is a direct command (code | 0x8000, its payload length
// from the model, -1 for a counted payload), a registration (2 | 0x8000:
// index, function, parameter count, parameters; acknowledged with 12 in the
// channel's error word) or the execution of a registered index (head = index,
// followed by the entry's data words). The slave's read index word holds
// the index times the element step. Replies: the payload length, the words,
// a stopper 0, and the index | 0x8000 written last, never past the master's
// read index.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace bsim {

struct McomLayout {
    std::uint32_t cmd_base = 0;       // ring k at cmd_base + k * ring * step
    std::uint32_t reply_base = 3584;  // ring k at reply_base + k * ring * step
    std::uint32_t master_read = 7168; // + k * step
    std::uint32_t slave_read = 7182;  // + k * step
    std::uint32_t slave_error = 7196; // + k * step
    std::uint32_t channels = 7;
    std::uint32_t ring = 256; // entries per ring
    std::uint32_t step = 2;   // bytes between entries (address increment)
};

class McomSlave {
public:
    struct Entry {
        std::uint32_t channel = 0, index = 0, function = 0;
        std::vector<std::uint32_t> params;
    };
    struct Handler {
        virtual ~Handler() = default;
        // Payload words of a direct command; -1 counted (first word the
        // count), -2 unknown (the ring stops, 11 in the error word).
        virtual int direct_length(std::uint32_t channel, std::uint32_t code) = 0;
        virtual void direct(std::uint32_t channel, std::uint32_t code,
                            const std::vector<std::uint32_t>& words) = 0;
        virtual void registered(const Entry&) {}
        // Data words an execution of the entry carries (a memory write's count).
        virtual std::uint32_t execute_length(const Entry&) { return 0; }
        virtual void execute(const Entry&, const std::vector<std::uint32_t>&) {}
    };

    McomSlave(const McomLayout& layout, std::function<std::uint16_t(std::uint32_t)> get,
              std::function<void(std::uint32_t, std::uint16_t)> put, Handler* handler);

    // Starts afresh (the master has created the channels).
    void reset();
    // Takes every complete command of every ring.
    void serve();
    // A variable-length reply on ring k; false when it does not fit.
    bool reply(std::uint32_t k, std::uint32_t index, const std::vector<std::uint32_t>& words);
    void set_error(std::uint32_t k, std::uint16_t word) { put_(error_word(k), word); }
    std::uint16_t error(std::uint32_t k) const { return get_(error_word(k)); }
    const Entry* entry(std::uint32_t k, std::uint32_t index) const;
    const std::vector<Entry>& entries() const { return entries_; }
    bool stopped() const { return stopped_; }

private:
    std::uint32_t cmd(std::uint32_t k, std::uint32_t i) const;
    std::uint32_t error_word(std::uint32_t k) const {
        return layout_.slave_error + k * layout_.step;
    }
    void serve_ring(std::uint32_t k);

    McomLayout layout_;
    std::function<std::uint16_t(std::uint32_t)> get_;
    std::function<void(std::uint32_t, std::uint16_t)> put_;
    Handler* handler_;
    std::vector<std::uint32_t> read_index_, write_index_;
    std::vector<Entry> entries_;
    bool stopped_ = false;
};

} // namespace bsim
