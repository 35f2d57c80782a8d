#include "cli/background_writer.h"

#include <unistd.h>

#include <cerrno>

namespace orvane {

BackgroundWriter::BackgroundWriter(int fd) : fd_(fd), thread_([this] { Run(); })
{
    current_.reserve(kChunk);
}

BackgroundWriter::~BackgroundWriter()
{
    Flush();
    {
        const std::lock_guard lock(mutex_);
        closing_ = true;
    }
    work_.notify_one();
    thread_.join();
}

void BackgroundWriter::Append(std::string_view bytes)
{
    current_.append(bytes);
    if (current_.size() >= kChunk)
        Submit();
}

int BackgroundWriter::Flush()
{
    Submit();
    std::unique_lock lock(mutex_);
    written_.wait(lock, [&] { return queue_.empty() && !writing_; });
    return error_;
}

void BackgroundWriter::Submit()
{
    if (current_.empty())
        return;
    std::unique_lock lock(mutex_);
    // A slow disk holds the analysis back rather than let the chunks pile up.
    written_.wait(lock, [&] { return queue_.size() < kChunksInFlight; });
    queue_.push_back(std::move(current_));
    if (!spare_.empty()) {
        current_ = std::move(spare_.front());
        spare_.pop_front();
    } else {
        current_ = std::string();
        current_.reserve(kChunk);
    }
    current_.clear();
    lock.unlock();
    work_.notify_one();
}

void BackgroundWriter::Run()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        work_.wait(lock, [&] { return closing_ || !queue_.empty(); });
        if (queue_.empty())
            return;
        std::string chunk = std::move(queue_.front());
        queue_.pop_front();
        writing_ = true;
        const bool failed = error_ != 0;
        lock.unlock();
        // After a failure the rest is dropped: the report cannot be whole.
        int error = 0;
        for (std::size_t done = 0; !failed && done < chunk.size();) {
            const ssize_t n = ::write(fd_, chunk.data() + done, chunk.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                error = n < 0 ? errno : EIO;
                break;
            }
            done += static_cast<std::size_t>(n);
        }
        lock.lock();
        if (error_ == 0)
            error_ = error;
        writing_ = false;
        spare_.push_back(std::move(chunk));
        written_.notify_all();
    }
}

}  // namespace orvane
