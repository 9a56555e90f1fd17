#include "foundation/ImageAdditions.h"

#include <gtest/gtest.h>

namespace {

platform::Image imageOf(std::initializer_list<QSize> sizes)
{
    platform::Image image(QSizeF(16, 16));
    for (QSize size : sizes)
        image.addRepresentation(QImage(size, QImage::Format_ARGB32_Premultiplied));
    return image;
}

struct SmallestCase {
    const char* name;
    std::initializer_list<QSize> sizes;
    QSize expected;
    int expectedIndex;  // -1: none
};

TEST(SmallestBitmapRep, LaterRepWinsWhenNarrowerOrElseLower)
{
    const SmallestCase cases[] = {
        {"lower but wider wins", {{32, 16}, {64, 8}}, {64, 8}, 1},
        {"1x and 2x cursor pictures", {{32, 32}, {64, 64}}, {32, 32}, 0},
        {"2x first", {{64, 64}, {32, 32}}, {32, 32}, 1},
        {"equal sizes keep the first", {{20, 20}, {20, 20}}, {20, 20}, 0},
        {"no representation", {}, {}, -1},
    };
    for (const SmallestCase& c : cases) {
        const platform::Image image = imageOf(c.sizes);
        const QImage pick = appkit::smallestBitmapRep(image);
        if (c.expectedIndex < 0) {
            EXPECT_TRUE(pick.isNull()) << c.name;
            continue;
        }
        EXPECT_EQ(pick.size(), c.expected) << c.name;
        EXPECT_EQ(pick.constBits(), image.representations()[c.expectedIndex].constBits()) << c.name;
    }
}

}  // namespace
