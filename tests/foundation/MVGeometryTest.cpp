#include "foundation/MVGeometry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <vector>

namespace {

using Rects = QList<QRectF>;

std::string describe(const Rects& rects)
{
    std::string text = "[";
    for (const QRectF& r : rects) {
        text += "(" + std::to_string(r.x()) + ", " + std::to_string(r.y()) + ", " + std::to_string(r.width()) + ", "
                + std::to_string(r.height()) + ")";
    }
    return text + "]";
}

// QRectF's operator== is fuzzy; the algorithms promise exact values.
bool exactlyEqual(const Rects& a, const Rects& b)
{
    return a.size() == b.size() && std::equal(a.cbegin(), a.cend(), b.cbegin(), NSEqualRects);
}

#define EXPECT_RECTS(actual, expected) \
    EXPECT_TRUE(exactlyEqual((actual), (expected))) << describe(actual) << " != " << describe(expected)

const QRectF A(0, 0, 10, 10);

// ---- Breaking two rectangles -------------------------------------------------------------------------------------

struct BreakCase
{
    const char* name;
    QRectF a, b;
    bool breaks;
    Rects expected;
};

class BreakOverlapping : public testing::TestWithParam<BreakCase> {};

TEST_P(BreakOverlapping, GivesThePiecesInOrder)
{
    const BreakCase& c = GetParam();
    const Rects sentinel{QRectF(99, 99, 1, 1)};
    Rects out = sentinel;
    EXPECT_EQ(NSBreakOverlappingRects(&out, c.a, c.b), c.breaks);
    EXPECT_RECTS(out, c.breaks ? c.expected : sentinel);  // untouched when nothing breaks
}

INSTANTIATE_TEST_SUITE_P(
    Rectangles, BreakOverlapping,
    testing::Values(
        BreakCase{"TouchingEdge", A, QRectF(10, 0, 5, 5), false, {}},
        BreakCase{"Apart", A, QRectF(20, 20, 5, 5), false, {}},
        BreakCase{"EmptySecond", A, QRectF(2, 2, 0, 5), false, {}},
        BreakCase{"NegativeSize", A, QRectF(5, 5, -3, 3), false, {}},
        BreakCase{"FirstContainsSecond", A, QRectF(2, 2, 3, 3), true, {A}},
        BreakCase{"SecondContainsFirst", QRectF(2, 2, 3, 3), A, true, {A}},
        BreakCase{"EqualKeepsSecond", A, QRectF(0, 0, 10, 10), true, {QRectF(0, 0, 10, 10)}},
        BreakCase{"ContainedSharingEdges", A, QRectF(0, 0, 10, 4), true, {A}},
        // Two of b's edges inside a: a is cut in two around b.
        BreakCase{"BandAcrossX", A, QRectF(4, -5, 2, 20), true,
                  {QRectF(0, 0, 4, 10), QRectF(6, 0, 4, 10), QRectF(4, -5, 2, 20)}},
        BreakCase{"BandAcrossY", A, QRectF(-5, 4, 20, 2), true,
                  {QRectF(0, 0, 10, 4), QRectF(0, 6, 10, 4), QRectF(-5, 4, 20, 2)}},
        BreakCase{"LowXLowY", A, QRectF(5, 5, 10, 10), true,
                  {QRectF(0, 0, 5, 10), QRectF(5, 0, 5, 5), QRectF(5, 5, 10, 10)}},
        BreakCase{"LowXHighY", A, QRectF(5, -5, 10, 10), true,
                  {QRectF(0, 0, 5, 10), QRectF(5, 5, 5, 5), QRectF(5, -5, 10, 10)}},
        BreakCase{"HighXLowY", A, QRectF(-5, 5, 10, 10), true,
                  {QRectF(0, 0, 5, 5), QRectF(5, 0, 5, 10), QRectF(-5, 5, 10, 10)}},
        BreakCase{"HighXHighY", A, QRectF(-5, -5, 10, 10), true,
                  {QRectF(0, 5, 5, 5), QRectF(5, 0, 5, 10), QRectF(-5, -5, 10, 10)}},
        // One edge inside: the rectangle longer across the shared edge stays whole; on a tie the lower one.
        BreakCase{"LowXSecondTaller", A, QRectF(5, -5, 10, 20), true, {QRectF(0, 0, 5, 10), QRectF(5, -5, 10, 20)}},
        BreakCase{"LowXEqualHeights", A, QRectF(5, 0, 10, 10), true, {A, QRectF(10, 0, 5, 10)}},
        BreakCase{"HighXSecondTaller", A, QRectF(-5, -5, 10, 20), true, {QRectF(-5, -5, 10, 20), QRectF(5, 0, 5, 10)}},
        BreakCase{"HighXEqualHeights", A, QRectF(-5, 0, 10, 10), true, {QRectF(-5, 0, 10, 10), QRectF(5, 0, 5, 10)}},
        BreakCase{"LowYSecondWider", A, QRectF(-5, 5, 20, 10), true, {QRectF(0, 0, 10, 5), QRectF(-5, 5, 20, 10)}},
        BreakCase{"LowYEqualWidths", A, QRectF(0, 5, 10, 10), true, {A, QRectF(0, 10, 10, 5)}},
        BreakCase{"HighYSecondWider", A, QRectF(-5, -5, 20, 10), true, {QRectF(-5, -5, 20, 10), QRectF(0, 5, 10, 5)}},
        // Three edges inside: only the exchanged order breaks it.
        BreakCase{"ReachingInFromHighY", A, QRectF(2, 5, 3, 10), false, {}},
        BreakCase{"ReachingInExchanged", QRectF(2, 5, 3, 10), A, true, {A, QRectF(2, 10, 3, 5)}}),
    [](const testing::TestParamInfo<BreakCase>& info) { return std::string(info.param.name); });

TEST(BreakOverlapping, NullOutListStillAnswers)
{
    EXPECT_TRUE(NSBreakOverlappingRects(nullptr, A, QRectF(5, 5, 10, 10)));
    EXPECT_FALSE(NSBreakOverlappingRects(nullptr, A, QRectF(10, 0, 5, 5)));
}

// ---- List functions ----------------------------------------------------------------------------------------------

struct ListCase
{
    const char* name;
    Rects (*function)(const Rects&);
    Rects input;
    Rects expected;
};

class RectLists : public testing::TestWithParam<ListCase> {};

TEST_P(RectLists, GiveTheExpectedList)
{
    const ListCase& c = GetParam();
    const Rects before = c.input;
    EXPECT_RECTS(c.function(c.input), c.expected);
    EXPECT_RECTS(c.input, before);
}

Rects clipToA(const Rects& rects) { return NSClipRects(rects, A); }
Rects offsetBy(const Rects& rects) { return NSOffsetRects(rects, 2.5, -4); }

INSTANTIATE_TEST_SUITE_P(
    Rectangles, RectLists,
    testing::Values(
        ListCase{"MergeEmpty", NSMergeRects, {}, {}},
        ListCase{"MergeKeepsUntouchedFirst", NSMergeRects,
                 {A, QRectF(5, 5, 10, 10), QRectF(20, 20, 1, 1)},
                 {QRectF(20, 20, 1, 1), QRectF(0, 0, 5, 10), QRectF(5, 0, 5, 5), QRectF(5, 5, 10, 10)}},
        ListCase{"MergeLeavesTouching", NSMergeRects, {A, QRectF(10, 0, 5, 5)}, {A, QRectF(10, 0, 5, 5)}},
        ListCase{"MergeDropsContained", NSMergeRects, {QRectF(2, 2, 3, 3), A}, {A}},
        ListCase{"MergeUsesExchangedOrder", NSMergeRects, {A, QRectF(2, 5, 3, 10)}, {A, QRectF(2, 10, 3, 5)}},
        ListCase{"ReduceEmpty", NSReduceRects, {}, {}},
        ListCase{"ReduceAlongX", NSReduceRects, {QRectF(0, 0, 5, 5), QRectF(5, 0, 5, 5)}, {QRectF(0, 0, 10, 5)}},
        ListCase{"ReduceAlongY", NSReduceRects, {QRectF(0, 5, 5, 5), QRectF(0, 0, 5, 5)}, {QRectF(0, 0, 5, 10)}},
        ListCase{"ReduceChain", NSReduceRects,
                 {QRectF(0, 0, 1, 1), QRectF(2, 0, 1, 1), QRectF(7, 7, 1, 1), QRectF(1, 0, 1, 1)},
                 {QRectF(7, 7, 1, 1), QRectF(0, 0, 3, 1)}},
        ListCase{"ReduceUnequalSpan", NSReduceRects, {QRectF(0, 0, 5, 5), QRectF(5, 0, 5, 6)},
                 {QRectF(0, 0, 5, 5), QRectF(5, 0, 5, 6)}},
        ListCase{"ReduceOverlapping", NSReduceRects, {QRectF(0, 0, 5, 5), QRectF(4, 0, 5, 5)},
                 {QRectF(0, 0, 5, 5), QRectF(4, 0, 5, 5)}},
        ListCase{"UnionEmpty", NSUnionIntersectingRects, {}, {}},
        ListCase{"UnionCascades", NSUnionIntersectingRects,
                 {QRectF(0, 0, 2, 2), QRectF(8, 8, 1, 1), QRectF(1, 1, 2, 2), QRectF(2.5, 2.5, 1, 1)},
                 {QRectF(8, 8, 1, 1), QRectF(0, 0, 3.5, 3.5)}},
        ListCase{"UnionLeavesTouching", NSUnionIntersectingRects, {A, QRectF(10, 0, 5, 5)}, {A, QRectF(10, 0, 5, 5)}},
        ListCase{"ClipEmpty", clipToA, {}, {}},
        ListCase{"ClipDropsOutside", clipToA, {QRectF(0, 0, 5, 5), QRectF(20, 20, 5, 5)}, {QRectF(0, 0, 5, 5)}},
        ListCase{"ClipCutsAndKeepsOrder", clipToA, {QRectF(8, -2, 5, 5), QRectF(-3, 6, 5, 10)},
                 {QRectF(8, 0, 2, 3), QRectF(0, 6, 2, 4)}},
        ListCase{"ClipDropsTouchingAndDegenerate", clipToA, {QRectF(10, 0, 5, 5), QRectF(3, 3, 0, 4)}, {}},
        ListCase{"OffsetEmpty", offsetBy, {}, {}},
        ListCase{"OffsetMovesEach", offsetBy, {QRectF(0, 0, 1, 1), QRectF(-1, 2, 3, 4)},
                 {QRectF(2.5, -4, 1, 1), QRectF(1.5, -2, 3, 4)}}),
    [](const testing::TestParamInfo<ListCase>& info) { return std::string(info.param.name); });

TEST(FlipRect, MovesBetweenOriginsAndBack)
{
    const QRectF r(10, 20, 30, 40);
    const QRectF flipped = NSFlipRect(r, 100);
    EXPECT_TRUE(NSEqualRects(flipped, QRectF(10, 40, 30, 40)));
    EXPECT_TRUE(NSEqualRects(NSFlipRect(flipped, 100), r));
}

// ---- Breaking random lists ---------------------------------------------------------------------------------------

constexpr int kGrid = 40;

// How many rectangles cover each unit cell of the grid; coordinates are whole numbers inside it.
std::vector<int> coverage(const Rects& rects)
{
    std::vector<int> cells(kGrid * kGrid, 0);
    for (const QRectF& r : rects) {
        for (int y = int(NSMinY(r)); y < int(NSMaxY(r)); ++y)
            for (int x = int(NSMinX(r)); x < int(NSMaxX(r)); ++x)
                ++cells[std::size_t(y * kGrid + x)];
    }
    return cells;
}

Rects randomRects(std::mt19937* random, int count, int originSpread = kGrid - 12)
{
    std::uniform_int_distribution<int> origin(0, originSpread);
    std::uniform_int_distribution<int> side(1, 12);
    Rects rects;
    for (int i = 0; i < count; ++i)
        rects.append(QRectF(origin(*random), origin(*random), side(*random), side(*random)));
    return rects;
}

void expectPairwiseDisjoint(const Rects& rects)
{
    for (qsizetype i = 0; i < rects.size(); ++i)
        for (qsizetype j = i + 1; j < rects.size(); ++j)
            ASSERT_FALSE(NSIntersectsRect(rects[i], rects[j])) << describe({rects[i], rects[j]});
}

class RandomRects : public testing::TestWithParam<unsigned> {};

TEST_P(RandomRects, MergeGivesDisjointRectanglesOverTheSameArea)
{
    std::mt19937 random(GetParam());
    for (int round = 0; round < 20; ++round) {
        const Rects input = randomRects(&random, 2 + round % 30);
        const Rects merged = NSMergeRects(input);
        expectPairwiseDisjoint(merged);
        const std::vector<int> before = coverage(input);
        const std::vector<int> after = coverage(merged);
        for (std::size_t cell = 0; cell < before.size(); ++cell)
            ASSERT_EQ(after[cell], before[cell] > 0 ? 1 : 0) << "cell " << cell << " of " << describe(input);
    }
}

TEST_P(RandomRects, BreakingAPairCoversExactlyItsUnion)
{
    std::mt19937 random(GetParam());
    int broken = 0;
    for (int round = 0; round < 400; ++round) {
        const Rects pair = randomRects(&random, 2, 8);
        Rects pieces;
        if (!NSBreakOverlappingRects(&pieces, pair[0], pair[1])) {
            // Only pairs without a shared area, or those the exchanged order breaks, are refused.
            if (NSIntersectsRect(pair[0], pair[1])) {
                ASSERT_TRUE(NSBreakOverlappingRects(nullptr, pair[1], pair[0])) << describe(pair);
            }
            continue;
        }
        ++broken;
        expectPairwiseDisjoint(pieces);
        const std::vector<int> before = coverage(pair);
        const std::vector<int> after = coverage(pieces);
        for (std::size_t cell = 0; cell < before.size(); ++cell)
            ASSERT_EQ(after[cell], before[cell] > 0 ? 1 : 0) << describe(pair) << " -> " << describe(pieces);
    }
    EXPECT_GT(broken, 100);  // the draw must exercise the breaking, not only refusals
}

// The list functions skip pairs that already failed; the order of their result must still be that of the plain
// scan, which restarts from the first pair after every change.
Rects plainMergeScan(const Rects& input)
{
    Rects rects = input;
    for (bool changed = true; changed;) {
        changed = false;
        for (qsizetype i = 0; i < rects.size() && !changed; ++i)
            for (qsizetype j = 0; j < rects.size() && !changed; ++j) {
                Rects pieces;
                if (i != j && NSBreakOverlappingRects(&pieces, rects[i], rects[j])) {
                    rects.removeAt(std::max(i, j));
                    rects.removeAt(std::min(i, j));
                    rects.append(pieces);
                    changed = true;
                }
            }
    }
    return rects;
}

TEST_P(RandomRects, MergeKeepsTheOrderOfThePlainScan)
{
    std::mt19937 random(GetParam());
    for (int round = 0; round < 20; ++round) {
        const Rects input = randomRects(&random, 5 + round);
        EXPECT_RECTS(NSMergeRects(input), plainMergeScan(input));
    }
}

// Coordinates that are not whole numbers make the piece arithmetic round; merging must still end with disjoint
// rectangles whose area matches the input's union.
TEST_P(RandomRects, MergeOfFractionalRectanglesEndsDisjoint)
{
    std::mt19937 random(GetParam());
    std::uniform_real_distribution<double> origin(0.0, 30.0);
    std::uniform_real_distribution<double> side(0.01, 10.0);
    for (int round = 0; round < 10; ++round) {
        Rects input;
        for (int i = 0; i < 25; ++i)
            input.append(QRectF(origin(random), origin(random), side(random), side(random)));
        const Rects merged = NSMergeRects(input);
        expectPairwiseDisjoint(merged);

        // Area of the input's union by cells between every distinct edge.
        std::set<double> xs, ys;
        for (const QRectF& r : input) {
            xs.insert({NSMinX(r), NSMaxX(r)});
            ys.insert({NSMinY(r), NSMaxY(r)});
        }
        const std::vector<double> ex(xs.begin(), xs.end()), ey(ys.begin(), ys.end());
        double unionArea = 0;
        for (std::size_t i = 0; i + 1 < ex.size(); ++i)
            for (std::size_t j = 0; j + 1 < ey.size(); ++j) {
                const QPointF centre((ex[i] + ex[i + 1]) / 2, (ey[j] + ey[j + 1]) / 2);
                if (std::any_of(input.cbegin(), input.cend(), [&](const QRectF& r) { return NSPointInRect(centre, r); }))
                    unionArea += (ex[i + 1] - ex[i]) * (ey[j + 1] - ey[j]);
            }
        double mergedArea = 0;
        for (const QRectF& r : merged)
            mergedArea += r.width() * r.height();
        EXPECT_NEAR(mergedArea, unionArea, unionArea * 1e-9);
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomRects, testing::Values(1u, 7u, 42u, 2024u, 90210u));

}  // namespace
