#include "cli/signals.h"

#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace cli {
namespace {

// A fixed table, so that the handler reads it without allocating or
// locking: a slot's path is complete before the slot is marked in use, and
// a run has a handful of temporaries at once (one per output).
constexpr int slots = 64;
char paths[slots][PATH_MAX];
std::atomic<int> in_use[slots];  // 0 free, 1 being filled or emptied, 2 registered

volatile std::sig_atomic_t received = 0;

extern "C" void remove_and_end(int sig) {
    for (int i = 0; i < slots; ++i)
        if (in_use[i].load() == 2) ::unlink(paths[i]);
    end_by_signal(sig);
}

extern "C" void note(int sig) { received = sig; }

void handle(void (*handler)(int)) {
    struct sigaction sa {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    for (int sig : interrupts) sigaddset(&sa.sa_mask, sig);
    for (int sig : interrupts) sigaction(sig, &sa, nullptr);
}

}  // namespace

bool register_temporary(const std::string& path) {
    if (path.size() >= PATH_MAX) return false;
    for (int i = 0; i < slots; ++i) {
        int free_slot = 0;
        if (!in_use[i].compare_exchange_strong(free_slot, 1)) continue;
        std::memcpy(paths[i], path.c_str(), path.size() + 1);
        in_use[i].store(2);
        return true;
    }
    return false;
}

void forget_temporary(const std::string& path) {
    for (int i = 0; i < slots; ++i) {
        int registered = 2;
        if (std::strcmp(paths[i], path.c_str()) != 0 || !in_use[i].compare_exchange_strong(registered, 1)) continue;
        paths[i][0] = '\0';
        in_use[i].store(0);
        return;
    }
}

void forget_all_temporaries() {
    for (int i = 0; i < slots; ++i) {
        paths[i][0] = '\0';
        in_use[i].store(0);
    }
}

void remove_temporaries_on_interrupt() { handle(remove_and_end); }

void note_interrupts() { handle(note); }

int interrupt_received() { return received; }

void end_by_signal(int sig) {
    // async-signal-safe all through: called from the handler above
    struct sigaction sa {};
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(sig);
    ::_exit(128 + sig);  // a signal whose default action does not end the process
}

interrupts_blocked::interrupts_blocked() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : interrupts) sigaddset(&set, sig);
    sigprocmask(SIG_BLOCK, &set, &old_);
}

interrupts_blocked::~interrupts_blocked() { restore(); }

void interrupts_blocked::restore() const { sigprocmask(SIG_SETMASK, &old_, nullptr); }

}  // namespace cli
