#include "app/compositing/compositor/XRFrameCompositorOptions.h"

#include "platform/KeyedArchiver.h"
#include "platform/KeyedUnarchiver.h"

XRFrameCompositorOptions::XRFrameCompositorOptions(const XRFrameCompositorOptions& other) : platform::Coding(other)
{
    std::lock_guard lock(other.m_mutex);
    m_mouseOptions = other.m_mouseOptions;
    m_keyboardOptions = other.m_keyboardOptions;
    m_emblemOptions = other.m_emblemOptions;
    m_cameraOptions = other.m_cameraOptions;
    m_userGammaValue = other.m_userGammaValue;
    m_inputColorProfileData = other.m_inputColorProfileData;
    m_outputColorProfileData = other.m_outputColorProfileData;
    m_crop = other.m_crop;
    m_cropMovement = other.m_cropMovement;
}

std::shared_ptr<XRFrameCompositorOptions> XRFrameCompositorOptions::copy() const
{
    auto options = std::make_shared<XRFrameCompositorOptions>(*this);
    if (options->m_mouseOptions)
        options->m_mouseOptions = options->m_mouseOptions->copy();
    if (options->m_keyboardOptions)
        options->m_keyboardOptions = options->m_keyboardOptions->copy();
    if (options->m_emblemOptions)
        options->m_emblemOptions = options->m_emblemOptions->copy();
    if (options->m_cameraOptions)
        options->m_cameraOptions = options->m_cameraOptions->copy();
    return options;
}

void XRFrameCompositorOptions::registerClasses()
{
    platform::registerCodingClass<XRFrameCompositorOptions>();
    platform::registerCodingClass<XRMouseOptions>();
    platform::registerCodingClass<XRKeyboardOptions>();
    platform::registerCodingClass<XREmblemOptions>();
    platform::registerCodingClass<XRCameraOptions>();
    platform::registerCodingClass<XRCapturedMovieCrop>();
    platform::registerCodingClass<XRCropMovement>();
}

void XRFrameCompositorOptions::encodeWithCoder(platform::KeyedArchiver& coder) const
{
    std::lock_guard lock(m_mutex);
    coder.encodeObject(platform::CodingPtr(m_mouseOptions), QStringLiteral("mouseOptions"));
    coder.encodeObject(platform::CodingPtr(m_keyboardOptions), QStringLiteral("keyboardOptions"));
    coder.encodeObject(platform::CodingPtr(m_emblemOptions), QStringLiteral("emblemOptions"));
    coder.encodeObject(platform::CodingPtr(m_cameraOptions), QStringLiteral("cameraOptions"));
    coder.encodeDouble(m_userGammaValue, QStringLiteral("userGammaValue"));
    coder.encodeData(m_inputColorProfileData, QStringLiteral("inputColorProfileData"));
    coder.encodeData(m_outputColorProfileData, QStringLiteral("outputColorProfileData"));
    coder.encodeObject(platform::CodingPtr(m_crop), QStringLiteral("crop"));
    coder.encodeObject(platform::CodingPtr(m_cropMovement), QStringLiteral("cropMovement"));
}

std::shared_ptr<XRFrameCompositorOptions> XRFrameCompositorOptions::decode(platform::KeyedUnarchiver& coder)
{
    registerClasses();
    auto options = std::make_shared<XRFrameCompositorOptions>();
    options->m_mouseOptions = coder.decodeObjectOfClass<XRMouseOptions>(QStringLiteral("mouseOptions"));
    options->m_keyboardOptions = coder.decodeObjectOfClass<XRKeyboardOptions>(QStringLiteral("keyboardOptions"));
    options->m_emblemOptions = coder.decodeObjectOfClass<XREmblemOptions>(QStringLiteral("emblemOptions"));
    options->m_cameraOptions = coder.decodeObjectOfClass<XRCameraOptions>(QStringLiteral("cameraOptions"));
    options->m_userGammaValue = coder.decodeDouble(QStringLiteral("userGammaValue"));
    const QVariant input = coder.decodeObjectOfClass(platform::kNSDataClass, QStringLiteral("inputColorProfileData"));
    if (!input.isNull())
        options->m_inputColorProfileData = input.toByteArray();
    const QVariant output = coder.decodeObjectOfClass(platform::kNSDataClass, QStringLiteral("outputColorProfileData"));
    if (!output.isNull())
        options->m_outputColorProfileData = output.toByteArray();
    options->m_crop = coder.decodeObjectOfClass<XRCapturedMovieCrop>(QStringLiteral("crop"));
    options->m_cropMovement = coder.decodeObjectOfClass<XRCropMovement>(QStringLiteral("cropMovement"));
    return options;
}

#define XR_OPTIONS_PROPERTY(Type, getter, setter, member)                                                    \
    Type XRFrameCompositorOptions::getter() const                                                            \
    {                                                                                                        \
        std::lock_guard lock(m_mutex);                                                                       \
        return member;                                                                                       \
    }                                                                                                        \
    void XRFrameCompositorOptions::setter(Type value)                                                        \
    {                                                                                                        \
        std::lock_guard lock(m_mutex);                                                                       \
        member = std::move(value);                                                                           \
    }

XR_OPTIONS_PROPERTY(std::shared_ptr<XRMouseOptions>, mouseOptions, setMouseOptions, m_mouseOptions)
XR_OPTIONS_PROPERTY(std::shared_ptr<XRKeyboardOptions>, keyboardOptions, setKeyboardOptions, m_keyboardOptions)
XR_OPTIONS_PROPERTY(std::shared_ptr<XREmblemOptions>, emblemOptions, setEmblemOptions, m_emblemOptions)
XR_OPTIONS_PROPERTY(std::shared_ptr<XRCameraOptions>, cameraOptions, setCameraOptions, m_cameraOptions)
XR_OPTIONS_PROPERTY(double, userGammaValue, setUserGammaValue, m_userGammaValue)
XR_OPTIONS_PROPERTY(std::shared_ptr<XRCapturedMovieCrop>, crop, setCrop, m_crop)
XR_OPTIONS_PROPERTY(std::shared_ptr<XRCropMovement>, cropMovement, setCropMovement, m_cropMovement)

QByteArray XRFrameCompositorOptions::inputColorProfileData() const
{
    std::lock_guard lock(m_mutex);
    return m_inputColorProfileData;
}

void XRFrameCompositorOptions::setInputColorProfileData(const QByteArray& data)
{
    std::lock_guard lock(m_mutex);
    m_inputColorProfileData = data;
}

QByteArray XRFrameCompositorOptions::outputColorProfileData() const
{
    std::lock_guard lock(m_mutex);
    return m_outputColorProfileData;
}

void XRFrameCompositorOptions::setOutputColorProfileData(const QByteArray& data)
{
    std::lock_guard lock(m_mutex);
    m_outputColorProfileData = data;
}
