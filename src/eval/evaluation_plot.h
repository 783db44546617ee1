// The picture of an evaluation: genuine and impostor score distributions
// side by side with the DET curve (FNMR against FMR on log axes).
#pragma once

#include <span>
#include <string>

#include "eval/error_rates.h"

namespace ridgewise {

struct PlotData {
    std::span<const int> genuine;
    std::span<const int> impostor;
    const ErrorRates* rates = nullptr;  // of the same scores
    int threshold = 6;                  // marked on both panels
    std::string title;
};

// A complete SVG document.
std::string evaluation_plot_svg(const PlotData& data);

}  // namespace ridgewise
