#include "thread_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>

namespace brinvel {
namespace {

TEST(ThreadPool, RunsEveryJobOnWorkersInParallel) {
    std::atomic<int> done{0};
    std::atomic<int> running{0};
    std::atomic<int> most{0};
    {
        ThreadPool pool(4);
        ASSERT_EQ(pool.size(), 4u);
        std::promise<void> finished;
        for (int i = 0; i < 200; ++i) {
            std::function<void()> job = [&] {
                const int now = ++running;
                int seen = most.load();
                while (now > seen && !most.compare_exchange_weak(seen, now)) {
                }
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                --running;
                if (++done == 200) finished.set_value();
            };
            ASSERT_TRUE(pool.submit(job));
        }
        finished.get_future().wait();
    }
    EXPECT_EQ(done.load(), 200);
    EXPECT_GT(most.load(), 1);
    EXPECT_LE(most.load(), 4);
}

// A job that arrives while every worker is busy gets a new worker, up to the
// bound; beyond it, jobs wait for a free one.
TEST(ThreadPool, GrowsOnDemandUpToItsBound) {
    std::promise<void> open_gate;
    const std::shared_future<void> gate = open_gate.get_future().share();
    std::atomic<int> started{0};
    std::atomic<int> finished{0};
    std::promise<void> all_done;
    constexpr int kJobs = 6;
    {
        ThreadPool pool(0, 4);
        EXPECT_EQ(pool.size(), 0u);
        for (int i = 0; i < kJobs; ++i) {
            std::function<void()> job = [&] {
                ++started;
                gate.wait();
                if (++finished == kJobs) all_done.set_value();
            };
            ASSERT_TRUE(pool.submit(job));
        }
        // Four run at once, each on a worker of its own; two wait.
        while (started.load() < 4) std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(started.load(), 4);
        EXPECT_EQ(pool.size(), 4u);
        open_gate.set_value();
        all_done.get_future().wait();
        EXPECT_EQ(pool.size(), 4u);
    }
    EXPECT_EQ(finished.load(), kJobs);
}

// Idle workers take new jobs before any other is started.
TEST(ThreadPool, IdleWorkersAreUsedBeforeNewOnesStart) {
    ThreadPool pool(0, 16);
    for (int i = 0; i < 50; ++i) {
        std::promise<void> done;
        std::function<void()> job = [&] { done.set_value(); };
        ASSERT_TRUE(pool.submit(job));
        done.get_future().wait();
        // The worker goes back to waiting just after the job; give it that moment.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_LE(pool.size(), 2u);
}

TEST(ThreadPool, AThrowingJobDoesNotStopItsWorker) {
    ThreadPool pool(1);
    std::function<void()> bad = [] { throw std::runtime_error("boom"); };
    ASSERT_TRUE(pool.submit(bad));
    std::promise<int> result;
    std::function<void()> good = [&] { result.set_value(7); };
    ASSERT_TRUE(pool.submit(good));
    EXPECT_EQ(result.get_future().get(), 7);
}

TEST(ThreadPool, QueuedJobsAreDroppedUnrunAtShutdown) {
    // A dropped job releases what it holds, so its owner learns of the cancellation.
    std::atomic<int> ran{0};
    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> watch = token;
    std::promise<void> started;
    std::promise<void> release;
    auto release_future = release.get_future().share();
    std::thread releaser;
    {
        ThreadPool pool(1);
        std::function<void()> blocker = [&, release_future] {
            started.set_value();
            release_future.wait();
        };
        ASSERT_TRUE(pool.submit(blocker));
        started.get_future().wait();
        for (int i = 0; i < 5; ++i) {
            std::function<void()> job = [&ran, token] { ++ran; };
            ASSERT_TRUE(pool.submit(job));
        }
        token.reset();
        // Released only once the pool is already shutting down below.
        releaser = std::thread([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            release.set_value();
        });
    }
    releaser.join();
    EXPECT_EQ(ran.load(), 0);
    EXPECT_TRUE(watch.expired());
}

}  // namespace
}  // namespace brinvel
