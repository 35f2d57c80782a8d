// Times the REML fit and the Kenward-Roger test of an alpha-lattice of
// breeding-trial size: entries randomised within replicates, blocks of k
// plots, block and plot effects drawn from a fixed seed. Prints the times
// and writes the trial as CSV for the same fit in R (lme4) beside it. With
// --wald, the fit leaves its covariances out and tests the entries by
// Wald's F, as a trial too large for Kenward-Roger's p x p matrices.
// Prints the peak memory too. lme4 beside it, on the CSV:
//   d <- read.csv(CSV); d[1:3] <- lapply(d[1:3], factor)
//   system.time(lme4::lmer(y ~ rep + gen + (1 | block), d, REML = TRUE))
//   mixed_benchmark ENTRIES REPLICATES BLOCK_SIZE [--wald] [CSV]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <numeric>
#include <random>
#include <string>

#include <sys/resource.h>

#include "model/mixed/mixed_model.h"

using namespace orvane::model::mixed;

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s ENTRIES REPLICATES BLOCK_SIZE [--wald] [CSV]\n", argv[0]);
        return 2;
    }
    const bool wald = argc > 4 && std::string(argv[4]) == "--wald";
    const char* csvPath = argc > (wald ? 5 : 4) ? argv[wald ? 5 : 4] : nullptr;
    const int t = std::stoi(argv[1]), r = std::stoi(argv[2]), k = std::stoi(argv[3]);
    const int s = t / k;
    std::mt19937_64 random(20270103);
    std::normal_distribution<double> normal;
    MixedInputs in;
    Factor rep{"rep", {}, r}, gen{"gen", {}, t}, block{"rep:block", {}, r * s};
    std::vector<double> entryEffect(static_cast<std::size_t>(t));
    for (double& e : entryEffect)
        e = 0.5 * normal(random);
    std::ofstream csv;
    if (csvPath != nullptr) {
        csv.open(csvPath);
        csv << "rep,block,gen,y\n";
    }
    for (int i = 0; i < r; ++i) {
        std::vector<int> order(static_cast<std::size_t>(t));
        std::iota(order.begin(), order.end(), 0);
        std::shuffle(order.begin(), order.end(), random);
        for (int b = 0; b < s; ++b) {
            const double blockEffect = 0.3 * normal(random);
            for (int j = 0; j < k; ++j) {
                const int entry = order[static_cast<std::size_t>(b * k + j)];
                const double y = 5 + 0.2 * i + entryEffect[static_cast<std::size_t>(entry)] + blockEffect +
                                 0.4 * normal(random);
                in.y.push_back(y);
                rep.level.push_back(i);
                gen.level.push_back(entry);
                block.level.push_back(i * s + b);
                if (csv)
                    csv << i << ',' << i * s + b << ',' << entry << ',' << y << '\n';
            }
        }
    }
    in.factors = {rep, gen};
    in.fixed = {{"rep", {0}}, {"gen", {1}}};
    in.random = {block};
    in.covariances = !wald;
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const MixedFit fit = FitReml(in);
    const auto fitted = Clock::now();
    const FixedTest kr = wald ? Wald(in, fit, 1) : KenwardRoger(in, fit, 1);
    const auto tested = Clock::now();
    auto seconds = [](auto a, auto b) { return std::chrono::duration<double>(b - a).count(); };
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%d entries x %d replicates, blocks of %d (%zu plots): fit %.3f s (%d cycles), %s %.3f s, peak %.0f MB\n",
                t, r, k, in.y.size(), seconds(start, fitted), fit.iterations, kr.method.c_str(),
                seconds(fitted, tested), static_cast<double>(usage.ru_maxrss) / 1024);
    std::printf("block variance %.10g, residual %.10g, logLik %.10g; F %.6g on %g and %.6g df\n",
                fit.components[0].variance, fit.components[1].variance, fit.logLikelihood, kr.F, kr.dfNum, kr.dfDen);
    return 0;
}
