#pragma once

// One compressed video sample from the phone, as the device hands it on: its own copy of the bytes, the format
// it belongs to and its time on the host clock. And the format itself, made only from what we can check: H.264 or
// HEVC of a sane size, with its "avcC" or "hvcC" parameter sets and nothing else of what the phone sent.
//
// Immutable once made; any thread.

#include "platform/MediaTime.h"
#include "platform/SampleBuffer.h"

#include <QByteArray>
#include <QVariantMap>

#include <cstdint>
#include <memory>
#include <optional>

struct RemoteCameraFormat
{
    std::uint32_t codec = 0;  // 'avc1' or 'hvc1'
    std::int32_t width = 0;
    std::int32_t height = 0;
    QByteArray parameterSets;  // the avcC or hvcC record

    static constexpr std::int32_t kMaxDimension = 8192;
    static constexpr qsizetype kMaxParameterSetBytes = 4096;

    // Nothing when the description is not one we accept.
    static std::optional<RemoteCameraFormat> fromDescription(const QVariantMap& description);
    bool isHEVC() const;
    bool operator==(const RemoteCameraFormat&) const = default;
};

struct RemoteCameraSample
{
    QByteArray data;
    std::shared_ptr<const RemoteCameraFormat> format;  // null: the phone sent none with this sample
    std::uint64_t hostTimeNs = 0;
};

// A sample buffer of a phone sample, stamped with `presentationTime`.
std::shared_ptr<platform::SampleBuffer> RemoteCameraSampleBuffer(std::shared_ptr<RemoteCameraSample> sample,
                                                                 platform::MediaTime presentationTime,
                                                                 platform::MediaTime duration = {});
// The same sample with exactly one timing: the given presentation time and duration (decode time as presentation).
std::shared_ptr<platform::SampleBuffer> RetimedSampleBuffer(const platform::SampleBuffer& sampleBuffer,
                                                            platform::MediaTime presentationTime,
                                                            platform::MediaTime decodeTime,
                                                            platform::MediaTime duration);
// Whether the sample needs earlier samples to decode: no IDR picture (H.264) or random-access picture (HEVC) in it.
// A sample of unknown format counts as dependent.
bool SampleBufferDependsOnOthers(const platform::SampleBuffer& sampleBuffer);
bool RemoteCameraSampleDependsOnOthers(const RemoteCameraSample& sample);
