#include "app/store/options/XRCapturedMovieOptionsPreset.h"

#include "platform/KeyedArchiver.h"
#include "platform/KeyedUnarchiver.h"

namespace {
const QString kVideoOptionsKey = QStringLiteral("videoOptions");
const QString kAudioOptionsKey = QStringLiteral("audioOptions");
const QString kTimeOptionsKey = QStringLiteral("timeOptions");
const QString kEmblemOptionsKey = QStringLiteral("emblemOptions");
const QString kCameraOptionsKey = QStringLiteral("cameraOptions");
const QString kMouseOptionsKey = QStringLiteral("mouseOptions");
const QString kKeyboardOptionsKey = QStringLiteral("keyboardOptions");
const QString kCropKey = QStringLiteral("crop");

template <class T>
void encodeGroup(platform::KeyedArchiver& coder, const std::shared_ptr<T>& group, const QString& key)
{
    if (group)
        coder.encodeObject(platform::CodingPtr(group), key);
}
}  // namespace

QStringList XRCapturedMovieOptionsPreset::codingClassHierarchy()
{
    return {QStringLiteral("XRCapturedMovieOptionsPreset"), platform::kNSObjectClass};
}

void XRCapturedMovieOptionsPreset::encodeWithCoder(platform::KeyedArchiver& coder) const
{
    encodeGroup(coder, videoOptions, kVideoOptionsKey);
    encodeGroup(coder, audioOptions, kAudioOptionsKey);
    encodeGroup(coder, timeOptions, kTimeOptionsKey);
    encodeGroup(coder, emblemOptions, kEmblemOptionsKey);
    encodeGroup(coder, cameraOptions, kCameraOptionsKey);
    encodeGroup(coder, mouseOptions, kMouseOptionsKey);
    encodeGroup(coder, keyboardOptions, kKeyboardOptionsKey);
    encodeGroup(coder, crop, kCropKey);
}

std::shared_ptr<XRCapturedMovieOptionsPreset> XRCapturedMovieOptionsPreset::decode(platform::KeyedUnarchiver& coder)
{
    auto preset = std::make_shared<XRCapturedMovieOptionsPreset>();
    preset->videoOptions = coder.decodeObjectOfClass<XRMovieVideoOptions>(kVideoOptionsKey);
    preset->audioOptions = coder.decodeObjectOfClass<XRMovieAudioOptions>(kAudioOptionsKey);
    preset->timeOptions = coder.decodeObjectOfClass<XRMovieTimeOptions>(kTimeOptionsKey);
    preset->emblemOptions = coder.decodeObjectOfClass<XREmblemOptions>(kEmblemOptionsKey);
    preset->cameraOptions = coder.decodeObjectOfClass<XRCameraOptions>(kCameraOptionsKey);
    preset->mouseOptions = coder.decodeObjectOfClass<XRMouseOptions>(kMouseOptionsKey);
    preset->keyboardOptions = coder.decodeObjectOfClass<XRKeyboardOptions>(kKeyboardOptionsKey);
    preset->crop = coder.decodeObjectOfClass<XRCapturedMovieCrop>(kCropKey);
    return preset;
}

void XRCapturedMovieOptionsPreset::applyTo(Target& target) const
{
    if (videoOptions)
        target.setVideoOptions(videoOptions);
    if (audioOptions)
        target.setAudioOptions(audioOptions);
    if (timeOptions)
        target.setTimeOptions(timeOptions);
    if (mouseOptions)
        target.setMouseOptions(mouseOptions);
    if (keyboardOptions)
        target.setKeyboardOptions(keyboardOptions);
    if (emblemOptions)
        target.setEmblemOptions(emblemOptions);
    if (cameraOptions)
        target.setCameraOptions(cameraOptions);
    if (crop)
        target.setCrop(crop);
}
