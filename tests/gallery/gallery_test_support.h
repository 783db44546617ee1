// Shared by the gallery tests: comparing stored templates and scratch paths.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <unistd.h>

#include "gallery/template_file.h"

namespace ridgewise::testing {

// Stops this check at a count mismatch, so the entry loop below never reads past the shorter
// store. The other fields only record a failure and carry on.
inline void expect_same_template(const StoredTemplate& a, const StoredTemplate& b)
{
    EXPECT_EQ(a.width, b.width);
    EXPECT_EQ(a.height, b.height);
    EXPECT_EQ(a.has_neighbour, b.has_neighbour);
    ASSERT_EQ(a.store.count, b.store.count);
    for (int i = 0; i < a.store.count; ++i) {
        EXPECT_EQ(a.store.entries[static_cast<std::size_t>(i)], b.store.entries[static_cast<std::size_t>(i)])
            << "entry " << i;
    }
    EXPECT_EQ(a.elastic, b.elastic);
}

inline std::string slurp_text(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A fresh path for `name` in this process's own scratch directory.
inline std::string scratch_path(const std::string& name)
{
    // Keying the directory by process id keeps test processes that run at once from sharing files.
    // The removals below clear a file of the same name, and its journal, left by an earlier test.
    const auto dir = std::filesystem::path(::testing::TempDir()) / ("gallery-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto path = dir / name;
    std::filesystem::remove(path);
    std::filesystem::remove(path.string() + "-journal");
    return path.string();
}

}  // namespace ridgewise::testing
