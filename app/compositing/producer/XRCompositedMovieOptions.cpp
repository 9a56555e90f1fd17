#include "app/compositing/producer/XRCompositedMovieOptions.h"

#include "platform/KeyedArchiver.h"
#include "platform/KeyedUnarchiver.h"

XRCompositedMovieOptions::XRCompositedMovieOptions(const XRCompositedMovieOptions& other) : platform::Coding(other)
{
    std::lock_guard lock(other.m_mutex);
    m_compositorOptions = other.m_compositorOptions;
    m_exportOptions = other.m_exportOptions;
    m_isQuickTest = other.m_isQuickTest;
}

void XRCompositedMovieOptions::encodeWithCoder(platform::KeyedArchiver& coder) const
{
    std::lock_guard lock(m_mutex);
    coder.encodeObject(platform::CodingPtr(m_compositorOptions), QStringLiteral("compositorOptions"));
    coder.encodeObject(platform::CodingPtr(m_exportOptions), QStringLiteral("exportOptions"));
    coder.encodeBool(m_isQuickTest, QStringLiteral("isQuickTest"));
}

std::shared_ptr<XRCompositedMovieOptions> XRCompositedMovieOptions::decode(platform::KeyedUnarchiver& coder)
{
    XRFrameCompositorOptions::registerClasses();
    platform::registerCodingClass<XRMovieExportOptions>();
    auto options = std::make_shared<XRCompositedMovieOptions>();
    if (coder.containsValueForKey(QStringLiteral("compositorOptions"))) {
        const QVariant value = coder.decodeObjectOfClasses(
            {XRFrameCompositorOptions::codingClassHierarchy().value(0),
             XRCapturedMovieCrop::codingClassHierarchy().value(0), XRCropMovement::codingClassHierarchy().value(0)},
            QStringLiteral("compositorOptions"));
        const auto object = value.value<platform::CodingPtr>();
        options->m_compositorOptions = std::dynamic_pointer_cast<XRFrameCompositorOptions>(object);
        if (object && !options->m_compositorOptions) {
            coder.failWithError(platform::Error(platform::NSCocoaErrorDomain, platform::kCoderReadCorruptError,
                                                {{platform::NSLocalizedDescriptionKey,
                                                  QStringLiteral("The compositor options are of the class %1.")
                                                      .arg(object->className())}}));
            return nullptr;
        }
    }
    options->m_exportOptions = coder.decodeObjectOfClass<XRMovieExportOptions>(QStringLiteral("exportOptions"));
    options->m_isQuickTest = coder.decodeBool(QStringLiteral("isQuickTest"));
    return options;
}

std::shared_ptr<XRFrameCompositorOptions> XRCompositedMovieOptions::compositorOptions() const
{
    std::lock_guard lock(m_mutex);
    return m_compositorOptions;
}

void XRCompositedMovieOptions::setCompositorOptions(std::shared_ptr<XRFrameCompositorOptions> options)
{
    std::lock_guard lock(m_mutex);
    m_compositorOptions = std::move(options);
}

std::shared_ptr<XRMovieExportOptions> XRCompositedMovieOptions::exportOptions() const
{
    std::lock_guard lock(m_mutex);
    return m_exportOptions;
}

void XRCompositedMovieOptions::setExportOptions(std::shared_ptr<XRMovieExportOptions> options)
{
    std::lock_guard lock(m_mutex);
    m_exportOptions = std::move(options);
}

bool XRCompositedMovieOptions::isQuickTest() const
{
    std::lock_guard lock(m_mutex);
    return m_isQuickTest;
}

void XRCompositedMovieOptions::setQuickTest(bool quickTest)
{
    std::lock_guard lock(m_mutex);
    m_isQuickTest = quickTest;
}
