#include "PipeWireTestSource.h"
#include "WaylandSession.h"

#include "platform/PipeWireStream.h"

#include <thread>

#include <sys/socket.h>
#include <unistd.h>

using platform::PipeWireStream;

namespace {

// What the consumer saw, copied out of the callback.
struct Delivery {
    QImage picture;  // null when the buffer had none
    bool hasDamage = false;
    std::vector<QRect> damage;
    std::optional<platform::PipeWireCursor> cursor;
};

class Collector
{
public:
    PipeWireStream::Callbacks callbacks()
    {
        PipeWireStream::Callbacks callbacks;
        callbacks.frame = [this](const platform::PipeWireFrameView& view) {
            Delivery delivery;
            if (view.data)
                delivery.picture = QImage(view.data, view.width, view.height, qsizetype(view.bytesPerRow),
                                          QImage::Format_RGB32)
                                       .copy();
            delivery.hasDamage = view.hasDamage;
            delivery.damage.assign(view.damage.begin(), view.damage.begin() + view.damageCount);
            if (view.cursor)
                delivery.cursor = *view.cursor;
            std::unique_lock lock(m_mutex);
            m_deliveries.push_back(std::move(delivery));
            m_changed.notify_all();
            // A slow consumer: the producer's next buffers wait meanwhile.
            m_changed.wait_for(lock, std::chrono::seconds(5), [this] { return !m_holding; });
        };
        callbacks.stateChanged = [this](PipeWireStream::State state, const QString&) {
            std::lock_guard lock(m_mutex);
            m_states.push_back(state);
            m_changed.notify_all();
        };
        return callbacks;
    }
    // The next delivery after the `index`th.
    std::optional<Delivery> waitForDelivery(std::size_t index)
    {
        std::unique_lock lock(m_mutex);
        if (!m_changed.wait_for(lock, std::chrono::seconds(5), [&] { return m_deliveries.size() > index; }))
            return std::nullopt;
        return m_deliveries[index];
    }
    bool waitForState(PipeWireStream::State wanted)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(5), [&] {
            return std::find(m_states.begin(), m_states.end(), wanted) != m_states.end();
        });
    }
    // Forgets the states seen so far, so a wait sees only what comes next.
    void clearStates()
    {
        std::lock_guard lock(m_mutex);
        m_states.clear();
    }
    // While held, the consumer stays in its frame callback after the next delivery.
    void hold(bool holding)
    {
        std::lock_guard lock(m_mutex);
        m_holding = holding;
        m_changed.notify_all();
    }
    std::size_t deliveries()
    {
        std::lock_guard lock(m_mutex);
        return m_deliveries.size();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Delivery> m_deliveries;
    std::vector<PipeWireStream::State> m_states;
    bool m_holding = false;
};

QImage pattern(int width, int height, int seed)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb((x * 7 + seed) & 0xff, (y * 5 + seed * 3) & 0xff, ((x ^ y) + seed) & 0xff));
    return image;
}

struct Connected {
    std::unique_ptr<PipeWireTestSource> source;
    Collector collector;
    std::unique_ptr<PipeWireStream> stream;
};

void connect(Connected& c, int width, int height)
{
    c.source = std::make_unique<PipeWireTestSource>(width, height);
    const std::uint32_t node = c.source->waitForNodeId();
    ASSERT_NE(node, 0u);
    platform::Error error;
    c.stream = PipeWireStream::open(-1, node, c.collector.callbacks(), &error);
    ASSERT_TRUE(c.stream) << qPrintable(error.description());
    ASSERT_TRUE(c.source->waitForStreaming());
    ASSERT_TRUE(c.collector.waitForState(PipeWireStream::State::Streaming));
}

}  // namespace

