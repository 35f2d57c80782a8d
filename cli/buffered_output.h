// Bytes for a file descriptor, written 64 KB at a time.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orvane {

class BufferedOutput {
public:
    explicit BufferedOutput(int fd);
    // Writes what is left; a caller that wants the error asks Flush first.
    ~BufferedOutput() { Flush(); }
    BufferedOutput(const BufferedOutput&) = delete;
    BufferedOutput& operator=(const BufferedOutput&) = delete;

    void Append(std::string_view bytes)
    {
        pending_.append(bytes);
        if (pending_.size() >= kChunk)
            WritePending();
    }
    // Writes what is pending; the first write error's errno, or 0. After an
    // error nothing more is written.
    int Flush();

private:
    static constexpr std::size_t kChunk = std::size_t{1} << 16;

    void WritePending();

    int fd_;
    std::string pending_;
    int error_ = 0;
};

}  // namespace orvane
