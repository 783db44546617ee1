/*
 * Holds a gallery's templates for one matcher in flat arrays, one per field. Template i's minutiae
 * lie at starts_[i]..starts_[i+1], and its flow and ridge-count links lie in the matching
 * flow_starts_ and link_starts_ ranges; ids lie back to back in id_bytes_, ending at id_ends_. add
 * and append grow these arrays, neighbour_template, elastic_template and key_minutiae read one
 * template back, and is_consistent re-checks every offset and field. load_packed_gallery fills one
 * from a gallery file: the calling thread reads rows in batches, worker threads decode each batch
 * into its own PackedGallery, and the pieces are appended in the order they were read.
 */
#include "search/packed_gallery.h"

#include <algorithm>
#include <exception>
#include <limits>
#include <memory>
#include <numbers>
#include <stdexcept>
#include <thread>

#include "gallery/gallery_db.h"

namespace ridgewise {
namespace {

// Template directions count clockwise from "up" in steps of pi/16.
KeyMinutia key_minutia(int x, int y, int direction)
{
    // The result is in radians, counterclockwise with up at a quarter turn. Adding 40 (32 plus a
    // quarter turn of 8 steps) keeps the operand positive for 0..31 and swaps clockwise for
    // counterclockwise. Direction 0 (up) gives 8 steps, pi/2; direction 8, a quarter turn
    // clockwise from up, gives 32 % 32 = 0; direction 24 gives 16 steps, pi.
    constexpr float kStep = std::numbers::pi_v<float> / 16;
    return {static_cast<float>(x), static_cast<float>(y), static_cast<float>((40 - direction) % 32) * kStep};
}

template <typename T>
void append_to(std::vector<T>& to, std::vector<T>& from)
{
    // Moves every element of `from` to the end of `to` and leaves `from` empty, so a piece handed
    // to append gives up its arrays field by field as they are copied.
    to.insert(to.end(), from.begin(), from.end());
    from = {};
}

// Rows read but not yet decoded: ids, and their bytes back to back.
struct RawBatch {
    std::vector<std::string> ids;
    std::vector<std::uint8_t> bytes;
    // Per row: where its neighbour bytes, its elastic bytes and its end lie; no elastic part when the last
    // two agree and has_elastic is false.
    std::vector<std::array<std::size_t, 3>> bounds;
    std::vector<bool> has_elastic;

