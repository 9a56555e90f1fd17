#pragma once

// A whole set of movie options saved as one preset: any of the video, audio, time, mouse, keyboard, emblem,
// camera and crop records. Absent groups are neither archived nor applied.

#include "app/store/options/XRCameraOptions.h"
#include "app/store/model/XRCapturedMovieCrop.h"
#include "app/store/options/XREmblemOptions.h"
#include "app/store/options/XRKeyboardOptions.h"
#include "app/store/options/XRMouseOptions.h"
#include "app/store/options/XRMovieAudioOptions.h"
#include "app/store/options/XRMovieTimeOptions.h"
#include "app/store/options/XRMovieVideoOptions.h"

#include "platform/Coding.h"

#include <memory>

class XRCapturedMovieOptionsPreset : public platform::Coding
{
public:
    // What a preset is applied to: a recording's options model, which takes each group through its setter.
    class Target
    {
    public:
        virtual ~Target() = default;
        virtual void setVideoOptions(std::shared_ptr<XRMovieVideoOptions> options) = 0;
        virtual void setAudioOptions(std::shared_ptr<XRMovieAudioOptions> options) = 0;
        virtual void setTimeOptions(std::shared_ptr<XRMovieTimeOptions> options) = 0;
        virtual void setMouseOptions(std::shared_ptr<XRMouseOptions> options) = 0;
        virtual void setKeyboardOptions(std::shared_ptr<XRKeyboardOptions> options) = 0;
        virtual void setEmblemOptions(std::shared_ptr<XREmblemOptions> options) = 0;
        virtual void setCameraOptions(std::shared_ptr<XRCameraOptions> options) = 0;
        virtual void setCrop(std::shared_ptr<XRCapturedMovieCrop> crop) = 0;
    };

    static QStringList codingClassHierarchy();
    QStringList classHierarchy() const override { return codingClassHierarchy(); }
    void encodeWithCoder(platform::KeyedArchiver& coder) const override;
    // Each key must hold exactly its record's class; a missing key leaves the group absent.
    static std::shared_ptr<XRCapturedMovieOptionsPreset> decode(platform::KeyedUnarchiver& coder);

    // Hands each group the preset holds to the target, in the order video, audio, time, mouse, keyboard,
    // emblem, camera, crop.
    void applyTo(Target& target) const;

    std::shared_ptr<XRMovieVideoOptions> videoOptions;
    std::shared_ptr<XRMovieAudioOptions> audioOptions;
    std::shared_ptr<XRMovieTimeOptions> timeOptions;
    std::shared_ptr<XRMouseOptions> mouseOptions;
    std::shared_ptr<XRKeyboardOptions> keyboardOptions;
    std::shared_ptr<XREmblemOptions> emblemOptions;
    std::shared_ptr<XRCameraOptions> cameraOptions;
    std::shared_ptr<XRCapturedMovieCrop> crop;
};
