// The one data file a fuzz target rewrites for every input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

namespace orvane::fuzz {

inline const std::string& ScratchPath()
{
    static const std::string path = [] {
        const char* directory = std::getenv("TMPDIR");
        std::string pattern = std::string(directory != nullptr && *directory != '\0' ? directory : "/tmp") +
                              "/orvane-fuzz-XXXXXX";
        const int descriptor = ::mkstemp(pattern.data());
        if (descriptor < 0) {
            std::perror("orvane fuzz: mkstemp");
            std::abort();
        }
        ::close(descriptor);
        std::atexit([] { std::remove(ScratchPath().c_str()); });
        return pattern;
    }();
    return path;
}

inline const std::string& WriteScratch(const std::uint8_t* data, std::size_t size)
{
    const std::string& path = ScratchPath();
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr || (size > 0 && std::fwrite(data, 1, size, file) != size) || std::fclose(file) != 0) {
        std::perror("orvane fuzz: writing the data file");
        std::abort();
    }
    return path;
}

}  // namespace orvane::fuzz
