#include "speed/background_writer.h"

#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace orvane {
namespace {

// All of `bytes`, or the errno of the write that failed.
int WriteAll(int fd, std::string_view bytes)
{
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? errno : EIO;
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

}  // namespace

BackgroundWriter::BackgroundWriter(int fd) : fd_(fd)
{
    current_.reserve(kChunk);
    try {
        thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
        // Without a thread of its own the report is written as it is appended.
    }
}

BackgroundWriter::~BackgroundWriter()
{
    Flush();
    if (!thread_.joinable())
        return;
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
    if (!thread_.joinable()) {
        if (error_ == 0)
            error_ = WriteAll(fd_, current_);
        current_.clear();
        return;
    }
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
        const int error = failed ? 0 : WriteAll(fd_, chunk);
        lock.lock();
        if (error_ == 0)
            error_ = error;
        writing_ = false;
        spare_.push_back(std::move(chunk));
        written_.notify_all();
    }
}

}  // namespace orvane
