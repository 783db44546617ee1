/*
 * Describes the seven switchable layers of the print view and paints the detector's block maps
 * over the picture. layer_infos is the one table of keys, captions, legend names and defaults, and
 * layer_info indexes it by enum value. LayerSet keeps one flag per layer and loads or stores them
 * under Examiner/Layers/ through QSettings. draw_block_maps reads a LayerSet and a BlockMaps, with
 * detector block row 0 at the bottom of the picture.
 */
#include "shell/layers.h"

#include <QLineF>
#include <QPainter>
#include <QSettings>

#include <cmath>
#include <numbers>
#include <vector>

#include "detect/records.h"

namespace ridgewise::shell {

namespace {

// Side of a square block in picture pixels.
constexpr int kBlock = 8;

// Only the three flag layers have a map; callers dereference the result, so they must pass one of
// those.
const std::vector<int>* flag_map(const BlockMaps& maps, Layer layer)
{
    switch (layer) {
        case Layer::low_contrast:
            return &maps.low_contrast;
        case Layer::low_flow:
            return &maps.low_flow;
        case Layer::high_curvature:
            return &maps.high_curvature;
        default:
            return nullptr;
    }
}

bool map_fits(const std::vector<int>& map, const BlockMaps& maps)
{
    // Zero sizes or a wrong length are rejected so that indexing by*mw+bx stays in bounds; a 60 by
    // 40 grid needs exactly 2400 entries.
    return maps.mw > 0 && maps.mh > 0 && map.size() == static_cast<std::size_t>(maps.mw) * maps.mh;
}

// Block row `by` covers detector rows by*8..by*8+7, shown upside down.
QRectF block_rect(int bx, int by, int image_height)
{
    // With image_height 480, by 0 gives bottom 480 and a rect over picture rows 472 to 480, the
    // lowest block.
    const double bottom = image_height - by * kBlock;
    return QRectF(bx * kBlock, bottom - kBlock, kBlock, kBlock);
}

}  // namespace

const std::array<LayerInfo, kLayerCount>& layer_infos()
{
    static const std::array<LayerInfo, kLayerCount> infos = {{
        {Layer::grey, "grey", "&Grey Image", "grey", false},
        {Layer::binarized, "binarized", "&Binarized Image", "binarized", true},
        {Layer::minutiae, "minutiae", "&Minutiae", "minutiae", true},
        {Layer::directions, "directions", "Ridge &Directions", "directions", false},
        {Layer::low_contrast, "low_contrast", "Low &Contrast Blocks", "low contrast", false},
        {Layer::low_flow, "low_flow", "Low &Flow Blocks", "low flow", false},
        {Layer::high_curvature, "high_curvature", "High C&urvature Blocks", "high curvature", false},
    }};
    return infos;
}

const LayerInfo& layer_info(Layer layer)
{
    // Relies on the table listing the layers in enum order, from grey at 0 to high_curvature at 6.
    return layer_infos()[static_cast<std::size_t>(layer)];
}

QColor layer_colour(Layer layer)
{
    switch (layer) {
        case Layer::low_contrast:
            // The flag tints are translucent so the print and overlapping maps stay visible;
            // layers without a case of their own get grey.
            return QColor(40, 110, 255, 90);
        case Layer::low_flow:
            return QColor(255, 170, 0, 100);
        case Layer::high_curvature:
            return QColor(200, 0, 200, 110);
        case Layer::directions:
            return QColor(0, 150, 70);
        case Layer::minutiae:
            return QColor(255, 0, 0);
        default:
            return QColor(128, 128, 128);
    }
}

LayerSet::LayerSet()
{
    // Starts from the table's defaults, which show only the binarized image and the minutiae.
    for (const LayerInfo& info : layer_infos()) set_shown(info.layer, info.shown_at_first);
}

LayerSet LayerSet::from_settings()
{
    LayerSet layers;
    QSettings settings;
    for (const LayerInfo& info : layer_infos()) {
        const QString key = QString("Examiner/Layers/%1").arg(info.key);
        // A key missing from the settings falls back to the layer's default.
        layers.set_shown(info.layer, settings.value(key, info.shown_at_first).toBool());
    }
    return layers;
}

void LayerSet::save_to_settings() const
{
    QSettings settings;
    for (const LayerInfo& info : layer_infos())
        settings.setValue(QString("Examiner/Layers/%1").arg(info.key), shown(info.layer));
}

void draw_block_maps(QPainter& painter, const BlockMaps& maps, int image_height, const LayerSet& layers)
{
    // Restored at the end so the pen, brush and antialiasing set here do not reach the caller's
    // later painting.
    painter.save();
    painter.setPen(Qt::NoPen);
    // Later maps in this list are tinted over earlier ones where a block is flagged in several.
    for (Layer layer : {Layer::low_contrast, Layer::low_flow, Layer::high_curvature}) {
        const std::vector<int>& map = *flag_map(maps, layer);
        if (!layers.shown(layer) || !map_fits(map, maps)) continue;
        painter.setBrush(layer_colour(layer));
        for (int by = 0; by < maps.mh; ++by)
            for (int bx = 0; bx < maps.mw; ++bx)
                if (map[static_cast<std::size_t>(by) * maps.mw + bx] != 0)
                    painter.drawRect(block_rect(bx, by, image_height));
    }
    if (layers.shown(Layer::directions) && map_fits(maps.direction, maps)) {
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(QPen(layer_colour(Layer::directions), 1.2, Qt::SolidLine, Qt::RoundCap));
        std::vector<QLineF> segments;
        for (int by = 0; by < maps.mh; ++by) {
            for (int bx = 0; bx < maps.mw; ++bx) {
                const int d = maps.direction[static_cast<std::size_t>(by) * maps.mw + bx];
                // Negative entries get no segment.
                if (d < 0) continue;
                // Ridges run at pi/2 + d*pi/16 from +x toward the detector's +y,
                // which points up the screen.
                const double angle = std::numbers::pi / 2 + d * std::numbers::pi / 16;
                // Half of a 6-pixel segment inside the 8-pixel block, with y negated because
                // screen y grows downward; d 0 gives a vertical segment, d 8 a horizontal one.
                const QPointF half(3.0 * std::cos(angle), -3.0 * std::sin(angle));
                const QPointF centre = block_rect(bx, by, image_height).center();
                segments.emplace_back(centre - half, centre + half);
            }
        }
        painter.drawLines(segments.data(), static_cast<int>(segments.size()));
    }
    painter.restore();
}

}  // namespace ridgewise::shell
