// The matcher is the inner loop of identification: it must not touch the heap.
// This file replaces the global allocation functions of the test program to
// count calls.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "match/match_score.h"
#include "synthetic_print.h"

#if defined(__SANITIZE_ADDRESS__)
#define RIDGEWISE_COUNTS_ALLOCATIONS 0  // the sanitizer owns the allocation functions
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define RIDGEWISE_COUNTS_ALLOCATIONS 0
#endif
#endif
#ifndef RIDGEWISE_COUNTS_ALLOCATIONS
#define RIDGEWISE_COUNTS_ALLOCATIONS 1
#endif

namespace {
std::atomic<long> allocations{0};
}

#if RIDGEWISE_COUNTS_ALLOCATIONS

void* operator new(std::size_t size)
{
    ++allocations;
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
#endif

namespace ridgewise {
namespace {

TEST(MatchTemplates, AllocatesNothing)
{
    if (!RIDGEWISE_COUNTS_ALLOCATIONS)
        GTEST_SKIP() << "allocations are not counted under the address sanitizer";
    testing::PrintRecipe recipe;
    recipe.finger = 5;
    recipe.minutiae = 60;
    const TestedStore tested = testing::make_template(recipe);
    recipe.pose = {0.1, 6.0, 4.0};
    recipe.capture = 3;
    recipe.jitter = 1;
    const TestedStore enrolled = testing::make_template(recipe);
    PreparedTemplate t, e;
    ASSERT_EQ(prepare_template(tested, t), 0);
    ASSERT_EQ(prepare_template(enrolled, e), 0);

    // The counter itself works.
    const long idle = allocations.load();
    std::vector<int> probe(static_cast<std::size_t>(t.count));
    ASSERT_GT(allocations.load(), idle);

    const long before = allocations.load();
    const int prepared_score = match_templates(t, e);
    const int store_score = match_templates(tested, enrolled);
    EXPECT_EQ(allocations.load(), before);
    EXPECT_EQ(prepared_score, store_score);
    EXPECT_GE(prepared_score, kVerificationThreshold);  // the whole matcher ran
}

}  // namespace
}  // namespace ridgewise
