#pragma once
// A pool of worker threads for blocking work. Up to its bound, it starts a
// worker whenever a job arrives that no idle worker can take, so a short job never waits behind long ones while the
// bound allows. Jobs run in submission order as workers become free; a job
// that is still queued when the pool is destroyed is dropped unrun, so
// whatever it owns is released (and can report its cancellation from its
// destructor).

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace brinvel {

class ThreadPool {
public:
    // A fixed pool: starts up to `threads` workers (at least one is attempted).
    explicit ThreadPool(std::size_t threads);
    // Starts `initial` workers and grows on demand to at most `bound` (at
    // least one).
    ThreadPool(std::size_t initial, std::size_t bound);
    ~ThreadPool();

    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    // Queues a job. Returns false, leaving `job` untouched, when the pool has
    // no worker and cannot start one, or is shutting down.
    bool submit(std::function<void()>& job);

    // The workers started so far.
    std::size_t size() const;

private:
    void work();
    // Starts one more worker; false when the system refuses a thread.
    bool start_worker();

    mutable std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> queue_;
    std::size_t idle_ = 0;  // workers waiting for a job
    std::size_t bound_ = 1;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

}  // namespace brinvel
