// job_pool.h -- the server's bounded work: a fixed number of job threads,
// and a bound on the requests admitted (running, waiting for a job, or still
// uploading), beyond which a request is turned away.

#ifndef TEXTFILTER_SERVER_JOB_POOL_H
#define TEXTFILTER_SERVER_JOB_POOL_H

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace server {

class JobPool {
  public:
    // jobs threads; jobs + queue requests admitted at a time.
    JobPool(int jobs, int queue);
    // Runs what was submitted, then joins the threads.
    ~JobPool();

    // Take a place for a request; false when every place is taken.
    bool admit();
    // Give the place back.
    void leave();
    // Run job on a job thread, in the order submitted.
    void submit(std::function<void()> job);

    int jobs() const { return static_cast<int>(threads_.size()); }
    int admitted();
    int running();

  private:
    void work();
    std::mutex lock_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> waiting_;
    std::vector<std::thread> threads_;
    int places_;
    int admitted_ = 0;
    int running_ = 0;
    bool stopping_ = false;
};

}  // namespace server

#endif
