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

inline orvane::model::AccurateAnalysis DurumWheat(const std::string& path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    std::map<std::string, std::map<std::string, std::map<std::string, double>>> byYear;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string year, block, plot, variety;
        double yield = 0;
        fields >> year >> block >> plot >> variety >> yield;
        byYear[year][variety][block] = yield;
    }
    std::vector<std::string> years, varieties;
    std::vector<double> values;
    for (const auto& [year, entries] : byYear) {
        years.push_back(year);
        varieties.clear();
        for (const auto& [variety, blocks] : entries) {
            varieties.push_back(variety);
            for (const auto& [block, yield] : blocks)
                values.push_back(yield);
        }
    }
    orvane::model::ModelInputs inputs;
    inputs.design = "multi-environment";
    inputs.values = values;
    inputs.sizes = {static_cast<std::int32_t>(varieties.size()), static_cast<std::int32_t>(years.size()), 3};
    inputs.labels = {{"treatments", varieties}, {"environments", years}};
    orvane::model::AccurateAnalysis analysis = orvane::model::Analyse(inputs);
    analysis.response = "Yield";
    return analysis;
}
