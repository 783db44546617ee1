// One processed print as the examiner's views keep it after the session has
// moved on to the next one.
#pragma once

#include <QImage>
#include <QString>

#include <vector>

#include "detect/records.h"
#include "elastic/elastic_template.h"
#include "match/neighbour_template.h"

namespace ridgewise::shell {

struct PrintSnapshot {
    QString path;
    QImage loaded;     // the print as loaded, in its own colours
    QImage processed;  // the binarized print in the command's tint
    std::vector<Minutia> minutiae;
    NeighbourTemplate store;  // entry i is minutia i
    ElasticTemplate elastic;  // minutia i is minutia i
    BlockMaps maps;
    int width = 0;  // the picture's size in pixels
    int height = 0;

    bool empty() const { return processed.isNull(); }
};

}  // namespace ridgewise::shell
