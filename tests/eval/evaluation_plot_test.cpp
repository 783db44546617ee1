/*
 * Tests the SVG evaluation plot built from genuine and impostor scores and their error rates. The
 * plot must carry an escaped title, a score-distribution panel with one outline per distribution,
 * and a DET panel with a single interpolated polyline and an EER label. No non-finite numbers may
 * appear in the output. The helpers svg_number and xml_escape must give short, locale-free numbers
 * and the five XML escapes.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "eval/evaluation_plot.h"
#include "eval/svg_writer.h"

namespace ridgewise {
namespace {

// Counts overlapping occurrences, because each search restarts one character past the last hit;
// "aa" in "aaa" counts 2.
std::size_t occurrences(const std::string& text, const std::string& what)
{
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(EvaluationPlot, DrawsBothPanelsWithTheCurvePoints)
{
    const std::vector<int> genuine{10, 3, 8, 6, 40}, impostor{7, 0, 4, 1, 3, 0};
    const ErrorRates rates = error_rates(genuine, impostor, 6);
    // The title holds <, > and &, so the check on the next lines only passes if the title text is
    // escaped.
    const std::string svg = evaluation_plot_svg({genuine, impostor, &rates, 6, "Set <A> & B"});
    EXPECT_EQ(svg.rfind("<?xml", 0), 0u);
    EXPECT_EQ(svg.substr(svg.size() - 7), "</svg>\n");
    EXPECT_NE(svg.find(">Set &lt;A&gt; &amp; B</text>"), std::string::npos);
    EXPECT_NE(svg.find(">Score distributions</text>"), std::string::npos);
    EXPECT_NE(svg.find(">DET curve</text>"), std::string::npos);
    EXPECT_NE(svg.find(">genuine (5)</text>"), std::string::npos);
    EXPECT_NE(svg.find(">impostor (6)</text>"), std::string::npos);
    EXPECT_EQ(occurrences(svg, "<polygon"), 2u) << "one outline per distribution";
    ASSERT_EQ(occurrences(svg, "<polyline"), 1u);
    const auto curve = svg.substr(svg.find("<polyline"));
    const auto points = curve.substr(0, curve.find("/>"));
    // Each polyline point is written "x,y" with one comma. The first threshold gives one point and
    // every gap between adjacent curve thresholds adds 16, so a 9-threshold curve would give 1 +
    // 16 * 8 = 129 commas.
    EXPECT_EQ(occurrences(points, ","), 1 + 16 * (rates.curve.size() - 1)) << "15 steps between thresholds";
    char eer[32];
    // Builds the label with two decimals from the same EER rate, so plot and test must round
    // alike.
    std::snprintf(eer, sizeof eer, ">EER %.2f%%</text>", rates.eer.rate * 100.0);
    EXPECT_NE(svg.find(eer), std::string::npos) << eer;
    EXPECT_EQ(svg.find("nan"), std::string::npos);
    EXPECT_EQ(svg.find("inf"), std::string::npos);
    // A crude well-formedness check: every opened text element is closed.
    EXPECT_EQ(occurrences(svg, "<text"), occurrences(svg, "</text>"));
}

TEST(EvaluationPlot, NumbersAreShortAndLocaleFree)
{
    EXPECT_EQ(svg_number(12.0), "12");
    EXPECT_EQ(svg_number(3.14159), "3.14");
    // -0.001 rounds to zero at two decimals and must print as "0", not "-0".
    EXPECT_EQ(svg_number(-0.001), "0");
    EXPECT_EQ(svg_number(0.5), "0.5");
    EXPECT_EQ(xml_escape("a<b>&\"'"), "a&lt;b&gt;&amp;&quot;&apos;");
}

}  // namespace
}  // namespace ridgewise
