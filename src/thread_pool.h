#pragma once
// A fixed pool of worker threads for blocking work. Jobs run in submission
// order as workers become free; a job that is still queued when the pool is
// destroyed is dropped unrun, so whatever it owns is released (and can report
// its cancellation from its destructor).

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
    // Starts up to `threads` workers (at least one is attempted).
    explicit ThreadPool(std::size_t threads);
    ~ThreadPool();

    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    // Queues a job. Returns false, leaving `job` untouched, when the pool has
    // no worker or is shutting down.
    bool submit(std::function<void()>& job);

    std::size_t size() const { return workers_.size(); }

private:
    void work();

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> queue_;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

}  // namespace brinvel