    // Copies the id and both byte blocks into the batch, so the batch owns everything its decoding
    // thread reads after this callback has returned. has_elastic tells an empty elastic block from
    // none, which the bounds alone cannot.
    void add(const StoredRecord& record)
    {
        ids.emplace_back(record.id);
        const std::size_t begin = bytes.size();
        bytes.insert(bytes.end(), record.neighbour.begin(), record.neighbour.end());
        const std::size_t middle = bytes.size();
        if (record.elastic) bytes.insert(bytes.end(), record.elastic->begin(), record.elastic->end());
        bounds.push_back({begin, middle, bytes.size()});
        has_elastic.push_back(record.elastic.has_value());
    }
};

// A batch decoded on its own thread; the error of its first bad row, if any.
struct Decoding {
    PackedGallery piece;
    std::exception_ptr error;
    std::jthread thread;
};

// Takes the batch by value, so the moved-in rows belong to this thread alone. One StoredTemplate
// is allocated on the heap and reused for every row. A row that fails to decode, or that add
// rejects, stops the batch: the exception is kept in out.error for load_packed_gallery to rethrow,
// and the rows after it are not decoded.
void decode_batch(const std::string& path, RawBatch batch, Decoding& out)
{
    try {
        const auto stored = std::make_unique<StoredTemplate>();
        const std::span<const std::uint8_t> bytes(batch.bytes);
        for (std::size_t k = 0; k < batch.ids.size(); ++k) {
            const auto [begin, middle, end] = batch.bounds[k];
            StoredRecord record{batch.ids[k], bytes.subspan(begin, middle - begin), std::nullopt};
            if (batch.has_elastic[k]) record.elastic = bytes.subspan(middle, end - middle);
            decode_record(path, record, *stored);
            // add returns false only when the stored neighbour part breaks template_is_valid.
            if (!out.piece.add(std::move(batch.ids[k]), *stored))
                throw GalleryError(path + ": \"" + std::string(record.id) + "\" is invalid.");
        }
    } catch (...) {
        out.error = std::current_exception();
    }
}

}  // namespace

// Throws before changing anything when the joined minutiae would not fit the 32-bit offsets, so a
// throw leaves both galleries as they were. Each offset array of `other` is rebased by appending
// its successive differences to this one's last offset: starts {0, 5} joined with {0, 3, 7} become
// {0, 5, 8, 12}.
void PackedGallery::append(PackedGallery&& other)
{
    if (starts_.back() + other.starts_.back() > std::numeric_limits<std::uint32_t>::max())
        throw std::length_error("too many minutiae for one packed gallery");
    for (std::size_t i = 1; i < other.starts_.size(); ++i)
        starts_.push_back(starts_.back() + other.starts_[i] - other.starts_[i - 1]);
    for (std::size_t i = 1; i < other.flow_starts_.size(); ++i)
        flow_starts_.push_back(flow_starts_.back() + other.flow_starts_[i] - other.flow_starts_[i - 1]);
    for (std::size_t i = 1; i < other.link_starts_.size(); ++i)
        link_starts_.push_back(link_starts_.back() + other.link_starts_[i] - other.link_starts_[i - 1]);
    lacking_elastic_ += other.lacking_elastic_;
    lacking_neighbour_ += other.lacking_neighbour_;
    // Rebases the id ends by the bytes held before the append, so this must run before id_bytes_
    // grows.
    for (const std::uint64_t end : other.id_ends_) id_ends_.push_back(id_bytes_.size() + end);
    append_to(id_bytes_, other.id_bytes_);
    other.id_ends_ = {};
    append_to(x_, other.x_);
    append_to(y_, other.y_);
    append_to(direction_, other.direction_);
    append_to(type_, other.type_);
    append_to(neighbours_, other.neighbours_);
    append_to(ridge_counts_, other.ridge_counts_);
    append_to(minutia_x_, other.minutia_x_);
    append_to(minutia_y_, other.minutia_y_);
    append_to(minutia_direction_, other.minutia_direction_);
    append_to(minutia_kind_, other.minutia_kind_);
    append_to(minutia_quality_, other.minutia_quality_);
    append_to(sizes_, other.sizes_);
    append_to(flow_, other.flow_);
    append_to(link_to_, other.link_to_);
    append_to(link_ridges_, other.link_ridges_);
    // The offset arrays of `other` still hold their old values until this reset, which leaves it
    // an empty gallery of this matcher.
    other = PackedGallery(matcher_);
}

// Returns false, adding nothing, when the neighbour part breaks template_is_valid; this check runs
// for both matchers. For the neighbour matcher, a template without a neighbour part is counted in
// lacking_neighbour_ and skipped, so it gets no id and no index. For the elastic matcher, a
// template without an elastic part is still added with zero minutiae.
bool PackedGallery::add(std::string id, const StoredTemplate& stored)
{
    if (!template_is_valid(stored.store)) return false;
    if (matcher_ == MatcherKind::neighbour && !stored.has_neighbour) {
        ++lacking_neighbour_;
        return true;
    }
    const std::size_t added = matcher_ == MatcherKind::neighbour
                                  ? static_cast<std::size_t>(stored.store.count)
                                  : (stored.elastic ? stored.elastic->minutiae.size() : 0);
    // Checked before any array grows, so the length_error leaves the gallery unchanged.
    if (starts_.back() + added > std::numeric_limits<std::uint32_t>::max())
        throw std::length_error("too many minutiae for one packed gallery");
    if (matcher_ == MatcherKind::neighbour) {
        add_neighbour(stored.store);
    } else {
        add_elastic(stored.elastic);
    }
    // The offset and the id are appended last, after the fields they delimit, giving one starts_
    // step and one id per template added.
    starts_.push_back(starts_.back() + static_cast<std::uint32_t>(added));
    id_bytes_.insert(id_bytes_.end(), id.begin(), id.end());
    id_ends_.push_back(id_bytes_.size());
    return true;
}

void PackedGallery::add_neighbour(const NeighbourTemplate& store)
{
    for (int i = 0; i < store.count; ++i) {
        const TemplateEntry& e = store.entries[static_cast<std::size_t>(i)];
        // template_is_valid bounds every field: each fits its array's width.
        x_.push_back(static_cast<std::uint16_t>(e.x));
        y_.push_back(static_cast<std::uint16_t>(e.y));
        direction_.push_back(static_cast<std::uint8_t>(e.direction));
        type_.push_back(static_cast<std::uint8_t>(e.type));
        // One fixed 8-slot row per entry; neighbour indices fit one byte because count is at most
        // 200.
        std::array<std::uint8_t, kNeighbourCount> neighbours;
        std::array<std::uint16_t, kNeighbourCount> ridge_counts;
        for (std::size_t k = 0; k < kNeighbourCount; ++k) {
            neighbours[k] = static_cast<std::uint8_t>(e.neighbours[k]);
            ridge_counts[k] = static_cast<std::uint16_t>(e.ridge_counts[k]);
        }
        neighbours_.push_back(neighbours);
        ridge_counts_.push_back(ridge_counts);
    }
}

void PackedGallery::add_elastic(const std::optional<ElasticTemplate>& elastic)
{
    // A template without an elastic part still gets a zero sizes_ row and repeated flow and link
    // offsets, so those arrays keep one row per template. elastic_is_valid reads width 0 as this
    // case, and ElasticScorer scores it 0.
    if (!elastic) {
        ++lacking_elastic_;
        sizes_.push_back({0, 0, 0, 0});
        flow_starts_.push_back(flow_.size());
        link_starts_.push_back(link_to_.size());
        return;
    }
    for (const ElasticMinutia& m : elastic->minutiae) {
        minutia_x_.push_back(m.x);
        minutia_y_.push_back(m.y);
        minutia_direction_.push_back(m.direction);
        minutia_kind_.push_back(m.kind);
        minutia_quality_.push_back(m.quality);
    }
    // Stored templates have been checked: sides and flow sizes are at most 32768.
    sizes_.push_back({static_cast<std::uint16_t>(elastic->width), static_cast<std::uint16_t>(elastic->height),
                      static_cast<std::uint16_t>(elastic->flow_width),
                      static_cast<std::uint16_t>(elastic->flow_height)});
    flow_.insert(flow_.end(), elastic->flow.begin(), elastic->flow.end());
    // flow_starts_ and link_starts_ each gain one end offset per template, written after its data.
    flow_starts_.push_back(flow_.size());
    for (const ElasticRidgeCount& link : elastic->ridge_counts) {
        link_to_.push_back(link.to);
        link_ridges_.push_back(link.ridges);
    }
    link_starts_.push_back(link_to_.size());
}

// Writes only entries 0..count-1; the later slots of `out` keep what they held, as
// NeighbourTemplate allows. `index` must be less than the number of templates.
void PackedGallery::neighbour_template(std::size_t index, NeighbourTemplate& out) const
{
    const std::uint32_t first = starts_[index];
    out.count = static_cast<int>(starts_[index + 1] - first);
    for (int i = 0; i < out.count; ++i) {
        const std::size_t at = first + static_cast<std::size_t>(i);
        TemplateEntry& e = out.entries[static_cast<std::size_t>(i)];
        e.x = x_[at];
        e.y = y_[at];
        e.direction = direction_[at];
        e.type = type_[at];
        for (std::size_t k = 0; k < kNeighbourCount; ++k) {
            e.neighbours[k] = neighbours_[at][k];
            e.ridge_counts[k] = ridge_counts_[at][k];
        }
    }
}

void PackedGallery::elastic_template(std::size_t index, ElasticTemplate& out) const
{
    const std::array<std::uint16_t, 4>& sizes = sizes_[index];
    out.width = sizes[0];
    out.height = sizes[1];
    out.flow_width = sizes[2];
    out.flow_height = sizes[3];
    // clear and assign keep the vectors' capacity, so a scorer reusing one ElasticTemplate stops
    // allocating once it has met its largest candidate.
    out.minutiae.clear();
    for (std::uint32_t at = starts_[index]; at < starts_[index + 1]; ++at) {
        out.minutiae.push_back({minutia_x_[at], minutia_y_[at], minutia_direction_[at], minutia_kind_[at],
                                minutia_quality_[at]});
    }
    out.flow.assign(flow_.begin() + static_cast<std::ptrdiff_t>(flow_starts_[index]),
                    flow_.begin() + static_cast<std::ptrdiff_t>(flow_starts_[index + 1]));
    out.ridge_counts.clear();
    for (std::uint64_t at = link_starts_[index]; at < link_starts_[index + 1]; ++at)
        out.ridge_counts.push_back({link_to_[at], link_ridges_[at]});
}

void PackedGallery::key_minutiae(std::size_t index, std::vector<KeyMinutia>& out) const
{
    // Appends to `out` without clearing it. Neighbour directions are turned into radians by
    // key_minutia. Elastic directions are already stored as radians in 0..2pi, as elastic_is_valid
    // checks, and pass through unchanged.
    for (std::uint32_t at = starts_[index]; at < starts_[index + 1]; ++at) {
        out.push_back(matcher_ == MatcherKind::neighbour
                          ? key_minutia(x_[at], y_[at], direction_[at])
                          : KeyMinutia{minutia_x_[at], minutia_y_[at], minutia_direction_[at]});
    }
}

void append_key_minutiae(const NeighbourTemplate& store, std::vector<KeyMinutia>& out)
{
    // The probe's keys are made the same way key_minutiae makes the gallery's, so both sides vote
    // in the same units.
    for (int i = 0; i < store.count; ++i) {
        const TemplateEntry& e = store.entries[static_cast<std::size_t>(i)];
        out.push_back(key_minutia(e.x, e.y, e.direction));
    }
}

void append_key_minutiae(const ElasticTemplate& elastic, std::vector<KeyMinutia>& out)
{
    for (const ElasticMinutia& m : elastic.minutiae) out.push_back({m.x, m.y, m.direction});
}

std::size_t PackedGallery::memory_bytes() const
{
    // Counts capacities, not sizes, so reserved but unused space is included; the object itself is
    // not. Arrays of one-byte elements add their capacity as it is.
    std::size_t bytes = id_bytes_.capacity() + id_ends_.capacity() * sizeof(std::uint64_t) +
                        starts_.capacity() * sizeof(std::uint32_t);
    bytes +=
        (x_.capacity() + y_.capacity()) * sizeof(std::uint16_t) + direction_.capacity() + type_.capacity();
    bytes +=
        neighbours_.capacity() * sizeof(neighbours_[0]) + ridge_counts_.capacity() * sizeof(ridge_counts_[0]);
    bytes += (minutia_x_.capacity() + minutia_y_.capacity() + minutia_direction_.capacity()) * sizeof(float);
    bytes += minutia_kind_.capacity() + minutia_quality_.capacity() + sizes_.capacity() * sizeof(sizes_[0]);
    bytes += flow_starts_.capacity() * sizeof(std::uint64_t) + flow_.capacity();
    bytes += link_starts_.capacity() * sizeof(std::uint64_t) + link_to_.capacity() * sizeof(std::uint16_t) +
             link_ridges_.capacity();
    return bytes;
}

namespace {

template <typename T>
bool ascending_from_zero(const std::vector<T>& starts, std::size_t size, std::size_t end)
{
    // True when `starts` holds one offset per template plus one, begins at 0, never decreases and
    // ends at `end`: for 2 templates over 7 entries, {0, 4, 7} passes and {0, 8, 7} fails.
    return starts.size() == size + 1 && starts.front() == 0 && std::is_sorted(starts.begin(), starts.end()) &&
           starts.back() == end;
}

// Whether `check(begin, end)` holds for every part of [0, size) split over `threads`.
template <typename Check>
bool all_of_ranges(std::size_t size, unsigned threads, const Check& check)
{
    // Part t covers size * t / threads up to size * (t + 1) / threads: 10 over 3 threads gives
    // 0..3, 3..6 and 6..10. With more threads than templates, some parts are empty and pass.
    if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
    // A char per thread rather than vector<bool>, so threads writing neighbouring results never
    // share a packed word.
    std::vector<char> good(threads, 1);
    {
        // The jthreads join as this block ends, before `good` is read.
        std::vector<std::jthread> helpers;
        for (unsigned t = 0; t < threads; ++t)
            helpers.emplace_back([&, t] { good[t] = check(size * t / threads, size * (t + 1) / threads); });
    }
    return std::all_of(good.begin(), good.end(), [](char g) { return g != 0; });
}

}  // namespace

bool PackedGallery::is_consistent(unsigned threads) const
{
    // Runs the cheap whole-array checks first and the per-template checks last, in parallel. Ids
    // must ascend strictly, so they are sorted and none repeats, and the other matcher's arrays
    // must be empty.
    const std::size_t n = id_ends_.size();
    if (!std::is_sorted(id_ends_.begin(), id_ends_.end()) || (n > 0 && id_ends_.back() != id_bytes_.size()) ||
        (n == 0 && !id_bytes_.empty()))
        return false;
    for (std::size_t i = 1; i < n; ++i) {
        if (!(id(i - 1) < id(i))) return false;
    }
    // The end here is taken from starts_ itself; the per-field arrays are then held to that entry
    // count by sized.
    if (!ascending_from_zero(starts_, n, starts_.back())) return false;
    const std::size_t entries = starts_.back();
    const auto sized = [](std::size_t want, const auto&... arrays) {
        return ((arrays.size() == want) && ...);
    };
    if (matcher_ == MatcherKind::neighbour) {
        if (!sized(entries, x_, y_, direction_, type_, neighbours_, ridge_counts_) ||
            !sized(0, minutia_x_, minutia_y_, minutia_direction_, minutia_kind_, minutia_quality_, sizes_,
                   flow_, link_to_, link_ridges_) ||
            flow_starts_.size() != 1 || flow_starts_[0] != 0 || link_starts_.size() != 1 ||
            link_starts_[0] != 0)
            return false;
        return all_of_ranges(n, threads, [&](std::size_t begin, std::size_t end) {
            // One heap template per part, reused for each template in it.
            auto unpacked = std::make_unique<NeighbourTemplate>();
            for (std::size_t i = begin; i < end; ++i) {
                // The count is checked before unpacking, since neighbour_template would otherwise
                // write past the 200 slots of `unpacked`.
                if (starts_[i + 1] - starts_[i] > static_cast<std::size_t>(kTemplateCapacity)) return false;
                neighbour_template(i, *unpacked);
                if (!template_is_valid(*unpacked)) return false;
            }
            return true;
        });
    }
    if (!sized(entries, minutia_x_, minutia_y_, minutia_direction_, minutia_kind_, minutia_quality_) ||
        !sized(0, x_, y_, direction_, type_, neighbours_, ridge_counts_) || sizes_.size() != n ||
        !ascending_from_zero(flow_starts_, n, flow_.size()) || link_ridges_.size() != link_to_.size() ||
        !ascending_from_zero(link_starts_, n, link_to_.size()))
        return false;
    return all_of_ranges(n, threads, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            if (!elastic_is_valid(i) || !links_are_valid(i)) return false;
        }
        return true;
    });
}

