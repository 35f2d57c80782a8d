// How fast the command line analyses a large experiment, against the floor
// set by splitting the data file into tokens (wc -w) and writing the report's
// bytes. A measurement, not a test: it prints figures. Machines are shared and
// noisy, so each time is the least of five runs and the ratios are the figures.
//
//   cli_benchmark path/to/orvane-cli [--against path/to/other/orvane-cli] [--once] [--costs] [work directory]
//
// --against times a second build in the same turns, so that a change is
// judged by the ratio of the two in one run; --once leaves out the cases of
// twice the observations. --costs times, in place of the cases above, what
// the model adds beside a report: a small field design against a small block
// design of as many values, a block design whose data lost values, and the
// charts of a thousand levels against the run without them.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
// The least of several turns: the host's load comes in bursts of a second
// or more, which five turns of a 0.1 s run did not always outlast.
constexpr int kRepeats = 9;

// A fixed generator, so that every run analyses the same files.
class Noise {
public:
    double Next()
    {
        double sum = 0;
        for (int i = 0; i < 4; ++i) {
            state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
            sum += static_cast<double>(state_ >> 11) / 9007199254740992.0;
        }
        return (sum - 2.0) * 2.0;
    }

private:
    std::uint64_t state_ = 0x9E3779B97F4A7C15ULL;
};

class DataWriter {
public:
    explicit DataWriter(const fs::path& path) : file_(std::fopen(path.c_str(), "w")) {}
    ~DataWriter() { std::fclose(file_); }
    void Value(double v) { std::fprintf(file_, "%.2f ", v + noise_.Next()); }
    void Code(int code) { std::fprintf(file_, "%d ", code); }
    void EndRow() { std::fputc('\n', file_); }

private:
    std::FILE* file_;
    Noise noise_;
};

// Sizes in the design's field order; each data file is laid out as the manual says,
// with level effects far apart so that no two level means coincide, centred on
// 0 so that the single-precision sums of squares keep their digits.
struct Case {
    std::string design;
    std::vector<std::string> options;  // "-n", "1000", ...
    std::vector<long> sizes;
    std::function<void(DataWriter&, const std::vector<long>&)> write;
    long observations;
};

void Rows(DataWriter& out, long rows, long columns, const std::function<double(long, long)>& level)
{
    for (long i = 0; i < rows; ++i) {
        for (long j = 0; j < columns; ++j)
            out.Value(level(i, j));
        out.EndRow();
    }
}

