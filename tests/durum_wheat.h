// Onofri & Ciriciofolo's durum wheat trial (R News 7(1), 2007): 8
// varieties, 7 years, 3 blocks, as the multi-environment design reads it
// (year, then variety, then block, each in R's sorted order), labelled and
// analysed, the response named "Yield".
#pragma once

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "model/model.h"

struct DurumTrial {
    std::vector<std::string> years, varieties;
    std::vector<double> values;  // year, then variety, then block
};

// The years from `first` to `last` of the file (year, block, plot, variety,
// yield a line, after a header) in the design's reading order.
inline DurumTrial ReadDurumWheat(const std::string& path, int first = 1996, int last = 2002)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    std::map<std::string, std::map<std::string, std::map<std::string, double>>> byYear;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string year, block, plot, variety;
        double yield = 0;
        if (fields >> year >> block >> plot >> variety >> yield && std::stoi(year) >= first &&
            std::stoi(year) <= last)
            byYear[year][variety][block] = yield;
    }
    DurumTrial trial;
    for (const auto& [year, entries] : byYear) {
        trial.years.push_back(year);
        trial.varieties.clear();
        for (const auto& [variety, blocks] : entries) {
            trial.varieties.push_back(variety);
            for (const auto& [block, yield] : blocks)
                trial.values.push_back(yield);
        }
    }
    return trial;
}

inline orvane::model::AccurateAnalysis DurumWheat(const std::string& path)
{
    const DurumTrial trial = ReadDurumWheat(path);
    orvane::model::ModelInputs inputs;
    inputs.design = "multi-environment";
    inputs.values = trial.values;
    inputs.sizes = {static_cast<std::int32_t>(trial.varieties.size()), static_cast<std::int32_t>(trial.years.size()), 3};
    inputs.labels = {{"treatments", trial.varieties}, {"environments", trial.years}};
    orvane::model::AccurateAnalysis analysis = orvane::model::Analyse(inputs);
    analysis.response = "Yield";
    return analysis;
}