// As elastic_template_problem judges template `index`, read in place: a million of them are checked at every
// load.
bool PackedGallery::elastic_is_valid(std::size_t index) const
{
    // Reads the template's sizes, minutiae and flow in place rather than unpacking it.
    const auto [width, height, flow_width, flow_height] = sizes_[index];
    const std::size_t flow = flow_starts_[index + 1] - flow_starts_[index];
    // Width 0 is the row add_elastic writes for a missing elastic part, so no height, minutiae or
    // flow may go with it.
    if (width == 0)
        return height == 0 && starts_[index + 1] == starts_[index] && flow == 0;  // no elastic part
    if (width > kMaxElasticImageSide || height < 1 || height > kMaxElasticImageSide ||
        starts_[index + 1] - starts_[index] > static_cast<std::uint32_t>(kMaxElasticMinutiae))
        return false;
    constexpr float kFullTurn = static_cast<float>(2.0 * std::numbers::pi);
    for (std::uint32_t at = starts_[index]; at < starts_[index + 1]; ++at) {
        const float x = minutia_x_[at], y = minutia_y_[at], direction = minutia_direction_[at];
        // Written so that NaN fails every test.
        if (!(x >= 0 && x < width && y >= 0 && y < height && direction >= 0 && direction < kFullTurn) ||
            static_cast<int>(minutia_kind_[at]) > static_cast<int>(MinutiaKind::bifurcation) ||
            minutia_quality_[at] > 100)
            return false;
    }
    // A template with no flow at all is accepted. Otherwise the flow grid must be the image
    // rounded up to whole cells, so a partial cell at an edge counts as one, and must hold exactly
    // flow_width * flow_height cells.
    if (flow_width == 0 && flow_height == 0 && flow == 0) return true;
    if (flow_width != (width + kFlowCell - 1) / kFlowCell ||
        flow_height != (height + kFlowCell - 1) / kFlowCell || flow != std::size_t{flow_width} * flow_height)
        return false;
    const auto first = flow_.begin() + static_cast<std::ptrdiff_t>(flow_starts_[index]);
    // Each cell holds 0..15 or kNoFlow.
    return std::all_of(first, first + static_cast<std::ptrdiff_t>(flow),
                       [](std::uint8_t cell) { return cell <= 15 || cell == kNoFlow; });
}

