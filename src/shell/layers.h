// What the print view draws over or instead of the specified picture: each
// layer switchable, the set remembered between runs.
#pragma once

#include <QColor>
#include <QString>

#include <array>

class QPainter;

namespace ridgewise {
struct BlockMaps;
}

namespace ridgewise::shell {

enum class Layer { grey, binarized, minutiae, directions, low_contrast, low_flow, high_curvature };
inline constexpr int kLayerCount = 7;

struct LayerInfo {
    Layer layer;
    const char* key;      // settings key
    const char* caption;  // menu text
    const char* legend;   // its name in the legend
    bool shown_at_first;  // as the program has always drawn
};

// In menu order.
const std::array<LayerInfo, kLayerCount>& layer_infos();
const LayerInfo& layer_info(Layer layer);

// The tint that marks blocks of a flag map.
QColor layer_colour(Layer layer);

class LayerSet {
  public:
    // The program's own picture: the binarized image (or the bitmap as loaded
    // before any processing) with the minutiae.
    LayerSet();

    bool shown(Layer layer) const { return shown_[static_cast<std::size_t>(layer)]; }
    void set_shown(Layer layer, bool shown) { shown_[static_cast<std::size_t>(layer)] = shown; }

    static LayerSet from_settings();
    void save_to_settings() const;

    bool operator==(const LayerSet&) const = default;

  private:
    std::array<bool, kLayerCount> shown_{};
};

// The block maps of a picture of `image_height` rows, whose rows the detector
// reads bottom-up: flag maps as translucent tints, directions as one short
// segment per block. Coordinates are picture pixels.
void draw_block_maps(QPainter& painter, const BlockMaps& maps, int image_height, const LayerSet& layers);

}  // namespace ridgewise::shell
