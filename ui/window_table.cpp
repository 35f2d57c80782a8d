#include "ui/window_table.h"

namespace orvane::ui {

const std::array<WindowFrame, 14>& DesignWindowFrames()
{
    static const std::array<WindowFrame, 14> frames{{
        {"TForm2", "complete", {458, 542}, false, {}, 168},
        {"TForm3", "block", {458, 542}, false, {}, 168},
        {"TForm4", "subsamples", {480, 556}, false, {}, {}},
        {"TForm5", "nested", {472, 555}, false, {}, {}},
        {"TForm6", "two-factor", {472, 555}, true, {}, {}},
        {"TForm7", "two-factor-block", {524, 555}, true, QPoint(192, 114), {}},
        {"TForm8", "split", {524, 555}, false, {}, {}},
        {"TForm9", "orthogonal", {524, 619}, false, {}, {}},
        // Each size field adds 32 to the height.
        {"TForm10", "latin-square", {458, 510}, false, {}, {}},
        {"TForm11", "strip", {524, 555}, false, {}, {}},
        {"TForm12", "split-split", {524, 587}, false, {}, {}},
        {"TForm13", "multi-environment", {524, 555}, false, {}, {}},
        // Offered by the Designs menu alone.
        {"TForm14", "alpha-lattice", {524, 555}, false, {}, {}},
        {"TForm15", "augmented", {524, 555}, false, {}, {}},
    }};
    return frames;
}

}  // namespace orvane::ui
