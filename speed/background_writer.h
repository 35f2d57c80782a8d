// Bytes written to a file descriptor by a thread of their own, 64 KB at a
// time, so that the analysis goes on while the system copies the report.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace orvane {

class BackgroundWriter {
public:
    explicit BackgroundWriter(int fd);
    ~BackgroundWriter();
    BackgroundWriter(const BackgroundWriter&) = delete;
    BackgroundWriter& operator=(const BackgroundWriter&) = delete;

    void Append(std::string_view bytes);
    // Waits until everything appended is written; the first write error's
    // errno, or 0.
    int Flush();

private:
    static constexpr std::size_t kChunk = std::size_t{1} << 16;
    static constexpr std::size_t kChunksInFlight = 4;

    void Submit();
    void Run();

    int fd_;
    std::string current_;
    std::deque<std::string> queue_;  // full chunks, oldest first
    std::deque<std::string> spare_;  // written chunks kept for reuse
    bool writing_ = false;
    bool closing_ = false;
    int error_ = 0;
    std::mutex mutex_;
    std::condition_variable work_, written_;
    std::thread thread_;
};

}  // namespace orvane
