// The multi-environment trial's sections of the JSON document.
#include <string_view>

#include "model/outputs/multi_environment_outputs.h"

namespace orvane::model::detail {
namespace {

// A value that is not finite is written as null and not skipped, so positions in the list still
// match the levels or axes they stand for.
void Numbers(JsonWriter& json, const std::vector<double>& values)
{
    json.Raw("[");
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0)
            json.Raw(", ");
        json.Number(values[i]);
    }
    json.Raw("]");
}

// One list a row: a treatment's or an environment's figures.
void Rows(JsonWriter& json, const std::vector<std::vector<double>>& rows)
{
    json.Raw("[");
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // The line break goes before each row, with the comma ahead of it from the second row on;
        // no rows give an empty array.
        json.Raw(i == 0 ? "\n    " : ",\n    ");
        Numbers(json, rows[i]);
    }
    json.Raw("]");
}

// The strings pass through the writer's escaping, so quotes or control characters in a level's
// name cannot break the document.
void Labels(JsonWriter& json, const std::vector<std::string>& labels)
{
    json.Raw("[");
    for (std::size_t i = 0; i < labels.size(); ++i) {
        if (i > 0)
            json.Raw(", ");
        json.String(labels[i]);
    }
    json.Raw("]");
}

// Writes two neighbouring members of the open object, the list of environments and then the
// comparison of their errors. Both keys begin with a separator, so the object must already have a
// member.
void Environments(JsonWriter& json, const MultiEnvironment& met)
{
    json.Key("environments");
    json.Raw("[");
    for (std::size_t j = 0; j < met.analyses.size(); ++j) {
        const EnvironmentAnalysis& a = met.analyses[j];
        json.Raw(j == 0 ? "\n    {" : ",\n    {");
        json.Key("name", true);
        json.String(a.name);
        json.Key("mean");
        json.Number(a.mean);
        json.Key("error_ms");
        json.Number(a.errorMs);
        json.Key("error_df");
        json.Whole(a.errorDf);
        json.Key("cv");
        json.Number(a.cv);
        json.Key("F");
        json.Number(a.F);
        json.Key("p");
        json.Number(a.p);
        json.Raw("}");
    }
    json.Raw("]");

    const ErrorHomogeneity& h = met.errorHomogeneity;
    json.Key("error_homogeneity");
    json.Raw("{");
    json.Key("bartlett", true);
    // The chi-square decides whether the test was made. Without it `bartlett` is null and the
    // reason follows as `note`, a member beside it and not inside it. The ratio of the error mean
    // squares is written in both cases, since it doesn't hang on the test.
    if (h.chiSquare) {
        json.Raw("{");
        json.Key("chi_square", true);
        json.Number(h.chiSquare);
        json.Key("df");
        json.Number(h.df);
        json.Key("p");
        json.Number(h.p);
        json.Raw("}");
    } else {
        json.Raw("null");
        json.Key("note");
        json.String(h.whyNot);
    }
    json.Key("max_min_ratio");
    json.Number(h.maxMinRatio);
    json.Raw("}");
}

void StabilityJson(JsonWriter& json, const MultiEnvironment& met)
{
    json.Key("stability");
    json.Raw("[");
    for (std::size_t i = 0; i < met.stability.size(); ++i) {
        const Stability& s = met.stability[i];
        json.Raw(i == 0 ? "\n    {" : ",\n    {");
        json.Key("name", true);
        json.String(s.name);
        // Holding each figure as an optional lets one loop write them all: a plain number converts
        // to a filled optional, and an empty one comes out as null. Each treatment therefore has
        // the same ten keys after its name, in this order.
        const std::pair<std::string_view, std::optional<double>> figures[] = {
            {"mean", s.mean},
            {"slope", s.slope},
            {"slope_se", s.slopeSe},
            {"slope_p", s.slopeP},
            {"deviation_variance", s.deviationVariance},
            {"deviation_p", s.deviationP},
            {"ecovalence", s.ecovalence},
            {"shukla_variance", s.shuklaVariance},
            {"shukla_p", s.shuklaP},
            {"superiority", s.superiority}};
        for (const auto& [key, value] : figures) {
            json.Key(key);
            json.Number(value);
        }
        json.Raw("}");
    }
    json.Raw("]");
}

