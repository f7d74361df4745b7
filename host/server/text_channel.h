// text_channel.h -- converted text on its way from the job that converts it
// to the connection that sends it: a Sink between two threads.
// Until the reader begins it holds a few copies at most (a text that fits is
// then known whole before it is sent). From then on a write lends the
// writer's own memory and waits while the reader copies it out, so for a
// reader that keeps up the text is copied once on its way to the
// connection's buffer. A reader that falls behind (the piece is not taken
// within kLendWait) does not hold the writer: the rest goes to an overflow
// spool, in memory up to kOverflowMemory and then in an unnamed file, and
// so does every piece after it until the reader has caught up. The
// conversion then runs to its end and its job is free for another request,
// while the connection sends the text at the client's pace.

#ifndef TEXTFILTER_SERVER_TEXT_CHANNEL_H
#define TEXTFILTER_SERVER_TEXT_CHANNEL_H

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "output/sink.h"
#include "spool.h"

namespace server {

class TextChannel : public tfhost::Sink {
  public:
    // How long a lent piece waits for the reader before it is spooled.
    static constexpr std::chrono::milliseconds kLendWait{20};
    static const size_t kOverflowMemory = 1024 * 1024;

    // The converter's side: wait for room, then hold a copy of the piece;
    // once the reader has begun, lend it, and spool what the reader has not
    // taken in time. Where the spool cannot take it, the piece waits for the
    // reader. False (errno EPIPE) once the reader has cancelled.
    bool write(const char *data, size_t size) override;
    // No more pieces will come.
    void close();

    // The reader's side: up to max bytes into to, waiting for them; 0 once
    // the channel is closed and empty.
    size_t read(char *to, size_t max);
    // Wait until the channel is closed or full (the converter waits for
    // room): a text that fits in it is then known whole.
    void waitClosedOrFull();
    // Whether it is closed and every piece it held is still here, with their
    // size (so the whole text is known before it is sent).
    bool holdsEverything(uint64_t *size);
    // Once holdsEverything(): the whole text, taken out of the channel.
    std::string takeEverything();
    // The reader is gone: writes fail from now on.
    void cancel();
    // Whether the text was cut short: the overflow spool could not be read
    // back (the reader then sees its end, and the writer EPIPE).
    bool broken();

  private:
    static const size_t kPieces = 4;
    bool lend(std::unique_lock<std::mutex> &hold, const char *data, size_t size);
    bool overflowing() const { return overflowRead_ < overflow_.size(); }
    size_t readOverflow(char *to, size_t max);
    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<std::string> pieces_;
    std::vector<std::string> spare_;  // emptied pieces, their memory kept for the next
    const char *lent_ = nullptr;      // the writer's piece, while it waits for the reader
    size_t lentSize_ = 0;
    size_t offset_ = 0;  // bytes of the first piece already read
    Spool overflow_{kOverflowMemory};
    uint64_t overflowRead_ = 0;  // bytes of the overflow already read
    bool broken_ = false;
    bool closed_ = false;
    bool cancelled_ = false;
    bool anyRead_ = false;
};

}  // namespace server

#endif
