/*
 * Runs jobs on a fixed set of threads and, separately, counts the places that requests hold. One
 * mutex guards the queue, the counters and the stop flag, and idle threads sleep on ready_ until
 * submit() or the destructor wakes them. submit() checks no place itself, so callers pair each
 * successful admit() with one leave().
 */
#include "job_pool.h"

namespace server {

JobPool::JobPool(int jobs, int queue) : places_(jobs + queue) {
    for (int i = 0; i < jobs; ++i)
        threads_.emplace_back([this] { work(); });
}

JobPool::~JobPool() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        stopping_ = true;
    }
    ready_.notify_all();
    for (std::thread &t : threads_)
        t.join();
}

bool JobPool::admit() {
    std::lock_guard<std::mutex> hold(lock_);
    if (admitted_ >= places_) return false;
    ++admitted_;
    return true;
}

void JobPool::leave() {
    std::lock_guard<std::mutex> hold(lock_);
    --admitted_;
}

void JobPool::submit(std::function<void()> job) {
    {
        std::lock_guard<std::mutex> hold(lock_);
        waiting_.push_back(std::move(job));
    }
    ready_.notify_one();
}

int JobPool::admitted() {
    std::lock_guard<std::mutex> hold(lock_);
    return admitted_;
}

int JobPool::running() {
    std::lock_guard<std::mutex> hold(lock_);
    return running_;
}

void JobPool::work() {
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
        ready_.wait(hold, [&] { return stopping_ || !waiting_.empty(); });
        // Tests the queue, not stopping_, so jobs still waiting at shutdown run first.
        if (waiting_.empty()) return;
        std::function<void()> job = std::move(waiting_.front());
        waiting_.pop_front();
        ++running_;
        hold.unlock();
        job();
        hold.lock();
        --running_;
    }
}

}  // namespace server
