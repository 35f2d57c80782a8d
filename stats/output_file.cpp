#include "stats/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <random>
#include <system_error>

#include "stats/shown_text.h"

namespace orvane {
namespace {

// A path in a message: long enough to tell, short enough to read.
constexpr std::size_t kShownPath = 200;
// Of the target's name in the temporary's, so that a name of 255 bytes (the
// most a folder entry holds) still leaves room for the temporary's own part.
constexpr std::size_t kNameInTemporary = 200;
constexpr int kTemporaryAttempts = 100;

// The temporary files open now, for the signal handler: plain pointers to
// their names, which the handler may read without taking a lock.
std::array<std::atomic<const char*>, 8> gTemporaries{};

extern "C" void RemoveTemporariesAndDie(int signal)
{
    for (std::atomic<const char*>& slot : gTemporaries) {
        if (const char* name = slot.load())
            ::unlink(name);
    }
    // The handler was reset on entry: the signal now ends the program as it would have.
    ::raise(signal);
}

int Register(const char* name)
{
    for (std::size_t i = 0; i < gTemporaries.size(); ++i) {
        const char* none = nullptr;
        if (gTemporaries[i].compare_exchange_strong(none, name))
            return static_cast<int>(i);
    }
    return -1;
}

void Unregister(int& slot)
{
    if (slot >= 0)
        gTemporaries[static_cast<std::size_t>(slot)].store(nullptr);
    slot = -1;
}

std::string Shown(const std::string& path)
{
    return ShownText(path, kShownPath);
}

[[noreturn]] void Refuse(const std::string& path, const std::string& why)
{
    throw OutputFileError(Shown(path), why);
}

// Opens a fresh file of a random name beside `path`, never one that exists
// (nor a link planted under the name); its mode is the usual new file's.
int OpenTemporary(const std::string& path, std::string& temporary)
{
    const std::filesystem::path target(path);
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
    const std::string name = target.filename().string().substr(0, kNameInTemporary);
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device entropy;
    std::mt19937 pick(entropy() ^ static_cast<unsigned>(::getpid()));
    std::uniform_int_distribution<std::size_t> letter(0, sizeof kLetters - 2);
    for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
        std::string suffix(8, ' ');
        for (char& c : suffix)
            c = kLetters[letter(pick)];
        temporary = (folder / ("." + name + ".orvane-" + suffix)).string();
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

}  // namespace

OutputFile::OutputFile(std::string path, std::span<const std::string> inputs, OutputTarget target)
    : path_(std::move(path))
{
    if (path_.empty())
        Refuse(path_, "no name is given");
    struct stat found {};
    const bool exists = ::stat(path_.c_str(), &found) == 0;
    struct stat entry {};
    const bool link = ::lstat(path_.c_str(), &entry) == 0 && S_ISLNK(entry.st_mode);
    if (exists) {
        for (const std::string& input : inputs) {
            struct stat read {};
            if (::stat(input.c_str(), &read) == 0 && read.st_dev == found.st_dev && read.st_ino == found.st_ino)
                Refuse(path_, "it is the input " + Shown(input) + ", which it would replace");
        }
        if (S_ISDIR(found.st_mode))
            Refuse(path_, "it is a folder");
    }
    // A device or a pipe is written as it is: renaming over it would put a
    // plain file in its place.
    if (exists && !S_ISREG(found.st_mode) && (target == OutputTarget::NamedByUser || !link)) {
        if (target == OutputTarget::ChosenByProgram)
            Refuse(path_, "it is not a plain file");
        fd_ = ::open(path_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (fd_ < 0)
            Refuse(path_, std::strerror(errno));
        return;
    }
    if (exists && S_ISREG(found.st_mode) && !(link && target == OutputTarget::ChosenByProgram))
        keepMode_ = static_cast<unsigned>(found.st_mode & 07777);
    fd_ = OpenTemporary(path_, temporary_);
    if (fd_ < 0) {
        const int error = errno;
        temporary_.clear();
        Refuse(path_, std::strerror(error));
    }
    slot_ = Register(temporary_.c_str());
}

OutputFile::~OutputFile()
{
    Discard();
}

void OutputFile::Write(std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            Fail(n < 0 ? errno : EIO);
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

void OutputFile::Commit(int writeError)
{
    if (fd_ < 0)
        Refuse(path_, "the file was already closed");
    if (writeError != 0)
        Fail(writeError);
    if (temporary_.empty()) {
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0 && errno != EINTR)
            Refuse(path_, std::strerror(errno));
        return;
    }
    if (keepMode_ && ::fchmod(fd_, *keepMode_) != 0)
        Fail(errno);
    if (::fsync(fd_) != 0)
        Fail(errno);
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR)
        Fail(errno);
    if (::rename(temporary_.c_str(), path_.c_str()) != 0)
        Fail(errno);
    Unregister(slot_);
    temporary_.clear();
    // The new name on disk too; a folder that cannot be synced (some file
    // systems refuse) still holds the renamed file.
    const std::filesystem::path target(path_);
    const std::string folder = target.has_parent_path() ? target.parent_path().string() : ".";
    if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

void OutputFile::Discard()
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temporary_.empty()) {
        ::unlink(temporary_.c_str());
        Unregister(slot_);
        temporary_.clear();
    }
}

void OutputFile::Fail(int error)
{
    Discard();
    Refuse(path_, std::strerror(error));
}

void WriteWholeFile(const std::string& path, std::string_view bytes, std::span<const std::string> inputs,
                    OutputTarget target)
{
    OutputFile file(path, inputs, target);
    file.Write(bytes);
    file.Commit();
}

namespace {

// What a path will name once written: its folder, by device and inode, and
// its last component; nothing where the folder cannot be looked up or the
// last component names no file of its own ("", ".", "..").
struct Named {
    dev_t device;
    ino_t inode;
    std::string name;
    bool operator==(const Named&) const = default;
};

std::optional<Named> WillName(const std::string& path)
{
    const std::filesystem::path target(path);
    const std::filesystem::path name = target.filename();
    if (name.empty() || name == "." || name == "..")
        return std::nullopt;
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0)
        return std::nullopt;
    return Named{info.st_dev, info.st_ino, name.string()};
}

}  // namespace

bool SameFile(const std::string& a, const std::string& b)
{
    struct stat first {}, second {};
    if (::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0)
        return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
    const std::optional<Named> left = WillName(a), right = WillName(b);
    if (left && right)
        return *left == *right;
    std::error_code error;
    const std::filesystem::path whole = std::filesystem::absolute(a, error).lexically_normal();
    return !error && whole == std::filesystem::absolute(b, error).lexically_normal() && !error;
}

void RemoveTemporariesOnSignals()
{
    struct sigaction action {};
    action.sa_handler = RemoveTemporariesAndDie;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
        // A signal the program was started to ignore (nohup, a background job) stays ignored.
        struct sigaction before {};
        if (::sigaction(signal, nullptr, &before) == 0 && before.sa_handler != SIG_IGN)
            ::sigaction(signal, &action, nullptr);
    }
}

}  // namespace orvane