// The axes are objects, while the scores are bare lists: one inner list for each treatment or
// environment, with the axes' scores in the order of `axes`. The names are not repeated here, so a
// reader matches the lists by position.
void AmmiJson(JsonWriter& json, const Ammi& ammi)
{
    json.Key("ammi");
    json.Raw("{");
    json.Key("axes", true);
    json.Raw("[");
    for (std::size_t k = 0; k < ammi.axes.size(); ++k) {
        const InteractionAxis& a = ammi.axes[k];
        json.Raw(k == 0 ? "\n    {" : ",\n    {");
        json.Key("singular_value", true);
        json.Number(a.singularValue);
        json.Key("ss");
        json.Number(a.ss);
        json.Key("df");
        json.Whole(a.df);
        json.Key("ms");
        json.Number(a.ms);
        json.Key("F");
        json.Number(a.F);
        json.Key("p");
        json.Number(a.p);
        json.Key("percent");
        json.Number(a.percent);
        json.Raw("}");
    }
    json.Raw("]");
    json.Key("treatment_scores");
    Rows(json, ammi.treatmentScores);
    json.Key("environment_scores");
    Rows(json, ammi.environmentScores);
    json.Raw("}");
}

// The score lists are laid out as in the AMMI section. The vertices keep the order of the model's
// list, which matters because they trace a polygon.
void GgeJson(JsonWriter& json, const Gge& gge)
{
    json.Key("gge");
    json.Raw("{");
    json.Key("percent", true);
    Numbers(json, gge.percent);
    json.Key("treatment_scores");
    Rows(json, gge.treatmentScores);
    json.Key("environment_scores");
    Rows(json, gge.environmentScores);
    json.Key("which_won_where");
    json.Raw("{");
    json.Key("vertices", true);
    Labels(json, gge.whichWonWhere.vertices);
    json.Key("winners");
    json.Raw("[");
    for (std::size_t j = 0; j < gge.whichWonWhere.winners.size(); ++j) {
        const WhichWonWhere::Winner& w = gge.whichWonWhere.winners[j];
        json.Raw(j == 0 ? "\n    {" : ",\n    {");
        json.Key("environment", true);
        json.String(w.environment);
        json.Key("winner");
        json.String(w.winner);
        json.Raw("}");
    }
    // Closes the winners, `which_won_where` and `gge`, in that order.
    json.Raw("]}}");
}

}  // namespace

// Adds to a row's object that the caller has opened and will close. Absent figures are left out
// altogether, not written as null, so rows of other designs stay as they are. The pairs hold
// references into `line`, which only need to last for this call.
void MultiEnvironmentRowJson(JsonWriter& json, const SourceLine& line)
{
    const std::pair<std::string_view, const std::optional<double>&> figures[] = {
        {"df_num", line.dfNum}, {"df_den", line.dfDen}, {"F_fixed", line.fFixed}, {"p_fixed", line.pFixed}};
    for (const auto& [key, value] : figures) {
        if (value) {
            json.Key(key);
            json.Number(*value);
        }
    }
}

// Appends the sections to the open document in a fixed order, or nothing at all for another
// design. The cell means are written as rows without names.
void MultiEnvironmentJson(JsonWriter& json, const AccurateAnalysis& analysis)
{
    if (!analysis.multiEnvironment)
        return;
    const MultiEnvironment& met = *analysis.multiEnvironment;
    Environments(json, met);
    json.Key("cell_means");
    Rows(json, met.cellMeans);
    StabilityJson(json, met);
    AmmiJson(json, met.ammi);
    GgeJson(json, met.gge);
}

}  // namespace orvane::model::detail
