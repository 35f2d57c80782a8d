// Every file the program writes (the report, the JSON, each chart) goes
// through OutputFile: a failed or stopped write leaves an earlier file as it
// was, a link already at the target is replaced and never written through,
// and an input is never overwritten by its own analysis.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "stats/checked.h"

namespace orvane {

// Names the file (escaped for display) and the reason.
class OutputFileError : public OutputError {
public:
    OutputFileError(const std::string& shownPath, std::string reason)
        : OutputError("cannot write " + shownPath + ": " + reason), reason_(std::move(reason))
    {
    }
    // Without the file's name, for a message that names it already.
    const std::string& Reason() const { return reason_; }

private:
    std::string reason_;
};

enum class OutputTarget {
    // A path the user typed: a link there that leads to a device or a pipe
    // (/dev/stdout, /dev/null) is written through, as the user meant.
    NamedByUser,
    // A name the program chose inside a folder: any link there is replaced,
    // and a device or pipe is refused.
    ChosenByProgram,
};

class OutputFile {
public:
    // Opens an exclusive temporary file beside `path` (or, for a device or a
    // pipe, `path` itself). Throws OutputFileError when `path` is one of
    // `inputs` (the same device and inode), a folder, or cannot be written.
    OutputFile(std::string path, std::span<const std::string> inputs = {},
               OutputTarget target = OutputTarget::NamedByUser);
    // Removes the temporary file unless committed.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // For a caller that buffers its own writes (and checks them).
    int Descriptor() const { return fd_; }
    // Writes every byte; throws OutputFileError when it cannot.
    void Write(std::string_view bytes);
    // Makes the file the target: the old file's permissions kept, the bytes
    // on disk, then renamed over it. `writeError` is the errno of a write the
    // caller made through Descriptor(), or 0. Throws OutputFileError.
    void Commit(int writeError = 0);
    // Leaves the target as it was.
    void Discard();

private:
    [[noreturn]] void Fail(int error);

    std::string path_;
    std::string temporary_;  // empty when writing the target itself
    int fd_ = -1;
    int slot_ = -1;  // in the table of temporary files a signal removes
    std::optional<unsigned> keepMode_;  // the replaced file's permission bits; none for a new file
};

// `bytes` as the whole of `path`, through an OutputFile.
void WriteWholeFile(const std::string& path, std::string_view bytes, std::span<const std::string> inputs = {},
                    OutputTarget target = OutputTarget::NamedByUser);

// Whether two paths name one file: the same device and inode where both
// exist; otherwise the same name in the same folder (its device and inode),
// so that a file yet to be made is one however it is spelled (relative or
// absolute, through "sub/.." or a link to its folder); where a folder is
// missing, the same path once made absolute and normal.
bool SameFile(const std::string& a, const std::string& b);

// On SIGINT, SIGTERM, SIGHUP and SIGPIPE (those not ignored already),
// removes the temporary files open at the time, then dies of the signal as
// it would have.
void RemoveTemporariesOnSignals();

}  // namespace orvane