// As the elastic bytes' reader judges them: none, or every minutia's links naming minutiae of the template.
bool PackedGallery::links_are_valid(std::size_t index) const
{
    // The counts are 64-bit, so minutiae * kRidgeCountLinks cannot overflow. A template has either
    // no links, or exactly kRidgeCountLinks per minutia, each naming a minutia below the
    // template's count.
    const std::uint64_t minutiae = starts_[index + 1] - starts_[index];
    const std::uint64_t links = link_starts_[index + 1] - link_starts_[index];
    if (links == 0) return true;
    if (links != minutiae * kRidgeCountLinks) return false;
    const auto first = link_to_.begin() + static_cast<std::ptrdiff_t>(link_starts_[index]);
    return std::all_of(first, first + static_cast<std::ptrdiff_t>(links),
                       [&](std::uint16_t to) { return to < minutiae; });
}

PackedGallery load_packed_gallery(Gallery& gallery, MatcherKind matcher, unsigned threads,
                                  std::size_t batch_rows)
{
    // A threads value of 0 means every core, and at least one.
    if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
    // This thread reads batches of rows; up to `threads` others decode them meanwhile, and the
    // pieces are joined in order.
    std::vector<std::unique_ptr<Decoding>> decodings;
    PackedGallery packed(matcher);
    std::size_t joined = 0;
    // Joins the oldest outstanding decoding, rethrows its error if it had one, and otherwise
    // appends its piece, so pieces are appended strictly in read order.
    const auto join_next = [&] {
        Decoding& next = *decodings[joined++];
        if (next.thread.joinable()) next.thread.join();
        if (next.error) std::rethrow_exception(next.error);
        packed.append(std::move(next.piece));
    };
    const auto start = [&](RawBatch& batch) {
        // With `threads` decodings outstanding, the oldest is joined first, so at most `threads`
        // decode at once while this thread reads.
        if (decodings.size() - joined == threads) join_next();
        // Each Decoding sits behind a unique_ptr, so the reference its thread writes through stays
        // valid as `decodings` grows. The thread is started only once the Decoding is in place.
        decodings.push_back(std::make_unique<Decoding>(Decoding{PackedGallery(matcher), nullptr, {}}));
        decodings.back()->thread = std::jthread(decode_batch, std::cref(gallery.path()), std::move(batch),
                                                std::ref(*decodings.back()));
        // The moved-from batch is reset to a known empty state before it is filled again.
        batch = RawBatch{};
    };
    RawBatch batch;
    gallery.for_each_record([&](const StoredRecord& record) {
        batch.add(record);
        // A batch is handed off once it holds batch_rows rows; the last, shorter batch is handed
        // off after the loop.
        if (batch.ids.size() >= batch_rows) start(batch);
    });
    if (!batch.ids.empty()) start(batch);
    while (joined < decodings.size()) join_next();
    return packed;
}

}  // namespace ridgewise
