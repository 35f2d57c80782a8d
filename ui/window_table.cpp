#include "ui/window_table.h"

namespace orvane::ui {

const std::array<WindowFrame, 8>& DesignWindowFrames()
{
    static const std::array<WindowFrame, 8> frames{{
        {"TForm2", "complete", "One-Factor ANOVA: Randomized Complete Design", {458, 542}, false, {}, 168},
        {"TForm3", "block", "One-Factor ANOVA: Randomized Block Design", {458, 542}, false, {}, 168},
        {"TForm4", "subsamples", "One-Factor ANOVA: Randomized Block Design with Subsamples", {480, 556}, false, {}, {}},
        {"TForm5", "nested", "One-Factor ANOVA: Nested Design", {472, 555}, false, {}, {}},
        {"TForm6", "two-factor", "Two-Factor ANOVA: Two-Factor Classification", {472, 555}, true, {}, {}},
        {"TForm7", "two-factor-block", "Two-Factor ANOVA: Two-Factor Randomized Complete Block Design", {524, 555},
         true, QPoint(192, 114), {}},
        {"TForm8", "split", "Multi-Factor ANOVA:  Split Design", {524, 555}, false, {}, {}},
        {"TForm9", "orthogonal", "Multi-Factor ANOVA: Orthogonal Design", {524, 619}, false, {}, {}},
    }};
    return frames;
}

}  // namespace orvane::ui
