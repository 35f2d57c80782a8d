// The combined analysis of one trial repeated in several environments: a
// randomized complete block at each, the environments alone, the
// homogeneity of their errors, the combined table (sites and years apart
// where they are crossed), the entries' stability and the AMMI and GGE
// decompositions of the cell means. Standard C++ and Eigen's SVD only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/fits/incomplete_blocks.h"

namespace orvane::model {

// The design's name in the catalogue.
inline constexpr std::string_view kMultiEnvironmentId = "multi-environment";

// One environment's randomized block analysis.
struct EnvironmentAnalysis {
    std::string name;
    double mean = 0;
    double errorMs = 0;
    std::int32_t errorDf = 0;
    std::optional<double> cv, F, p;  // cv in percent; F and p of the treatments
};

// Bartlett's test of the environments' error mean squares with their df.
struct ErrorHomogeneity {
    std::optional<double> chiSquare, p;
    double df = 0;
    std::optional<double> maxMinRatio;  // largest over smallest error mean square
    std::string whyNot{};               // why the test could not be made
};

// An entry's response to the environments and its stability (the formulas
// are in the manual's "Multi-environment trials"). Empty where the figures'
// df are 0 (fewer than three environments or entries).
struct Stability {
    std::string name;
    double mean = 0;
    std::optional<double> slope, slopeSe, slopeP;              // Finlay-Wilkinson / Eberhart-Russell
    std::optional<double> deviationVariance, deviationP;       // Eberhart-Russell
    double ecovalence = 0;                                     // Wricke
    std::optional<double> shuklaVariance, shuklaP;             // Shukla
    double superiority = 0;                                    // Lin-Binns
};

// One multiplicative axis of the interaction (AMMI).
struct InteractionAxis {
    double singularValue = 0, ss = 0;
    std::int32_t df = 0;  // Gollob's
    std::optional<double> ms, F, p;
    double percent = 0;  // of the interaction's sum of squares
};

struct Ammi {
    std::vector<InteractionAxis> axes;
    // One list per treatment (environment), one score per axis: u_ik sqrt(lambda_k).
    std::vector<std::vector<double>> treatmentScores, environmentScores;
};

struct WhichWonWhere {
    std::vector<std::string> vertices;  // the hull's vertices on axes 1-2, counterclockwise
    struct Winner {
        std::string environment, winner;
    };
    std::vector<Winner> winners;  // one per environment, in environment order
};

struct Gge {
    std::vector<double> percent;  // per axis, of the G + GE sum of squares
    std::vector<std::vector<double>> treatmentScores, environmentScores;
    WhichWonWhere whichWonWhere;
};

struct MultiEnvironment {
    std::vector<std::string> treatments, environments;
    std::vector<EnvironmentAnalysis> analyses;
    ErrorHomogeneity errorHomogeneity;
    std::vector<std::vector<double>> cellMeans;  // [treatment][environment]
    std::vector<Stability> stability;            // in treatment order
    Ammi ammi;
    Gge gge;
    // Lost plots were estimated within their environments, and the
    // combined analysis is of the least-squares cell means.
    bool leastSquaresCells = false;
    // Where environments are sites crossed with years: their numbers
    // (environment j is site j / years, year j % years).
    std::int32_t sites = 0, years = 0;
    // With the entries random (RunInputs::randomTreatments): the REML fit
    // of environments fixed and blocks, entries and their interaction with
    // the environments random.
    std::optional<MixedSummary> mixed{};
};

}  // namespace orvane::model
