#include "cli/buffered_output.h"

#include <unistd.h>

#include <cerrno>

namespace orvane {

BufferedOutput::BufferedOutput(int fd) : fd_(fd)
{
    pending_.reserve(2 * kChunk);
}

void BufferedOutput::WritePending()
{
    for (std::size_t done = 0; error_ == 0 && done < pending_.size();) {
        const ssize_t n = ::write(fd_, pending_.data() + done, pending_.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            error_ = n < 0 ? errno : EIO;
        else
            done += static_cast<std::size_t>(n);
    }
    pending_.clear();
}

int BufferedOutput::Flush()
{
    WritePending();
    return error_;
}

}  // namespace orvane
