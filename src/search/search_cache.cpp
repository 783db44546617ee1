#include "search/search_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstring>
#include <type_traits>

#include "gallery/replace_file.h"

namespace ridgewise {
namespace {

// Raised with any change to the layout of the header, of PackedGallery or of TripletIndex, or to
// the keys the index files for a gallery template.
constexpr std::uint32_t kFormatVersion = 2;
constexpr std::array<char, 4> kMagic{'R', 'W', 'S', 'C'};
// Written in the machine's own byte order and read back only where it is the same.
constexpr std::uint32_t kByteOrderMark = 0x01020304;
// Pieces of at most this size are read and checksummed in turn, while they are in the processor's cache.
constexpr std::size_t kPieceBytes = std::size_t{1} << 20;

// A 64-bit checksum that takes 32 bytes at a time, several times faster than
// CRC-32 (the file is as large as the gallery's templates). Each of four lanes
// folds in its words by a bijection, and the lanes are joined by one, so a
// change to any one word always changes the sum.
class Checksum {
  public:
    void update(std::span<const std::uint8_t> bytes)
    {
        length_ += bytes.size();
        if (pending_size_ > 0) {
            const std::size_t taken = std::min(bytes.size(), kBlock - pending_size_);
            std::memcpy(pending_.data() + pending_size_, bytes.data(), taken);
            pending_size_ += taken;
            bytes = bytes.subspan(taken);
            if (pending_size_ < kBlock) return;
            block(pending_.data());
            pending_size_ = 0;
        }
        for (; bytes.size() >= kBlock; bytes = bytes.subspan(kBlock)) block(bytes.data());
        std::memcpy(pending_.data(), bytes.data(), bytes.size());
        pending_size_ = bytes.size();
    }

    std::uint64_t value() const
    {
        Checksum last = *this;
        std::fill(last.pending_.begin() + static_cast<std::ptrdiff_t>(pending_size_), last.pending_.end(), 0);
        if (pending_size_ > 0) last.block(last.pending_.data());
        std::uint64_t sum = length_;
        for (const std::uint64_t lane : last.lanes_) sum = (sum ^ std::rotl(lane * kOdd, 29)) * kOtherOdd;
        return sum;
    }

  private:
    static constexpr std::size_t kBlock = 32;
    static constexpr std::uint64_t kOdd = 0x9E3779B97F4A7C15u;
    static constexpr std::uint64_t kOtherOdd = 0xC2B2AE3D27D4EB4Fu;

    void block(const std::uint8_t* bytes)
    {
        for (std::size_t k = 0; k < 4; ++k) {
            std::uint64_t word;
            std::memcpy(&word, bytes + 8 * k, 8);
            lanes_[k] = std::rotl((lanes_[k] ^ word) * kOdd, 31);
        }
    }