std::vector<Case> Cases(int scale)
{
    const long s = scale;
    std::vector<Case> cases;
    auto add = [&](std::string design, std::vector<std::string> letters, std::vector<long> sizes,
                   std::function<void(DataWriter&, const std::vector<long>&)> write, long observations) {
        std::vector<std::string> options;
        for (std::size_t i = 0; i < letters.size(); ++i) {
            options.push_back("-" + letters[i]);
            options.push_back(std::to_string(sizes[i]));
        }
        cases.push_back({std::move(design), options, sizes, std::move(write), observations});
    };
    auto oneFactor = [](DataWriter& out, const std::vector<long>& z) {
        Rows(out, z[0], z[1], [&](long i, long j) { return 0.01 * (i - z[0] / 2) + 0.000001 * (j - z[1] / 2); });
    };
    add("complete", {"n", "m"}, {1000, 1000 * s}, oneFactor, 1000000 * s);
    add("complete", {"n", "m"}, {100, 10000 * s}, oneFactor, 1000000 * s);
    add("block", {"n", "m"}, {1000, 1000 * s}, oneFactor, 1000000 * s);
    // n treatments x h subsamples rows of m blocks; nested: n x h blocks rows of m subsamples.
    add("subsamples", {"n", "m", "h"}, {100, 100, 100 * s},
        [](DataWriter& out, const std::vector<long>& z) {
            Rows(out, z[0] * z[2], z[1], [&](long row, long j) { return 0.5 * (row / z[2] - 50) + 0.2 * (j - 50); });
        },
        1000000 * s);
    add("nested", {"n", "h", "m"}, {100, 100, 100 * s},
        [](DataWriter& out, const std::vector<long>& z) {
            Rows(out, z[0] * z[1], z[2],
                 [&](long row, long) { return 0.5 * (row / z[1] - 50) + 0.1 * (row % z[1] - 50); });
        },
        1000000 * s);
    // n x r rows of m B levels; the block design: n x m rows of r blocks.
    add("two-factor", {"n", "m", "r"}, {100, 100, 100 * s},
        [](DataWriter& out, const std::vector<long>& z) {
            Rows(out, z[0] * z[2], z[1], [&](long row, long j) { return 0.7 * (row / z[2] - 50) + 0.45 * (j - 50); });
        },
        1000000 * s);
    add("two-factor-block", {"n", "m", "r"}, {100, 100, 100 * s},
        [](DataWriter& out, const std::vector<long>& z) {
            Rows(out, z[0] * z[1], z[2],
                 [&](long row, long k) { return 0.7 * (row / z[1] - 50) + 0.45 * (row % z[1] - 50) + 0.001 * (k - z[2] / 2); });
        },
        1000000 * s);
    // n main x h sub rows of m blocks.
    add("split", {"n", "h", "m"}, {100, 100, 100 * s},
        [](DataWriter& out, const std::vector<long>& z) {
            Rows(out, z[0] * z[1], z[2],
                 [&](long row, long k) { return 0.7 * (row / z[1] - 50) + 0.45 * (row % z[1] - 50) + 0.001 * (k - z[2] / 2); });
        },
        1000000 * s);
    // The designs the model computes, beside the split design of the same size:
    // n A x h B rows of m blocks; n main x h sub x s sub-sub rows of m blocks.
    add("strip", {"n", "h", "m"}, {100, 100, 100 * s},
        [](DataWriter& out, const std::vector<long>& z) {
            Rows(out, z[0] * z[1], z[2],
                 [&](long row, long k) { return 0.7 * (row / z[1] - 50) + 0.45 * (row % z[1] - 50) + 0.001 * (k - z[2] / 2); });
        },
        1000000 * s);
    add("split-split", {"n", "h", "s", "m"}, {100, 10, 10, 100 * s},
        [](DataWriter& out, const std::vector<long>& z) {
            Rows(out, z[0] * z[1] * z[2], z[3],
                 [&](long row, long k) { return 0.7 * (row / 100 - 50) + 0.45 * (row % 10) + 0.001 * (k - z[3] / 2); });
        },
        1000000 * s);
    // The full 2^10 factorial: treatment t has level bit c + 1 in column c.
    add("orthogonal", {"n", "w", "q", "m", "r"}, {1024, 10, 2, 10, 1000 * s},
        [](DataWriter& out, const std::vector<long>& z) {
            for (long t = 0; t < z[0]; ++t) {
                double level = -8.25;
                for (long c = 0; c < z[3]; ++c) {
                    out.Code(static_cast<int>((t >> c) & 1) + 1);
                    level += 0.3 * (c + 1) * ((t >> c) & 1);
                }
                for (long k = 0; k < z[4]; ++k)
                    out.Value(level);
                out.EndRow();
            }
        },
        1024 * 1000 * s);
    return cases;
}

struct Run {
    double seconds;
    long peakKilobytes;
    int status;
};

