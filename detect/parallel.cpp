#include "detect/parallel.h"

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <new>
#include <system_error>

namespace hough {

int available_threads() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // The mask holds 1024 processors; a machine with more refuses it, and
    // then the count of processors online stands in for the affinity.
    int cores = 0;
    if (sched_getaffinity(0, sizeof set, &set) == 0) cores = CPU_COUNT(&set);
    if (cores <= 0) cores = static_cast<int>(std::thread::hardware_concurrency());
    return std::clamp(cores, 1, max_threads);
}

namespace {

// How long a thread out of work keeps watch before it sleeps: longer than
// the gap between two jobs of the trial loop (its batches' tails), short
// enough not to keep a core from other work for long when none comes.
constexpr auto veille = std::chrono::microseconds(2000);

// Watches for pret() to hold, yielding the core meanwhile, for at most the
// watch's length; true when it held.
template <typename Pret>
bool veille_jusqua(Pret&& pret) {
    const auto fin = std::chrono::steady_clock::now() + veille;
    for (int tour = 0;; ++tour) {
        if (pret()) return true;
        if ((tour & 15) == 15 && std::chrono::steady_clock::now() > fin) return false;
        std::this_thread::yield();
    }
}

}  // namespace

worker_pool::worker_pool(int workers) {
    std::fegetenv(&env_);
    // A thread the system refuses (no memory for its stack, a limit on
    // threads) only means fewer workers: the jobs give the same results
    // with any number of them, none included.
    try {
        threads_.reserve(static_cast<std::size_t>(std::max(workers, 0)));
        for (int i = 0; i < workers; ++i) threads_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
    } catch (const std::bad_alloc&) {
    }
}

worker_pool::~worker_pool() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        ++generation_;
        annonce_.store(generation_, std::memory_order_release);  // ends a watch at once
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
}

worker_pool::job_handle worker_pool::start(std::size_t n, std::size_t chunk,
                                           std::function<void(std::size_t, std::size_t)> f) {
    auto j = std::make_shared<job>();
    j->f = std::move(f);
    j->n = n;
    j->chunk = std::max<std::size_t>(chunk, 1);
    j->chunks = (n + j->chunk - 1) / j->chunk;
    j->pool = this;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        current_ = j;
        ++generation_;
        annonce_.store(generation_, std::memory_order_release);
    }
    wake_.notify_all();
    return j;
}

void worker_pool::run_chunks(job& j) {
    for (;;) {
        const std::size_t c = j.next.fetch_add(1);
        if (c >= j.chunks) return;
        const std::size_t begin = c * j.chunk;
        j.f(begin, std::min(j.n, begin + j.chunk));
        if (j.finished.fetch_add(1) + 1 + j.skipped.load() == j.chunks) {
            // Under the lock, so that a waiter between its test and its
            // sleep cannot miss the news.
            std::lock_guard<std::mutex> lock(j.pool->mutex_);
            j.pool->done_.notify_all();
        }
    }
}

void worker_pool::work() {
    std::fesetenv(&env_);
    std::uint64_t seen = 0;
    for (;;) {
        job_handle j;
        // A job that follows soon is taken without a sleep.
        veille_jusqua([&] { return annonce_.load(std::memory_order_acquire) != seen; });
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [&] { return stopping_ || generation_ != seen; });
            if (stopping_) return;
            seen = generation_;
            j = current_;
        }
        run_chunks(*j);
    }
}

bool worker_pool::fini(const job& j) { return j.finished.load() + j.skipped.load() == j.chunks; }

void worker_pool::wait(const job_handle& j) {
    run_chunks(*j);
    if (veille_jusqua([&] { return fini(*j); })) return;
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [&] { return fini(*j); });
}

void worker_pool::cancel(const job_handle& j) {
    // Takes every chunk not yet taken at once, and counts them as done.
    const std::size_t taken = j->next.exchange(j->chunks);
    if (taken < j->chunks) j->skipped.fetch_add(j->chunks - taken);
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [&] { return fini(*j); });
}

}  // namespace hough
