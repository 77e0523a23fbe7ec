#pragma once
// Interrupts (SIGINT, SIGTERM, SIGHUP) that leave nothing behind.
//
// A run stages its outputs as hidden temporary files beside their targets
// and renames them into place at the end. An interrupt in between must not
// leave those files: every temporary is registered here while it exists,
// and the handler of a single-image run unlinks the registered ones (unlink
// is safe in a signal handler) before the process ends by the signal, as it
// would have without a handler. A run over many images instead only notes
// the signal; its loop forwards it to the images' processes, waits for them
// and then ends the same way.

#include <csignal>
#include <string>

namespace cli {

// Registers a temporary file to remove should an interrupt end the process;
// false when the table is full (the file is then just not protected).
bool register_temporary(const std::string& path);
// The file is renamed into place or removed: no longer the handler's.
void forget_temporary(const std::string& path);
// Forgets every registered file without removing it (a new process after
// fork: its parent's files are its parent's).
void forget_all_temporaries();

// The interrupts handled.
inline constexpr int interrupts[] = {SIGINT, SIGTERM, SIGHUP};

// Single image: on an interrupt, remove the temporaries and end by it.
void remove_temporaries_on_interrupt();

// Many images: an interrupt is only noted (interrupt_received); the caller
// acts on it at its next safe point.
void note_interrupts();
// The interrupt noted, 0 if none.
int interrupt_received();

// Ends the process by `sig`, as its default action does.
[[noreturn]] void end_by_signal(int sig);

// Blocks the interrupts for the life of the object (around a fork, so that
// the new process can install its own handlers before it hears one).
class interrupts_blocked {
public:
    interrupts_blocked();
    ~interrupts_blocked();
    // Unblocks them now (the new process after a fork, which never returns
    // to the object's end).
    void restore() const;
    interrupts_blocked(const interrupts_blocked&) = delete;
    interrupts_blocked& operator=(const interrupts_blocked&) = delete;

private:
    sigset_t old_;
};

}  // namespace cli