// Runs a program with standard output sent to `output` and its standard error
// to nowhere. The child starts as
// a copy of this process, whose pages count in its peak until it execs, so
// this process holds no large data while it measures.
Run Measure(const std::vector<std::string>& argv, const fs::path& output)
{
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, STDOUT_FILENO);
        // The warnings of a large run (lost digits) would bury the figures.
        const int quiet = ::open("/dev/null", O_WRONLY);
        dup2(quiet, STDERR_FILENO);
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return {seconds, usage.ru_maxrss, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

Run Better(Run best, const Run& run)
{
    const int status = run.status;
    if (run.seconds < best.seconds)
        best = run;
    best.status = status;
    return best;
}

// The time to write the bytes of `source` to `path`, a megabyte at a time;
// reading them is not timed.
double WriteSeconds(const fs::path& source, const fs::path& path)
{
    std::ifstream in(source, std::ios::binary);
    std::vector<char> chunk(std::size_t{1} << 20);
    // Opening truncates the last round's file, as the measured program's does.
    const auto opening = std::chrono::steady_clock::now();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::chrono::steady_clock::duration spent = std::chrono::steady_clock::now() - opening;
    while (in.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || in.gcount() > 0) {
        const auto size = static_cast<std::size_t>(in.gcount());
        const auto start = std::chrono::steady_clock::now();
        for (std::size_t done = 0; done < size;) {
            const ssize_t n = ::write(fd, chunk.data() + done, size - done);
            if (n <= 0)
                break;
            done += static_cast<std::size_t>(n);
        }
        spent += std::chrono::steady_clock::now() - start;
    }
    const auto start = std::chrono::steady_clock::now();
    ::close(fd);
    spent += std::chrono::steady_clock::now() - start;
    return std::chrono::duration<double>(spent).count();
}

struct Figures {
    double cli, floor;
};

// An empty `other` times the one program alone.
Figures Bench(const std::string& cli, const std::string& other, const Case& c, const fs::path& work, bool print)
{
    const fs::path data = work / (c.design + "-data.txt");
    const fs::path report = work / (c.design + "-report.txt");
    {
        DataWriter out(data);
        c.write(out, c.sizes);
    }
    std::vector<std::string> argv{cli, c.design};
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    argv.push_back(data.string());
    std::vector<std::string> otherArgv = argv;
    otherArgv[0] = other;
    // All are measured in turns, so that a busy moment of the machine
    // weighs on the programs and the floor alike.
    Run run{1e9, 0, 0}, words{1e9, 0, 0}, otherRun{1e9, 0, 0};
    double write = 1e9;
    for (int i = 0; i < kRepeats; ++i) {
        // The two programs take turns at going first: the second of two
        // runs was measured slower even when both were the same program.
        const bool otherFirst = !other.empty() && i % 2 == 1;
        if (otherFirst)
            otherRun = Better(otherRun, Measure(otherArgv, work / "other-report.txt"));
        run = Better(run, Measure(argv, report));
        if (!other.empty() && !otherFirst)
            otherRun = Better(otherRun, Measure(otherArgv, work / "other-report.txt"));
        words = Better(words, Measure({"wc", "-w", data.string()}, work / "wc.txt"));
        write = std::min(write, WriteSeconds(report, work / "floor-write.txt"));
    }
    const double floor = words.seconds + write;
    const auto reportBytes = static_cast<double>(fs::file_size(report));

    if (print) {
        std::string sizes;
        for (std::size_t i = 0; i < c.options.size(); i += 2)
            sizes += c.options[i] + " " + c.options[i + 1] + " ";
        const double megabytes = 1024.0 * 1024.0;
        const double lean = (4.0 * c.observations + reportBytes) / megabytes;
        std::printf("%-17s %-34s %9ld %8.1f %7.3f %7.3f %7.3f %7.3f %6.2f %8.1f %8.1f", c.design.c_str(),
                    sizes.c_str(), c.observations, reportBytes / megabytes, run.seconds,
                    words.seconds, write, floor, run.seconds / floor, run.peakKilobytes / 1024.0, lean);
        if (!other.empty())
            std::printf(" %7.3f %6.3f", otherRun.seconds, run.seconds / otherRun.seconds);
        std::printf(" %s\n", run.status == 0 && otherRun.status == 0 ? "" : "(run stopped)");
    }
    fs::remove(data);
    fs::remove(report);
    return {run.seconds, floor};
}

// The least of `repeats` turns of a run, its report sent to `work`.
double Least(const std::vector<std::string>& argv, const fs::path& work, int repeats)
{
    Run best{1e9, 0, 0};
    for (int i = 0; i < repeats; ++i)
        best = Better(best, Measure(argv, work / "costs-report.txt"));
    return best.seconds;
}

// n rows of m values about row effects, one in `lostEvery` (0: none) lost at
// places drawn by a fixed generator.
void WriteRows(const fs::path& path, long n, long m, long lostEvery)
{
    std::FILE* file = std::fopen(path.c_str(), "w");
    Noise noise;
    std::uint64_t draw = 0x2545F4914F6CDD1DULL;
    for (long i = 0; i < n; ++i) {
        for (long j = 0; j < m; ++j) {
            draw = draw * 6364136223846793005ULL + 1442695040888963407ULL;
            if (lostEvery > 0 && (draw >> 33) % static_cast<std::uint64_t>(lostEvery) == 0)
                std::fputs("NA ", file);
            else
                std::fprintf(file, "%.2f ", 0.01 * (i - n / 2) + noise.Next());
        }
        std::fputc('\n', file);
    }
    std::fclose(file);
}

void Costs(const std::string& cli, const fs::path& work)
{
    // A small field design costs what a small block design of as many values does.
    const fs::path small = work / "small.txt";
    WriteRows(small, 100, 10, 0);
    const double strip = Least({cli, "strip", "-n", "10", "-h", "10", "-m", "10", small.string()}, work, 9);
    const double block = Least({cli, "block", "-n", "100", "-m", "10", small.string()}, work, 9);
    std::printf("strip 10 x 10 x 10: %.4f s; block 100 x 10: %.4f s; ratio %.2f\n", strip, block, strip / block);

    // Lost values in a block design of 1000 treatments in 1000 blocks, its report alone.
    const fs::path lost = work / "lost.txt";
    for (const long every : {100L, 10L}) {
        WriteRows(lost, 1000, 1000, every);
        const double seconds = Least({cli, "block", "-n", "1000", "-m", "1000", lost.string()}, work, 3);
        std::printf("block 1000 x 1000, 1 value in %ld lost: %.2f s\n", every, seconds);
    }

    // The charts of 1000 levels: what they add to the run.
    const fs::path complete = work / "complete.txt";
    WriteRows(complete, 1000, 1000, 0);
    const std::vector<std::string> run{cli, "complete", "-n", "1000", "-m", "1000", complete.string()};
    std::vector<std::string> charts = run;
    charts.insert(charts.end(), {"--charts", (work / "charts").string()});
    const double without = Least(run, work, 5), with = Least(charts, work, 5);
    std::printf("complete 1000 x 1000: %.2f s, with --charts %.2f s: %.2f s added\n", without, with, with - without);
    fs::remove(small);
    fs::remove(lost);
    fs::remove(complete);
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string other;
    bool once = false, costs = false;
    for (auto a = args.begin(); a != args.end();) {
        if (*a == "--against" && a + 1 != args.end()) {
            other = *(a + 1);
            a = args.erase(a, a + 2);
        } else if (*a == "--once") {
            once = true;
            a = args.erase(a);
        } else if (*a == "--costs") {
            costs = true;
            a = args.erase(a);
        } else {
            ++a;
        }
    }
    if (args.empty() || args.size() > 2) {
        std::fprintf(stderr, "usage: %s path/to/orvane-cli [--against path/to/other/orvane-cli] [--once] [--costs] [work directory]\n",
                     argv[0]);
        return 2;
    }
    const std::string cli = args[0];
    const fs::path work = args.size() > 1 ? fs::path(args[1]) : fs::temp_directory_path() / "orvane-benchmark";
    fs::create_directories(work);
    if (costs) {
        Costs(cli, work);
        fs::remove_all(work);
        return 0;
    }

    std::printf("%-17s %-34s %9s %8s %7s %7s %7s %7s %6s %8s %8s%s\n", "design", "sizes", "values", "report", "cli",
                "wc -w", "write", "floor", "ratio", "peak", "floats+", other.empty() ? "" : "   other  ratio");
    std::printf("%-17s %-34s %9s %8s %7s %7s %7s %7s %6s %8s %8s%s\n", "", "", "", "MB", "s", "s", "s", "s",
                "cli/fl", "MB", "rep. MB", other.empty() ? "" : "       s cli/ot");
    const std::vector<Case> single = Cases(1);
    const std::vector<Case> twice = Cases(2);
    std::vector<double> growth;
    for (std::size_t i = 0; i < single.size(); ++i) {
        const Figures one = Bench(cli, other, single[i], work, true);
        if (once)
            continue;
        const Figures two = Bench(cli, other, twice[i], work, true);
        growth.push_back(two.cli / one.cli);
    }
    if (once) {
        fs::remove_all(work);
        return 0;
    }
    std::printf("\nTime for twice the observations (same levels), as a multiple of the time for once:\n");
    for (std::size_t i = 0; i < single.size(); ++i)
        std::printf("  %-17s %-30s x%.2f\n", single[i].design.c_str(),
                    (single[i].options[1] + " x " + single[i].options[3]).c_str(), growth[i]);
    fs::remove_all(work);
    return 0;
}
