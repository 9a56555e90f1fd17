#include "app/store/codec/XRRunLengthCoding.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

std::vector<std::uint8_t> bytesOf(const std::vector<std::uint32_t>& values)
{
    std::vector<std::uint8_t> bytes(values.size() * 4);
    std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

std::vector<std::uint8_t> compress(const std::vector<std::uint32_t>& values)
{
    const auto in = bytesOf(values);
    std::vector<std::uint8_t> out(in.size() * 5 / 4 + 8);
    std::size_t length = out.size();
    EXPECT_TRUE(RLECompress32bit(in.data(), in.size(), out.data(), &length));
    out.resize(length);
    return out;
}

std::vector<std::uint32_t> uncompress(const std::vector<std::uint8_t>& coded, std::size_t capacity = 1 << 16)
{
    // Exactly sized heap copies: reading or writing one byte past either shows under AddressSanitizer.
    std::unique_ptr<std::uint8_t[]> in(new std::uint8_t[coded.size()]);
    std::memcpy(in.get(), coded.data(), coded.size());
    std::unique_ptr<std::uint8_t[]> out(new std::uint8_t[capacity]);
    std::size_t length = capacity;
    RLEUncompress32bit(in.get(), coded.size(), out.get(), &length);
    std::vector<std::uint32_t> values(length / 4);
    std::memcpy(values.data(), out.get(), values.size() * 4);
    return values;
}

constexpr std::uint32_t a = 0xAAAAAAAA, b = 0xBBBBBBBB;

TEST(RunLength32, RunsAreTheValueTwiceAndACount)
{
    const auto coded = compress({a, a, a, b});
    ASSERT_EQ(coded.size(), 13u);
    std::uint32_t first, second;
    std::memcpy(&first, coded.data(), 4);
    std::memcpy(&second, coded.data() + 4, 4);
    EXPECT_EQ(first, a);
    EXPECT_EQ(second, a);
    EXPECT_EQ(coded[8], 3);
    EXPECT_EQ(uncompress(coded), (std::vector<std::uint32_t>{a, a, a, b}));
}

TEST(RunLength32, LongRunsSplitAt255)
{
    const std::vector<std::uint32_t> values(300, a);
    const auto coded = compress(values);
    ASSERT_EQ(coded.size(), 18u);
    EXPECT_EQ(coded[8], 255);
    EXPECT_EQ(coded[17], 45);
    EXPECT_EQ(uncompress(coded), values);
}

TEST(RunLength32, PairWithoutCountAtTheEndIsWrittenTwice)
{
    EXPECT_EQ(uncompress(bytesOf({b, a, a})), (std::vector<std::uint32_t>{b, a, a}));
    EXPECT_EQ(compress({b, a, a}), bytesOf({b, a, a}));
}

TEST(RunLength32, ZeroCountWritesNothing)
{
    std::vector<std::uint8_t> coded = bytesOf({a, a});
    coded.push_back(0);
    const auto tail = bytesOf({b});
    coded.insert(coded.end(), tail.begin(), tail.end());
    EXPECT_EQ(uncompress(coded), (std::vector<std::uint32_t>{b}));
}

TEST(RunLength32, DecoderStopsAtItsCapacity)
{
    // 9 bytes that expand to 255 values, into room for 10.
    std::vector<std::uint8_t> coded = bytesOf({a, a});
    coded.push_back(255);
    std::vector<std::uint8_t> out(40);
    std::size_t length = out.size();
    EXPECT_FALSE(RLEUncompress32bit(coded.data(), coded.size(), out.data(), &length));
    EXPECT_EQ(length, 40u);
}

TEST(RunLength32, ShortTailsNeverReadPastTheInput)
{
    for (std::size_t extra = 1; extra <= 3; ++extra) {
        std::vector<std::uint8_t> coded = bytesOf({a});
        coded.insert(coded.end(), extra, 0xAA);  // 5 to 7 bytes: too short for a pair
        const auto values = uncompress(coded);
        ASSERT_GE(values.size(), 1u) << extra;
        EXPECT_EQ(values[0], a);
    }
}

}  // namespace
