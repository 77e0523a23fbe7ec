#pragma once
// A small pool of worker threads for the trial loop: a job is a range of
// indices cut into chunks, which the workers (and the thread that waits for
// the job) take in turn. Each index writes only its own slot, so the result
// never depends on which thread ran which chunk, nor on how many there are.
//
// Workers start with the floating-point environment of the thread that made
// the pool (rounding mode, x87 precision control), so that their arithmetic
// is bit for bit that thread's. Job functions must not throw: the pool has
// nowhere to carry an exception to (the trials' computations allocate
// nothing and report their fatal cases in their slots instead).
//
// A thread that runs out of work keeps watch for a short while before it
// sleeps (a worker for the next job, the waiting thread for the job's
// end): a loop that starts job after job a few milliseconds long would
// otherwise pay for every thread's sleep and wake-up, which on a virtual
// machine costs tens of microseconds each, at every job.
//
// The destructor joins every worker; a job still running is finished first
// (or cut short by cancel). A process that ends meanwhile (a fatal report,
// the host killing the plug-in) takes its threads with it.

#include <atomic>
#include <cstdint>
#include <condition_variable>
#include <cstddef>
#include <cfenv>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace hough {

// The largest thread count a detection accepts.
constexpr int max_threads = 1024;

// The cores this process may run on: its CPU affinity, else the processors
// online, 1 if neither can be told, at most max_threads. The one answer to
// "how many cores" for every host: the default thread count of a detection,
// the default number of images at once.
int available_threads();

class worker_pool {
public:
    struct job;
    using job_handle = std::shared_ptr<job>;

    // A pool of up to `workers` threads: those the system grants (none at
    // all is allowed: the waiting thread then runs every chunk itself).
    explicit worker_pool(int workers);
    ~worker_pool();
    worker_pool(const worker_pool&) = delete;
    worker_pool& operator=(const worker_pool&) = delete;

    // Starts f(begin, end) over [0, n) in chunks of `chunk` indices; returns
    // at once. f must stay valid until the job is waited for. Throws
    // std::bad_alloc when the job's small record cannot be had.
    job_handle start(std::size_t n, std::size_t chunk, std::function<void(std::size_t, std::size_t)> f);

    // Runs chunks of the job until none is left, then waits for those other
    // threads still run. Everything the job wrote is then visible here.
    void wait(const job_handle& j);

    // Leaves the chunks not yet taken undone, and waits for the others.
    void cancel(const job_handle& j);

private:
    void work();
    static void run_chunks(job& j);

    // Whether j has run to its end (or its rest was cancelled).
    static bool fini(const job& j);

    std::fenv_t env_;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    job_handle current_;           // guarded by mutex_
    std::uint64_t generation_ = 0; // guarded by mutex_
    bool stopping_ = false;        // guarded by mutex_
    // generation_ as a worker between two jobs may read it without the
    // lock, to see a new job coming while it keeps watch instead of sleeping.
    std::atomic<std::uint64_t> annonce_{0};
    std::vector<std::thread> threads_;
};

struct worker_pool::job {
    std::function<void(std::size_t, std::size_t)> f;
    std::size_t n = 0, chunk = 1, chunks = 0;
    std::atomic<std::size_t> next{0};      // the next chunk to take
    std::atomic<std::size_t> finished{0};  // chunks run to their end
    std::atomic<std::size_t> skipped{0};   // chunks left out by cancel
    worker_pool* pool = nullptr;
};

}  // namespace hough