    std::array<std::uint64_t, 4> lanes_{1, 2, 3, 4};
    std::array<std::uint8_t, kBlock> pending_{};
    std::size_t pending_size_ = 0;
    std::uint64_t length_ = 0;
};

struct Header {
    std::array<char, 4> magic = kMagic;
    std::uint32_t byte_order = kByteOrderMark;
    std::uint32_t format_version = kFormatVersion;
    std::uint32_t matcher = 0;
    GalleryStamp stamp;
    std::uint64_t payload_bytes = 0;
    std::uint64_t payload_sum = 0;
};
static_assert(std::is_trivially_copyable_v<Header> && sizeof(Header) == 72);

bool read_exactly(int fd, void* to, std::size_t size)
{
    for (std::size_t at = 0; at < size;) {
        const ssize_t n = ::read(fd, static_cast<char*>(to) + at, size - at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        at += static_cast<std::size_t>(n);
    }
    return true;
}

std::span<const std::uint8_t> bytes_of(const auto& value)
{
    return {reinterpret_cast<const std::uint8_t*>(&value), sizeof value};
}

// Passes every part of a gallery and its index, as visit_parts names them, to `sink` as bytes: a
// count as 8 bytes, an array as its length in 8 bytes and then its elements.
template <typename Sink>
struct PartWriter {
    Sink& sink;

    void operator()(const std::uint64_t& count) { sink(bytes_of(count)); }
    template <typename T>
    void operator()(const std::vector<T>& array)
    {
        static_assert(std::is_trivially_copyable_v<T>);
        const std::uint64_t length = array.size();
        sink(bytes_of(length));
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(array.data());
        for (std::size_t at = 0; at < array.size() * sizeof(T); at += kPieceBytes)
            sink(std::span(bytes + at, std::min(kPieceBytes, array.size() * sizeof(T) - at)));
    }
};

template <typename Sink>
void write_parts(PackedGallery& packed, TripletIndex& index, Sink& sink)
{
    PartWriter<Sink> writer{sink};
    packed.visit_parts(writer);
    index.visit_parts(writer);
}

// Reads the parts back from a file, checking every length against the bytes left before trusting it.
class PartReader {
  public:
    PartReader(int fd, std::uint64_t payload_bytes) : fd_(fd), left_(payload_bytes) {}

    bool good() const { return good_; }
    std::uint64_t left() const { return left_; }
    std::uint64_t sum() const { return sum_.value(); }

    void operator()(std::uint64_t& count) { read(reinterpret_cast<std::uint8_t*>(&count), sizeof count); }
    template <typename T>
    void operator()(std::vector<T>& array)
    {
        std::uint64_t length = 0;
        (*this)(length);
        if (!good_ || length > left_ / sizeof(T)) {
            good_ = false;
            return;
        }
        array.resize(length);
        read(reinterpret_cast<std::uint8_t*>(array.data()), length * sizeof(T));
    }

  private:
    void read(std::uint8_t* to, std::size_t size)
    {
        if (!good_ || size > left_) {
            good_ = false;
            return;
        }
        for (std::size_t at = 0; at < size;) {
            const std::size_t piece = std::min(kPieceBytes, size - at);
            if (!read_exactly(fd_, to + at, piece)) {
                good_ = false;
                return;
            }
            sum_.update(std::span(to + at, piece));
            at += piece;
        }
        left_ -= size;
    }

    int fd_;
    std::uint64_t left_;
    Checksum sum_;
    bool good_ = true;
};

class File {
  public:
    explicit File(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~File()
    {
        if (fd_ >= 0) ::close(fd_);
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    int fd() const { return fd_; }

  private:
    int fd_;
};

}  // namespace

std::string search_cache_path(const std::string& gallery_path, MatcherKind matcher)
{
    return gallery_path + "." + std::string(matcher_name(matcher)) + "-search";
}

CacheRead read_search_cache(const std::string& path, const GalleryStamp& stamp, PackedGallery& packed,
                            TripletIndex& index, unsigned threads)
{
    const MatcherKind matcher = packed.matcher();
    const auto fail = [&](CacheRead why) {
        packed = PackedGallery(matcher);
        index = TripletIndex();
        return why;
    };
    const File file(path);
    if (file.fd() < 0) return errno == ENOENT ? CacheRead::missing : CacheRead::damaged;
    Header header;
    struct stat status;
    if (::fstat(file.fd(), &status) != 0 || !read_exactly(file.fd(), &header, sizeof header))
        return CacheRead::damaged;
    if (header.magic != kMagic || header.byte_order != kByteOrderMark) return CacheRead::damaged;
    if (header.format_version != kFormatVersion || header.matcher != static_cast<std::uint32_t>(matcher) ||
        header.stamp != stamp)
        return CacheRead::stale;
    if (static_cast<std::uint64_t>(status.st_size) != sizeof header + header.payload_bytes)
        return CacheRead::damaged;
    PartReader reader(file.fd(), header.payload_bytes);
    packed = PackedGallery(matcher);
    index = TripletIndex();
    packed.visit_parts(reader);
    index.visit_parts(reader);
    if (!reader.good() || reader.left() != 0 || reader.sum() != header.payload_sum ||
        index.size() != packed.size() || !index.is_consistent() || !packed.is_consistent(threads))
        return fail(CacheRead::damaged);
    return CacheRead::loaded;
}

std::string write_search_cache(const std::string& path, const GalleryStamp& stamp, PackedGallery& packed,
                               TripletIndex& index)
{
    Header header;
    header.matcher = static_cast<std::uint32_t>(packed.matcher());
    header.stamp = stamp;
    Checksum sum;
    const auto measure = [&](std::span<const std::uint8_t> piece) {
        header.payload_bytes += piece.size();
        sum.update(piece);
    };
    write_parts(packed, index, measure);
    header.payload_sum = sum.value();
    return replace_file_by_pieces(
        path,
        [&](const PieceWriter& write) {
            bool written = write(bytes_of(header));
            const auto sink = [&](std::span<const std::uint8_t> piece) { written = written && write(piece); };
            write_parts(packed, index, sink);
            return written;
        },
        false);  // a torn file fails its checksum and is made again
}

}  // namespace ridgewise
