// One DET plot (FNMR against FMR, both on log axes) with a curve per matcher,
// for comparing matchers on the same prints.
#pragma once

#include <span>
#include <string>

#include "eval/error_rates.h"

namespace ridgewise {

struct DetSeries {
    std::string name;
    const ErrorRates* rates = nullptr;
    std::size_t impostors = 0;  // sets the lowest FMR the plot can show
};

// A complete SVG document.
std::string det_comparison_svg(std::span<const DetSeries> series, const std::string& title);

}  // namespace ridgewise