TEST(PipeWireStream, DeliversPicturesWithWhatChangedAndThePointer)
{
    SKIP_WITHOUT_WAYLAND_SESSION();
    Connected c;
    ASSERT_NO_FATAL_FAILURE(connect(c, 320, 240));
    EXPECT_EQ(c.stream->size(), QSize(320, 240));

    QImage arrow(16, 16, QImage::Format_ARGB32);
    arrow.fill(qRgba(255, 0, 0, 255));
    const QImage first = pattern(320, 240, 1);
    ASSERT_TRUE(c.source->send(first, std::nullopt, PipeWireTestSource::Pointer{{100, 50}, {3, 4}, arrow}));
    std::optional<Delivery> d = c.collector.waitForDelivery(0);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->picture, first);
    EXPECT_TRUE(d->hasDamage);
    EXPECT_EQ(d->damage, std::vector<QRect>{QRect(0, 0, 320, 240)});
    ASSERT_TRUE(d->cursor);
    EXPECT_TRUE(d->cursor->visible);
    EXPECT_EQ(d->cursor->position, QPoint(100, 50));
    EXPECT_EQ(d->cursor->hotspot, QPoint(3, 4));
    ASSERT_EQ(d->cursor->image.size(), QSize(16, 16));
    EXPECT_EQ(d->cursor->image.pixel(8, 8), qRgba(255, 0, 0, 255));

    // Nothing changed but the pointer moved, without a new bitmap: the bitmap stays, the damage list is empty.
    ASSERT_TRUE(c.source->send(QImage(), std::vector<QRect>{}, PipeWireTestSource::Pointer{{200, 60}, {}, {}}));
    d = c.collector.waitForDelivery(1);
    ASSERT_TRUE(d);
    EXPECT_TRUE(d->hasDamage);
    EXPECT_TRUE(d->damage.empty());
    ASSERT_TRUE(d->cursor);
    EXPECT_EQ(d->cursor->position, QPoint(200, 60));
    EXPECT_EQ(d->cursor->hotspot, QPoint(3, 4));
    EXPECT_EQ(d->cursor->image.size(), QSize(16, 16));

    // A changed area, clipped to the picture.
    const QImage second = pattern(320, 240, 2);
    ASSERT_TRUE(c.source->send(second, std::vector<QRect>{QRect(10, 20, 30, 40), QRect(300, 230, 50, 50)}));
    d = c.collector.waitForDelivery(2);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->picture, second);
    EXPECT_EQ(d->damage, (std::vector<QRect>{QRect(10, 20, 30, 40), QRect(300, 230, 20, 10)}));
}

// A consumer that falls behind gets only the newest of the waiting buffers, with the changes of the ones it
// skipped: an area changed in a skipped buffer is still changed in the newest picture.
TEST(PipeWireStream, ASkippedBufferLeavesItsChangesInTheNewestOnesDamage)
{
    SKIP_WITHOUT_WAYLAND_SESSION();
    Connected c;
    ASSERT_NO_FATAL_FAILURE(connect(c, 320, 240));
    const QRect first(10, 10, 20, 20), second(100, 100, 5, 5);
    // Two pictures sent while a delivery is held wait together for the stream, which then hands out the newest
    // with both pictures' changes. A loaded machine may pass the second on late (each then comes with its own
    // changes), or the daemon may put the second in place of the first before the stream sees either: try again.
    std::size_t next = 0;
    for (int attempt = 0; attempt < 5; ++attempt) {
        const int seed = 1 + attempt * 3;
        c.collector.hold(true);
        ASSERT_TRUE(c.source->send(pattern(320, 240, seed), std::nullopt));
        ASSERT_TRUE(c.collector.waitForDelivery(next++));
        ASSERT_TRUE(c.source->send(pattern(320, 240, seed + 1), std::vector<QRect>{first}));
        ASSERT_TRUE(c.source->send(pattern(320, 240, seed + 2), std::vector<QRect>{second}));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        c.collector.hold(false);
        std::optional<Delivery> d = c.collector.waitForDelivery(next++);
        ASSERT_TRUE(d);
        if (d->picture == pattern(320, 240, seed + 1)) {
            EXPECT_EQ(d->damage, (std::vector<QRect>{first}));
            d = c.collector.waitForDelivery(next++);
            ASSERT_TRUE(d);
            EXPECT_EQ(d->picture, pattern(320, 240, seed + 2));
            EXPECT_EQ(d->damage, (std::vector<QRect>{second}));
            continue;
        }
        ASSERT_EQ(d->picture, pattern(320, 240, seed + 2));
        EXPECT_TRUE(d->hasDamage);
        if (d->damage == std::vector<QRect>{second})
            continue;  // the daemon replaced the first picture: the stream never saw it
        EXPECT_EQ(d->damage, (std::vector<QRect>{first, second}));
        return;
    }
    GTEST_SKIP() << "the two pictures never waited together for the stream on this machine";
}

TEST(PipeWireStream, TheProducerGoingAwayLeavesTheStreamAndStopEndsCallbacks)
{
    SKIP_WITHOUT_WAYLAND_SESSION();
    Connected c;
    ASSERT_NO_FATAL_FAILURE(connect(c, 64, 48));
    c.collector.clearStates();
    c.source->disconnect();
    EXPECT_TRUE(c.collector.waitForState(PipeWireStream::State::Unconnected));
    c.stream->stop();
    c.stream->stop();
    const std::size_t seen = c.collector.deliveries();
    c.source.reset();
    EXPECT_EQ(c.collector.deliveries(), seen);
}

// A socket with no PipeWire daemon behind it (the portal handing out a dead remote): the stream fails at once or
// reports its error state, and never streams.
TEST(PipeWireStream, ARemoteWithoutADaemonNeverStreams)
{
    int sockets[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets), 0);
    ::close(sockets[1]);
    Collector collector;
    platform::Error error;
    auto stream = PipeWireStream::open(sockets[0], 42, collector.callbacks(), &error);
    if (!stream) {
        EXPECT_EQ(error.domain(), platform::PipeWireErrorDomain);
        return;
    }
    EXPECT_TRUE(collector.waitForState(PipeWireStream::State::Error));
    EXPECT_NE(stream->state(), PipeWireStream::State::Streaming);
}
