#include "app/export/encoders/PLFrameEncoder.h"

#include "app/compositing/producer/PLCompositedFrameProducer.h"
#include "app/export/encoders/PLVideoSettings.h"
#include "foundation/MVNSErrorBuilder.h"
#include "platform/Bundle.h"
#include "platform/Log.h"

#include <algorithm>
#include <cmath>

namespace {

class ProducerSource final : public PLFrameEncoderFrameSource
{
public:
    explicit ProducerSource(std::shared_ptr<PLCompositedFrameProducer> producer) : m_producer(std::move(producer)) {}
    std::shared_ptr<XRCompositedFrame> consume() override { return m_producer->consume(); }
    bool isCancelled() const override { return m_producer->isCancelled(); }
    void setCancelled(bool cancelled) override { m_producer->setCancelled(cancelled); }

private:
    std::shared_ptr<PLCompositedFrameProducer> m_producer;
};

}  // namespace

std::shared_ptr<PLFrameEncoderFrameSource> PLFrameEncoderFrameSource::forProducer(
    std::shared_ptr<PLCompositedFrameProducer> producer)
{
    return producer ? std::make_shared<ProducerSource>(std::move(producer)) : nullptr;
}

PLFrameEncoderMovie PLFrameEncoderMovie::forProducer(const std::shared_ptr<PLCompositedFrameProducer>& producer)
{
    PLFrameEncoderMovie movie;
    movie.source = PLFrameEncoderFrameSource::forProducer(producer);
    if (!producer)
        return movie;
    const std::shared_ptr<XRCompositedMovie> composited = producer->compositedMovie();
    movie.durationSeconds = composited ? composited->duration() : 0.0;
    const platform::MediaTime frameDuration = producer->frameDuration();
    movie.openSourceAt = [composited, frameDuration](double startSeconds, platform::Error* error)
        -> std::shared_ptr<PLFrameEncoderFrameSource> {
        auto other = PLCompositedFrameProducer::create(composited, error);
        if (!other)
            return nullptr;
        other->setFrameDuration(frameDuration);
        other->startRunningAtMovieTime(platform::MediaTime::fromSeconds(startSeconds, frameDuration.timescale()), false);
        return PLFrameEncoderFrameSource::forProducer(std::move(other));
    };
    return movie;
}

PLFrameEncoder::~PLFrameEncoder() = default;

platform::Error PLFrameEncoder::error() const
{
    std::lock_guard lock(m_errorMutex);
    return m_error;
}

void PLFrameEncoder::setError(const platform::Error& error)
{
    std::lock_guard lock(m_errorMutex);
    if (m_error.isNull())
        m_error = error;
    else
        MVLogString(kMVLogLevelWarning, QStringLiteral("Frame encoder: a later failure too: %1").arg(error.description()));
}

std::uint32_t PLFrameEncoder::CMVideoCodecTypeForAVCodecType(const QString& codec)
{
    using namespace PLVideoSettings;
    static const QString kCodecs[] = {AVVideoCodecTypeHEVC,
                                      AVVideoCodecTypeH264,
                                      AVVideoCodecTypeAppleProRes4444,
                                      AVVideoCodecTypeAppleProRes422,
                                      AVVideoCodecTypeAppleProRes422HQ,
                                      AVVideoCodecTypeAppleProRes422LT,
                                      AVVideoCodecTypeAppleProRes422Proxy};
    for (const QString& known : kCodecs) {
        if (codec == known) {
            const QByteArray c = known.toLatin1();
            return (std::uint32_t(std::uint8_t(c[0])) << 24) | (std::uint32_t(std::uint8_t(c[1])) << 16) |
                   (std::uint32_t(std::uint8_t(c[2])) << 8) | std::uint32_t(std::uint8_t(c[3]));
        }
    }
    return 0;
}

std::uint64_t PLFrameEncoderMovie::frameCount(std::int32_t timescale, std::int64_t frameDuration) const
{
    return std::uint64_t(std::max(0.0, std::floor(durationSeconds * timescale / double(frameDuration) + 1e-9)));
}

platform::Error PLFrameEncoder::malfunctionError(std::int32_t status)
{
    return MVMakeError([&](MVNSErrorBuilder& b) {
        b.setDomain(platform::NSOSStatusErrorDomain);
        b.setCode(kVTVideoEncoderMalfunctionErr);
        b.setLocalizedDescription(QStringLiteral("Tessaro could not export the movie."));
        b.setLocalizedFailureReason(QStringLiteral("The video encoder had an internal malfunction."));
        b.setLocalizedRecoverySuggestion(QStringLiteral("Try exporting the recording again."));
        b.appendUserInfo({{QStringLiteral("status"), status}});
    });
}

platform::Error PLFrameEncoder::videoSettingsRejectedError(const QVariantMap& settings)
{
    return MVMakeError([&](MVNSErrorBuilder& b) {
        b.setDomain(platform::kApplicationErrorDomain);
        b.setCode(kErrorVideoSettingsRejected);
        b.setLocalizedDescription(QStringLiteral("Tessaro could not export the movie."));
        b.setLocalizedFailureReason(QStringLiteral("The video settings were rejected by the video encoder."));
        b.setLocalizedRecoverySuggestion(
            QStringLiteral("Double-check the video encoding settings and contact Morvane support."));
        b.appendUserInfo({{QStringLiteral("settings"), settings},
                          {QStringLiteral("videoSettings"), settings.value(QStringLiteral("videoSettings"))}});
    });
}
