#include "thread_pool.h"

#include <algorithm>
#include <utility>

namespace brinvel {

ThreadPool::ThreadPool(std::size_t threads) : ThreadPool(std::max<std::size_t>(threads, 1), threads) {}

ThreadPool::ThreadPool(std::size_t initial, std::size_t bound) : bound_(std::max<std::size_t>(bound, 1)) {
    initial = std::min(initial, bound_);
    std::lock_guard lock(mutex_);
    workers_.reserve(initial);
    for (std::size_t i = 0; i < initial; ++i) {
        // Run with the workers we got; submit() starts more or refuses work.
        if (!start_worker()) break;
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
    // No worker is started once stopping_ is set, so the list is final.
    for (auto& worker : workers_) worker.join();
    // Destroyed here, outside the lock: a job's destructor may do real work.
    dropped.clear();
}

std::size_t ThreadPool::size() const {
    std::lock_guard lock(mutex_);
    return workers_.size();
}

bool ThreadPool::start_worker() {
    try {
        workers_.emplace_back([this] { work(); });
    } catch (...) {
        // The system refused a thread (or the memory to list it).
        return false;
    }
    return true;
}

bool ThreadPool::submit(std::function<void()>& job) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return false;
        // More queued jobs than idle workers to take them: add a worker while
        // the bound allows. Without one the job waits for a busy worker.
        if (queue_.size() + 1 > idle_ && workers_.size() < bound_) start_worker();
        if (workers_.empty()) return false;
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
            ++idle_;
            ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            --idle_;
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
