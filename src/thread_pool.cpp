#include "thread_pool.h"

#include <system_error>
#include <utility>

namespace brinvel {

ThreadPool::ThreadPool(std::size_t threads) {
    if (threads == 0) threads = 1;
    workers_.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i) {
        try {
            workers_.emplace_back([this] { work(); });
        } catch (const std::system_error&) {
            // Run with the workers we got; submit() refuses work if there are none.
            break;
        }
    }
}

ThreadPool::~ThreadPool() {
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        dropped.swap(queue_);
    }
    ready_.notify_all();
    for (auto& worker : workers_) worker.join();
    // Destroyed here, outside the lock: a job's destructor may do real work.
    dropped.clear();
}

bool ThreadPool::submit(std::function<void()>& job) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_ || workers_.empty()) return false;
        queue_.push_back(std::move(job));
    }
    ready_.notify_one();
    return true;
}

void ThreadPool::work() {
    while (true) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (stopping_) return;
            job = std::move(queue_.front());
            queue_.pop_front();
        }
        try {
            job();
        } catch (...) {
            // A job reports its own failures; nothing may end a worker.
        }
    }
}

}  // namespace brinvel
