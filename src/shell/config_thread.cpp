/*
 * Runs a configuration builder on a new thread with a kConfigThreadStack stack (8u << 20 bytes, 8
 * MiB), waits for it, and returns the configuration or a failure message.
 */
#include "config_thread.h"

#include <pthread.h>

#include <cstring>
#include <exception>
#include <optional>
#include <string>

namespace brinvel {

namespace {

struct Job {
    AssetTable assets;
    const ConfigBuilder* build = nullptr;
    std::optional<ShellConfig> config;
    std::string failure;
};

void* run_job(void* arg) {
    Job& job = *static_cast<Job*>(arg);
    // Every exception is caught on the thread and kept as text, so none leaves the thread's start
    // routine.
    try {
        job.config.emplace((*job.build)(job.assets));
    } catch (const std::exception& e) {
        job.failure = e.what();
    } catch (...) {
        job.failure = "unknown error";
    }
    return nullptr;
}

}  // namespace

Result<ShellConfig> build_config_on_thread(AssetTable assets, const ConfigBuilder& build) {
    // The job lives in this stack frame; the join below ends the thread before the frame ends.
    Job job{assets, &build, std::nullopt, {}};
    pthread_attr_t attr;
    pthread_t thread;
    int rc = ::pthread_attr_init(&attr);
    if (rc == 0) {
        rc = ::pthread_attr_setstacksize(&attr, kConfigThreadStack);
        if (rc == 0) rc = ::pthread_create(&thread, &attr, run_job, &job);
        ::pthread_attr_destroy(&attr);
    }
    // The pthread functions return an error number instead of setting errno, hence strerror(rc).
    if (rc != 0) return Failure{"unable to create thread with 8MiB stack: " + std::string(std::strerror(rc))};
    ::pthread_join(thread, nullptr);
    if (!job.config) {
        return Failure{"the generated shell configuration failed during its creation: " + job.failure};
    }
    return std::move(*job.config);
}

}  // namespace brinvel
