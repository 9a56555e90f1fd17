#pragma once

// The playback-speed setting of a recording. A copyable value, archived into the recording's Options file and
// movie-options presets.

#include "platform/Coding.h"
#include "foundation/MVObservable.h"

#include <memory>

class XRMovieTimeOptions : public MVObservable, public platform::Coding
{
public:
    // timeScaleOption: 0 normal speed, 1 a speed in percent, 2 a duration factor, 3 a speed factor.
    static const MVObservableClass& staticObservableClass();
    const MVObservableClass& observableClass() const override { return staticObservableClass(); }

    static QStringList codingClassHierarchy();
    QStringList classHierarchy() const override { return codingClassHierarchy(); }
    void encodeWithCoder(platform::KeyedArchiver& coder) const override;
    static std::shared_ptr<XRMovieTimeOptions> decode(platform::KeyedUnarchiver& coder);

    std::shared_ptr<XRMovieTimeOptions> copy() const { return std::make_shared<XRMovieTimeOptions>(*this); }

    qint64 timeScaleOption() const { return m_timeScaleOption; }
    void setTimeScaleOption(qint64 option) { m_timeScaleOption = option; }
    double timeScaleValue() const { return m_timeScaleValue; }
    void setTimeScaleValue(double value) { m_timeScaleValue = value; }

    // The factor by which a trimmed recording's duration is multiplied to give the movie's duration.
    double timeScalar() const;

    // An empty "timeScaleValue" becomes 1.
    bool validateValue(QVariant* value, const QString& key, platform::Error* error) override;

    bool operator==(const XRMovieTimeOptions& other) const
    {
        return m_timeScaleOption == other.m_timeScaleOption && m_timeScaleValue == other.m_timeScaleValue;
    }

private:
    qint64 m_timeScaleOption = 0;
    double m_timeScaleValue = 1.0;
};
