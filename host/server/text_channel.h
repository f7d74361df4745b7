// text_channel.h -- converted text on its way from the job that converts it
// to the connection that sends it: a Sink that holds a few pieces at most,
// so a fast converter waits for a slow client and memory stays bounded.
// Until the reader begins it holds copies (a text that fits is then known
// whole before it is sent); from then on a write lends the writer's own
// memory and waits until the reader has copied it out, so the text is copied
// once on its way to the connection's buffer.

#ifndef TEXTFILTER_SERVER_TEXT_CHANNEL_H
#define TEXTFILTER_SERVER_TEXT_CHANNEL_H

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "output/sink.h"

namespace server {

class TextChannel : public tfhost::Sink {
  public:
    // The converter's side: wait for room, then hold a copy of the piece;
    // once the reader has begun, wait until it has taken the piece itself.
    // False (errno EPIPE) once the reader has cancelled.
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
    // The reader is gone: writes fail from now on.
    void cancel();

  private:
    static const size_t kPieces = 4;
    bool lend(std::unique_lock<std::mutex> &hold, const char *data, size_t size);
    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<std::string> pieces_;
    std::vector<std::string> spare_;  // emptied pieces, their memory kept for the next
    const char *lent_ = nullptr;      // the writer's piece, while it waits for the reader
    size_t lentSize_ = 0;
    size_t offset_ = 0;  // bytes of the first piece already read
    bool closed_ = false;
    bool cancelled_ = false;
    bool anyRead_ = false;
};

}  // namespace server

#endif
