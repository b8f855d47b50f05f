/*
 * Keeps a process-wide table of UART models by name and uses it to join two of them or to tie one
 * to a Linux pseudo terminal. A bridge hangs two callbacks on its UART: the transmit sink queues
 * outgoing bytes, and the advance hook moves bytes both ways, so pty traffic happens only as board
 * time advances. A UART must be registered before it can be wired or bridged. The table does not
 * own the UARTs, while the bridges are owned here and reached from the callbacks by raw pointer,
 * so clear must wait until bridged UARTs no longer send or advance.
 */
#include "uartlink.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <vector>

#include "cpu.h"

namespace bsim::uartlink {

namespace {

std::map<std::string, uart::Uart16550*>& registry() {
    static std::map<std::string, uart::Uart16550*> r;
    return r;
}

// The destructor undoes whatever set-up was reached: link stays empty and the descriptors stay -1
// until each step succeeds, so a half-built bridge can simply be dropped.
struct PtyBridge {
    int master = -1;
    int slave = -1; // kept open so the master never sees a hang-up between users
    std::string link;
    std::deque<std::uint8_t> out;
    std::uint64_t next_check = 0;
    ~PtyBridge() {
        if (!link.empty())
            ::unlink(link.c_str());
        if (slave >= 0)
            ::close(slave);
        if (master >= 0)
            ::close(master);
    }
    void move(uart::Uart16550& u, std::uint64_t now) {
        // Runs at every advance, so this test limits the system calls: at a 10 MHz bus clock a
        // transfer is tried once per 5000 cycles.
        if (now < next_check)
            return;
        next_check = now + bus_clock_hz() / 2000; // every 0.5 ms of board time
        while (!out.empty()) {
            std::uint8_t chunk[256];
            std::size_t n = 0;
            while (n < sizeof chunk && n < out.size()) {
                chunk[n] = out[n];
                ++n;
            }
            ssize_t w = ::write(master, chunk, n);
            // The master is non-blocking, so a full pty gives -1 here and the bytes wait in the
            // queue for a later check.
            if (w <= 0)
                break;
            // A short write removes only what the pty took, which keeps the rest in order.
            out.erase(out.begin(), out.begin() + w);
        }
        if (u.input_waiting() >= 64)
            return; // the UART has enough to take for now
        std::uint8_t buf[256];
        ssize_t r = ::read(master, buf, sizeof buf);
        // With nothing to read, r is -1 or 0 and the loop does not run.
        for (ssize_t i = 0; i < r; ++i)
            u.queue_input(buf[i]);
    }
};

std::vector<std::unique_ptr<PtyBridge>>& bridges() {
    static std::vector<std::unique_ptr<PtyBridge>> b;
    return b;
}

bool number_in(const std::string& t, unsigned lo, unsigned hi) {
    if (t.empty() || t.size() > 2)
        return false;
    for (char c : t) {
        if (c < '0' || c > '9')
            return false;
    }
    unsigned v = static_cast<unsigned>(std::atoi(t.c_str()));
    return v >= lo && v <= hi;
}

} // namespace

void register_uart(const std::string& name, uart::Uart16550* u) {
    registry()[name] = u;
}

uart::Uart16550* find_uart(const std::string& name) {
    auto it = registry().find(name);
    return it == registry().end() ? nullptr : it->second;
}

bool valid_uart_name(const std::string& name) {
    if (name == "onboard")
        return true;
    if (name.rfind("hil:", 0) == 0)
        return number_in(name.substr(4), 0, 15);
    if (name.rfind("serial:", 0) == 0) {
        // For "serial:3:2" the rest is "3:2", giving slot 3 and channel 2.
        std::string rest = name.substr(7);
        std::size_t colon = rest.find(':');
        return colon != std::string::npos && number_in(rest.substr(0, colon), 0, 15) &&
               number_in(rest.substr(colon + 1), 1, 4);
    }
    return false;
}

bool wire(const std::string& a, const std::string& b, std::string* error) {
    uart::Uart16550* ua = find_uart(a);
    uart::Uart16550* ub = find_uart(b);
    if (ua == nullptr || ub == nullptr) {
        *error = "no UART named " + (ua == nullptr ? a : b) + " on this board system";
        return false;
    }
    if (ua == ub || ua->peer() != nullptr || ub->peer() != nullptr) {
        *error = "UART " + (ua->peer() != nullptr || ua == ub ? a : b) + " is already wired";
        return false;
    }
    uart::Uart16550::connect(*ua, *ub);
    return true;
}

bool bridge_pty(const std::string& name, const std::string& path, std::string* error) {
    uart::Uart16550* u = find_uart(name);
    if (u == nullptr) {
        *error = "no UART named " + name + " on this board system";
        return false;
    }
    auto b = std::make_unique<PtyBridge>();
    b->master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (b->master < 0 || ::grantpt(b->master) != 0 || ::unlockpt(b->master) != 0) {
        *error = std::string("cannot open a pty: ") + std::strerror(errno);
        return false;
    }
    const char* slave_name = ::ptsname(b->master);
    if (slave_name == nullptr) {
        *error = std::string("cannot name the pty: ") + std::strerror(errno);
        return false;
    }
    b->slave = ::open(slave_name, O_RDWR | O_NOCTTY);
    if (b->slave >= 0) {
        // Raw mode stops the terminal layer from echoing, translating line ends or holding input
        // back until a line is complete.
        termios t{};
        if (::tcgetattr(b->slave, &t) == 0) {
            ::cfmakeraw(&t);
            ::tcsetattr(b->slave, TCSANOW, &t);
        }
    }
    ::unlink(path.c_str());
    if (::symlink(slave_name, path.c_str()) != 0) {
        *error = "cannot link " + path + " to " + slave_name + ": " + std::strerror(errno);
        return false;
    }
    b->link = path;
    // Moving the unique_ptr into the list leaves the bridge object where it is, so this pointer
    // stays good for both callbacks.
    PtyBridge* raw = b.get();
    u->set_tx_sink([raw](std::uint8_t byte) { raw->out.push_back(byte); });
    u->set_advance_hook([raw, u](std::uint64_t now) { raw->move(*u, now); });
    bridges().push_back(std::move(b));
    return true;
}

void clear() {
    registry().clear();
    bridges().clear();
}

} // namespace bsim::uartlink
