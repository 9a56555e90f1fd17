#pragma once

// The gamma correction of a recording's picture. A copyable value, archived into the recording's Options file
// and movie-options presets.

#include "platform/Coding.h"
#include "foundation/MVObservable.h"

#include <memory>

class XRMovieVideoOptions : public MVObservable, public platform::Coding
{
public:
    static constexpr double kMinimumGamma = 0.5;
    static constexpr double kMaximumGamma = 2.0;

    static const MVObservableClass& staticObservableClass();
    const MVObservableClass& observableClass() const override { return staticObservableClass(); }

    static QStringList codingClassHierarchy();
    QStringList classHierarchy() const override { return codingClassHierarchy(); }
    void encodeWithCoder(platform::KeyedArchiver& coder) const override;
    // A missing key reads as 0, which the clamp makes 0.5.
    static std::shared_ptr<XRMovieVideoOptions> decode(platform::KeyedUnarchiver& coder);

    std::shared_ptr<XRMovieVideoOptions> copy() const { return std::make_shared<XRMovieVideoOptions>(*this); }

    // Clamped to 0.5 to 2.0.
    double userGammaValue() const { return m_userGammaValue; }
    void setUserGammaValue(double gamma);

    bool operator==(const XRMovieVideoOptions& other) const { return m_userGammaValue == other.m_userGammaValue; }

private:
    double m_userGammaValue = 1.0;
};
