/*
 * Checks prepare_and_detect against a stub detector. On success the record's pixels are smoothed
 * into the input buffer, that buffer goes to the detector, the outputs are kept, and the binarized
 * image is written back over the pixels. On a nonzero detector status, or a binarized size other
 * than the record's, it returns that status or kBinarySizeMismatch and resets the outputs to null.
 * Each detector_giving call builds an independent lambda holding its own copies of the arguments.
 */
#include "image/prepare.h"

#include <gtest/gtest.h>

namespace ridgewise {
namespace {

// Builds a loaded record whose working size equals its file size, with every pixel set to value
// and a zeroed scratch buffer of the same length.
ImageRecord record_of(int width, int height, std::uint8_t value)
{
    ImageRecord record;
    record.image_loaded = true;
    record.width = record.file_width = width;
    record.height = record.file_height = height;
    record.pixels.assign(static_cast<std::size_t>(width) * height, value);
    record.scratch.assign(record.pixels.size(), 0);
    return record;
}

// A detector that reports `status` and a binarized image of bw x bh, all ridge.
Detector detector_giving(int status, int bw, int bh, std::vector<std::uint8_t>* seen = nullptr)
{
    // The lambda copies seen before checking the status, so failing runs still record their input.
    // Success yields a width by height image of zeros and one minutia.
    return [=](DetectorOutput& out, std::span<const std::uint8_t> grey, int, int) {
        if (seen) seen->assign(grey.begin(), grey.end());
        if (status != 0) return status;
        out.binarized.assign(static_cast<std::size_t>(bw) * bh, 0);
        out.bw = bw;
        out.bh = bh;
        Minutia m;
        m.x = 3;
        out.minutiae.append(m);
        return 0;
    };
}

TEST(PrepareAndDetect, SuccessHandsSmoothedCopyToDetectorAndTakesBinarizedImageBack)
{
    ImageRecord record = record_of(8, 6, 90);
    record.pixels[2 * 8 + 3] = 180;  // smooths to 100 over its 3 x 3
    std::vector<std::uint8_t> input, seen;
    std::unique_ptr<DetectorOutput> outputs;
    ASSERT_EQ(prepare_and_detect(record, input, outputs, detector_giving(0, 8, 6, &seen)), 0);
    // Row 1, column 2 averages rows 0 to 2 and columns 1 to 3, which hold the 180: (8 x 90 + 180)
    // / 9 = 100.
    EXPECT_EQ(seen.at(1 * 8 + 2), 100);
    EXPECT_EQ(seen, input);
    ASSERT_NE(outputs, nullptr);
    EXPECT_EQ(outputs->minutiae.count(), 1);
    EXPECT_EQ(record.pixels, std::vector<std::uint8_t>(48, 0));
}

TEST(PrepareAndDetect, FailureOrMisfitClearsOutputsAndKeepsSmoothedPixels)
{
    struct Case {
        int status, bw, bh, expected;
    };
    for (const Case c :
         {Case{-582, 8, 6, -582}, Case{0, 4, 6, kBinarySizeMismatch}, Case{0, 8, 5, kBinarySizeMismatch}}) {
        ImageRecord record = record_of(8, 6, 77);
        std::vector<std::uint8_t> input;
        auto outputs = std::make_unique<DetectorOutput>();  // an earlier run
        EXPECT_EQ(prepare_and_detect(record, input, outputs, detector_giving(c.status, c.bw, c.bh)),
                  c.expected);
        EXPECT_EQ(outputs, nullptr);
        EXPECT_EQ(record.pixels, std::vector<std::uint8_t>(48, 77));
    }
}

}  // namespace
}  // namespace ridgewise
