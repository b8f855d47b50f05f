/*
 * Runs a board body in a child process while scripted partners play the far ends of its optical
 * cables from threads of the test process. One temporary file per cable joins the two sides: the
 * boot settings name it to the board, and the far end is opened on it here before the board
 * starts. The remaining helpers prepare the board, write a partner's identification words and
 * search its message buffer.
 */
#include "mp_fixture.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>

#include "alvor/zualvor_gl.h"
#include "hostsvc.h"
#include "zumsg.h"
#include "zuts.h"

namespace mptest {

int run_with_cables(std::function<int()> body, const std::vector<Cable>& cables) {
    static int counter = 0;
    bsim::alvor::AlvorBootSettings settings;
    std::vector<std::string> files;
    for (const Cable& c : cables) {
        std::string file =
            (std::filesystem::temp_directory_path() /
             ("korvant-cable-" + std::to_string(::getpid()) + "-" + std::to_string(++counter)))
                .string();
        // A process number can come round again, so a leftover file of the same name is removed
        // before the cable is opened.
        std::filesystem::remove(file);
        files.push_back(file);
        settings.cables.push_back({c.link, file, 0});
    }
    std::atomic<bool> stop{false};
    std::vector<std::unique_ptr<bsim::glink::CableEnd>> ends;
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < cables.size(); ++i) {
        auto end = std::make_unique<bsim::glink::CableEnd>();
        std::string error;
        if (!end->open(files[i], 1, &error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return -2;
        }
        end->attach(::getpid());
        if (cables[i].partner)
            threads.emplace_back(
                [&, e = end.get(), script = cables[i].partner] { script(*e, stop); });
        ends.push_back(std::move(end));
    }
    int rc = coretest::run_on_board(std::move(body), settings);
    // Scripts that loop until stop can return only now; they hold plain pointers into ends, so the
    // threads are joined before the ends are destroyed.
    stop = true;
    for (auto& t : threads)
        t.join();
    ends.clear();
    for (const auto& f : files)
        std::filesystem::remove(f);
    return rc;
}

void board_setup() {
    msg_init();
    ts_init(0, 0.0);
    hsvc_init_hostsvc();
}

void identify(bsim::glink::CableEnd& far, std::uint32_t keyword, std::uint32_t serial,
              std::uint32_t cpu, std::uint32_t link, bool valid) {
    far.write(8, GL_MB_SERIAL, serial);
    far.write(8, GL_MB_CPU, cpu);
    far.write(8, GL_MB_LINK, link);
    far.write(8, GL_MB_RESERVED, 0);
    // For serial 5000, CPU 1, link 2 the check word is 0xFFFFFFFF - 5003 = 0xFFFFEC74; the invalid
    // variant is one higher.
    far.write(8, GL_MB_CHECK, zualvor_gl_check_word(serial, cpu, link) + (valid ? 0u : 1u));
    // The keyword goes last, so a board that waits for it finds the words it announces already
    // written.
    far.write(8, GL_MB_KEYWORD, keyword);
}

void expect_at_exit(bool ok, const char* what) {
    if (ok)
        return;
    std::fprintf(stderr, "at exit: %s\n", what);
    // _exit flushes no stdio stream and runs no further exit handlers, so the text is pushed out
    // first.
    std::fflush(stderr);
    ::_exit(77);
}

bool has_message(const char* text) {
    if (msg_descriptor == nullptr)
        return false;
    std::uint32_t n = msg_descriptor->msg_counter;
    // Until the buffer has filled once, the counter keeps the search off slots that hold no
    // message yet.
    for (std::uint32_t k = 0; k < MSG_BUFFER_LENGTH && k < n; ++k) {
        const char* t = msg_descriptor->msg_buffer[k].message;
        if (std::string(t, strnlen(t, MSG_LENGTH)).find(text) != std::string::npos)
            return true;
    }
    return false;
}

} // namespace mptest
