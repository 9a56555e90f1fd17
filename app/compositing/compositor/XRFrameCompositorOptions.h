#pragma once

#include "app/store/options/XRCameraOptions.h"
#include "app/store/model/XRCapturedMovieCrop.h"
#include "app/store/library/XRCropMovement.h"
#include "app/store/options/XREmblemOptions.h"
#include "app/store/options/XRKeyboardOptions.h"
#include "app/store/options/XRMouseOptions.h"
#include "platform/Coding.h"

#include <QByteArray>

#include <memory>
#include <mutex>

// Everything a frame compositor is configured with; part of the composited-movie options the application
// archives for the export process. A copy copies the four option records and shares the profiles, the crop and
// the crop movement. Thread-safe: each property is read and written whole.
class XRFrameCompositorOptions : public platform::Coding
{
public:
    XRFrameCompositorOptions() = default;
    XRFrameCompositorOptions(const XRFrameCompositorOptions& other);

    static QStringList codingClassHierarchy()
    {
        return {QStringLiteral("XRFrameCompositorOptions"), platform::kNSObjectClass};
    }
    QStringList classHierarchy() const override { return codingClassHierarchy(); }
    void encodeWithCoder(platform::KeyedArchiver& coder) const override;
    // A missing "userGammaValue" reads 0.0; every other missing key keeps its default. The crop and the crop
    // movement are taken only as objects of exactly their own classes.
    static std::shared_ptr<XRFrameCompositorOptions> decode(platform::KeyedUnarchiver& coder);
    std::shared_ptr<XRFrameCompositorOptions> copy() const;

    std::shared_ptr<XRMouseOptions> mouseOptions() const;
    void setMouseOptions(std::shared_ptr<XRMouseOptions> options);
    std::shared_ptr<XRKeyboardOptions> keyboardOptions() const;
    void setKeyboardOptions(std::shared_ptr<XRKeyboardOptions> options);
    std::shared_ptr<XREmblemOptions> emblemOptions() const;
    void setEmblemOptions(std::shared_ptr<XREmblemOptions> options);
    std::shared_ptr<XRCameraOptions> cameraOptions() const;
    void setCameraOptions(std::shared_ptr<XRCameraOptions> options);
    double userGammaValue() const;
    void setUserGammaValue(double gamma);
    QByteArray inputColorProfileData() const;
    void setInputColorProfileData(const QByteArray& data);
    QByteArray outputColorProfileData() const;
    void setOutputColorProfileData(const QByteArray& data);
    std::shared_ptr<XRCapturedMovieCrop> crop() const;
    void setCrop(std::shared_ptr<XRCapturedMovieCrop> crop);
    std::shared_ptr<XRCropMovement> cropMovement() const;
    void setCropMovement(std::shared_ptr<XRCropMovement> movement);

    static void registerClasses();

private:
    mutable std::mutex m_mutex;  // guards every field below
    std::shared_ptr<XRMouseOptions> m_mouseOptions;
    std::shared_ptr<XRKeyboardOptions> m_keyboardOptions;
    std::shared_ptr<XREmblemOptions> m_emblemOptions;
    std::shared_ptr<XRCameraOptions> m_cameraOptions;
    double m_userGammaValue = 1.0;
    QByteArray m_inputColorProfileData;
    QByteArray m_outputColorProfileData;
    std::shared_ptr<XRCapturedMovieCrop> m_crop;
    std::shared_ptr<XRCropMovement> m_cropMovement;
};
