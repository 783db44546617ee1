// Just enough SVG for the evaluation plots: shapes and text appended to one
// document, numbers written with a fixed, locale-free precision.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ridgewise {

class SvgWriter {
  public:
    SvgWriter(double width, double height);

    // `style` is inserted as attributes, e.g. R"(stroke="black" fill="none")".
    void line(double x1, double y1, double x2, double y2, std::string_view style);
    void rect(double x, double y, double width, double height, std::string_view style);
    void circle(double cx, double cy, double r, std::string_view style);
    void polyline(const std::vector<std::pair<double, double>>& points, std::string_view style);
    void polygon(const std::vector<std::pair<double, double>>& points, std::string_view style);
    // anchor: "start", "middle" or "end". The text is escaped.
    void text(double x, double y, std::string_view content, std::string_view anchor = "start",
              std::string_view style = {});
    // Text turned 90 degrees anticlockwise about its anchor point.
    void vertical_text(double x, double y, std::string_view content);

    std::string finish() const;

  private:
    void points(const std::vector<std::pair<double, double>>& pts);

    double width_;
    double height_;
    std::string body_;
};

// `value` with at most two decimals, trailing zeros dropped, '.' as the separator.
std::string svg_number(double value);
// &, <, >, " and ' as entities.
std::string xml_escape(std::string_view text);

}  // namespace ridgewise
