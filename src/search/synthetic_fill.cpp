/*
 * Makes synthetic templates with both a neighbour part and an elastic part, and adds them to a
 * gallery in a single bulk write. Templates are made in batches of kBatch, spread over up to
 * `threads` threads. Each batch is then written on the calling thread in finger order, and one
 * commit at the end closes the write.
 */
#include "search/synthetic_fill.h"

#include <algorithm>
#include <cstdio>
#include <numbers>
#include <thread>
#include <vector>

#include "gallery/gallery_db.h"
#include "gallery/synthetic_templates.h"

namespace ridgewise {
namespace {

// Templates made at once between writes: enough to keep every core busy, few enough to stay small.
constexpr unsigned kBatch = 2048;

}  // namespace

StoredTemplate make_synthetic_stored(unsigned finger, unsigned capture)
{
    StoredTemplate stored = make_synthetic_template(finger, capture);
    ElasticTemplate elastic;
    elastic.width = stored.width;
    elastic.height = stored.height;
    for (int i = 0; i < stored.store.count; ++i) {
        const TemplateEntry& e = stored.store.entries[static_cast<std::size_t>(i)];
        // Template directions count clockwise from "up" in steps of pi/16.
        const float direction =
            static_cast<float>((40 - e.direction) % 32) * (std::numbers::pi_v<float> / 16);
        // A type of 1 becomes an ending and any other type a bifurcation. Every minutia gets the
        // same quality, 60.
        elastic.minutiae.push_back({static_cast<float>(e.x), static_cast<float>(e.y), direction,
                                    e.type == 1 ? MinutiaKind::ending : MinutiaKind::bifurcation, 60});
    }
    stored.elastic = std::move(elastic);
    return stored;
}

std::string synthetic_id(unsigned finger)
{
    char text[32];
    // Ten digits hold any 32-bit unsigned value, so the padding never overflows and byte order
    // stays number order.
    std::snprintf(text, sizeof text, "synthetic-%010u", finger);
    return text;
}

void fill_synthetic(Gallery& gallery, unsigned first, unsigned count, unsigned threads)
{
    if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
    Gallery::BulkAdd write(gallery);
    std::vector<StoredTemplate> batch;
    for (unsigned done = 0; done < count;) {
        const unsigned size = std::min(kBatch, count - done);
        batch.resize(size);
        // Using no more workers than templates keeps every thread's share non-empty.
        const unsigned workers = std::min(threads, size);
        {
            std::vector<std::jthread> helpers;
            const auto make = [&](unsigned t) {
                // Each worker takes every workers-th slot. With 4 workers and a batch of 10,
                // worker 1 fills slots 1, 5 and 9.
                for (unsigned k = t; k < size; k += workers)
                    batch[k] = make_synthetic_stored(first + done + k);
            };
            for (unsigned t = 1; t < workers; ++t) helpers.emplace_back(make, t);
            // The calling thread fills slot 0's share itself. The helpers join when the block
            // ends, so the batch is complete before it is written.
            make(0);
        }
        for (unsigned k = 0; k < size; ++k) write.add(synthetic_id(first + done + k), batch[k]);
        done += size;
    }
    write.commit();
}

}  // namespace ridgewise
