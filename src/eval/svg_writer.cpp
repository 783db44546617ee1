/*
 * Builds an SVG document as a string. Each drawing call appends one element to the body. finish
 * wraps the body in a root element sized to the canvas, with a white background. Numbers go
 * through svg_number and text content goes through xml_escape. Style strings are inserted as
 * given.
 */
#include "eval/svg_writer.h"

#include <charconv>
#include <cmath>

namespace ridgewise {

std::string svg_number(double value)
{
    // NaN or infinity would make the SVG invalid, so such values are written as 0.
    if (!std::isfinite(value)) return "0";
    // Values are rounded to hundredths: 3.14159 gives "3.14", 2.5 gives "2.50" and then "2.5", and
    // 4.0 ends as "4".
    const double rounded = std::round(value * 100.0) / 100.0;
    char buffer[64];
    // A value such as -0.001 rounds to -0.0; replacing it with 0.0 prints "0" instead of "-0".
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, rounded == 0.0 ? 0.0 : rounded,
                                      std::chars_format::fixed, 2);
    std::string text(buffer, result.ptr);
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
    return text;
}

// The apostrophe and the double quote are escaped too, so the result is usable inside either kind
// of attribute quote.
std::string xml_escape(std::string_view text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

SvgWriter::SvgWriter(double width, double height) : width_(width), height_(height) {}

void SvgWriter::line(double x1, double y1, double x2, double y2, std::string_view style)
{
    body_ += "<line x1=\"" + svg_number(x1) + "\" y1=\"" + svg_number(y1) + "\" x2=\"" + svg_number(x2) +
             "\" y2=\"" + svg_number(y2) + "\" " + std::string(style) + "/>\n";
}

void SvgWriter::rect(double x, double y, double width, double height, std::string_view style)
{
    body_ += "<rect x=\"" + svg_number(x) + "\" y=\"" + svg_number(y) + "\" width=\"" + svg_number(width) +
             "\" height=\"" + svg_number(height) + "\" " + std::string(style) + "/>\n";
}

void SvgWriter::circle(double cx, double cy, double r, std::string_view style)
{
    body_ += "<circle cx=\"" + svg_number(cx) + "\" cy=\"" + svg_number(cy) + "\" r=\"" + svg_number(r) +
             "\" " + std::string(style) + "/>\n";
}

void SvgWriter::points(const std::vector<std::pair<double, double>>& pts)
{
    // The attribute is left with a trailing space so that the caller's style can follow it
    // directly.
    body_ += "points=\"";
    for (std::size_t i = 0; i < pts.size(); ++i) {
        if (i) body_ += ' ';
        body_ += svg_number(pts[i].first) + ',' + svg_number(pts[i].second);
    }
    body_ += "\" ";
}

void SvgWriter::polyline(const std::vector<std::pair<double, double>>& pts, std::string_view style)
{
    body_ += "<polyline ";
    points(pts);
    body_ += std::string(style) + "/>\n";
}

void SvgWriter::polygon(const std::vector<std::pair<double, double>>& pts, std::string_view style)
{
    body_ += "<polygon ";
    points(pts);
    body_ += std::string(style) + "/>\n";
}

void SvgWriter::text(double x, double y, std::string_view content, std::string_view anchor,
                     std::string_view style)
{
    // Only the content is escaped; the anchor and the style go into the tag as given.
    body_ += "<text x=\"" + svg_number(x) + "\" y=\"" + svg_number(y) + "\" text-anchor=\"" +
             std::string(anchor) + "\" " + std::string(style) + ">" + xml_escape(content) + "</text>\n";
}

void SvgWriter::vertical_text(double x, double y, std::string_view content)
{
    // The rotation is about the anchor point itself, so the text is centred on (x, y) and reads
    // bottom to top.
    body_ += "<text x=\"" + svg_number(x) + "\" y=\"" + svg_number(y) +
             "\" text-anchor=\"middle\" transform=\"rotate(-90 " + svg_number(x) + ' ' + svg_number(y) +
             ")\">" + xml_escape(content) + "</text>\n";
}

std::string SvgWriter::finish() const
{
    // The same width and height set both the size and the viewBox, so one user unit is one pixel.
    // The background rectangle comes before the body, so it is painted underneath every shape.
    // finish is const and can be called more than once.
    const std::string w = svg_number(width_), h = svg_number(height_);
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
           w + "\" height=\"" + h + "\" viewBox=\"0 0 " + w + ' ' + h +
           "\" font-family=\"sans-serif\" font-size=\"12\">\n"
           "<rect x=\"0\" y=\"0\" width=\"" +
           w + "\" height=\"" + h + "\" fill=\"white\"/>\n" + body_ + "</svg>\n";
}

}  // namespace ridgewise
