#include "app/movies-ui/XRCapturedMovieOptionsCopying.h"

#include "app/store/library/XRCapturedMovieOptions.h"
#include "app/store/options/XRCapturedMovieOptionsPreset.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

void XRCapturedMovieOptionsCopying::applyTo(XRCapturedMovieOptions& target) const
{
    if (!options)
        return;
    const XRCapturedMovieOptions& source = *options;
    if (copyMouse)
        target.setMouseOptions(source.mouseOptions());
    if (copyKeyboard)
        target.setKeyboardOptions(source.keyboardOptions());
    if (copyEmblem)
        target.setEmblemOptions(source.emblemOptions());
    if (copyCamera)
        target.setCameraOptions(source.cameraOptions());
    if (copyBrightness && source.videoOptions()) {
        auto video = target.videoOptions() ? target.videoOptions()->copy() : std::make_shared<XRMovieVideoOptions>();
        video->setUserGammaValue(source.videoOptions()->userGammaValue());
        target.setVideoOptions(video);
    }
    if (copyAudioBalance && source.audioOptions()) {
        auto audio = target.audioOptions() ? target.audioOptions()->copy() : std::make_shared<XRMovieAudioOptions>();
        audio->setSystemAudioVolume(source.audioOptions()->systemAudioVolume());
        audio->setMicrophoneAudioVolume(source.audioOptions()->microphoneAudioVolume());
        target.setAudioOptions(audio);
    }
    if (copyTimelapse && source.timeOptions()) {
        auto time = target.timeOptions() ? target.timeOptions()->copy() : std::make_shared<XRMovieTimeOptions>();
        time->setTimeScaleOption(source.timeOptions()->timeScaleOption());
        time->setTimeScaleValue(source.timeOptions()->timeScaleValue());
        target.setTimeOptions(time);
    }
    if (copyCropping)
        target.setCrop(source.crop());
}

std::shared_ptr<XRCapturedMovieOptionsPreset> XRCapturedMovieOptionsCopying::presetFrom(const XRCapturedMovieOptions& s) const
{
    auto preset = std::make_shared<XRCapturedMovieOptionsPreset>();
    if (copyBrightness && s.videoOptions())
        preset->videoOptions = s.videoOptions()->copy();
    if (copyAudioBalance && s.audioOptions())
        preset->audioOptions = s.audioOptions()->copy();
    if (copyTimelapse && s.timeOptions())
        preset->timeOptions = s.timeOptions()->copy();
    if (copyMouse && s.mouseOptions())
        preset->mouseOptions = s.mouseOptions()->copy();
    if (copyKeyboard && s.keyboardOptions())
        preset->keyboardOptions = s.keyboardOptions()->copy();
    if (copyEmblem && s.emblemOptions())
        preset->emblemOptions = s.emblemOptions()->copy();
    if (copyCamera && s.cameraOptions())
        preset->cameraOptions = s.cameraOptions()->copy();
    if (copyCropping && s.crop())
        preset->crop = s.crop()->copy();
    return preset;
}

namespace {

class OptionsTarget : public XRCapturedMovieOptionsPreset::Target
{
public:
    explicit OptionsTarget(XRCapturedMovieOptions& options) : m_options(options) {}
    void setVideoOptions(std::shared_ptr<XRMovieVideoOptions> o) override { m_options.setVideoOptions(o); }
    void setAudioOptions(std::shared_ptr<XRMovieAudioOptions> o) override { m_options.setAudioOptions(o); }
    void setTimeOptions(std::shared_ptr<XRMovieTimeOptions> o) override { m_options.setTimeOptions(o); }
    void setMouseOptions(std::shared_ptr<XRMouseOptions> o) override { m_options.setMouseOptions(o); }
    void setKeyboardOptions(std::shared_ptr<XRKeyboardOptions> o) override { m_options.setKeyboardOptions(o); }
    void setEmblemOptions(std::shared_ptr<XREmblemOptions> o) override { m_options.setEmblemOptions(o); }
    void setCameraOptions(std::shared_ptr<XRCameraOptions> o) override { m_options.setCameraOptions(o); }
    void setCrop(std::shared_ptr<XRCapturedMovieCrop> crop) override { m_options.setCrop(crop); }

private:
    XRCapturedMovieOptions& m_options;
};

struct Flag {
    const char* name;
    const char* title;
    bool XRCapturedMovieOptionsCopying::*member;
};
constexpr Flag kFlags[] = {
    {"copyMouse", "Mouse", &XRCapturedMovieOptionsCopying::copyMouse},
    {"copyKeyboard", "Keyboard", &XRCapturedMovieOptionsCopying::copyKeyboard},
    {"copyEmblem", "Emblem", &XRCapturedMovieOptionsCopying::copyEmblem},
    {"copyCamera", "Camera", &XRCapturedMovieOptionsCopying::copyCamera},
    {"copyBrightness", "Brightness", &XRCapturedMovieOptionsCopying::copyBrightness},
    {"copyAudioBalance", "Audio Balance", &XRCapturedMovieOptionsCopying::copyAudioBalance},
    {"copyTimelapse", "Time Lapse", &XRCapturedMovieOptionsCopying::copyTimelapse},
    {"copyCropping", "Cropping", &XRCapturedMovieOptionsCopying::copyCropping},
};

}  // namespace

void XRApplyMovieOptionsPreset(const XRCapturedMovieOptionsPreset& preset, XRCapturedMovieOptions& options)
{
    OptionsTarget target(options);
    preset.applyTo(target);
}

XRCapturedMovieOptionsCopyingPanel::XRCapturedMovieOptionsCopyingPanel(Kind kind, QWidget* parent)
    : QDialog(parent), m_kind(kind), m_title(new QLabel(this))
{
    setObjectName(kind == Kind::Copying ? QStringLiteral("XRCapturedMovieOptionsCopyingPanel")
                                        : QStringLiteral("XRCapturedMovieOptionsPresetSavingPanel"));
    setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_title);
    if (kind == Kind::PresetSaving) {
        m_title->setText(QStringLiteral("Save these settings as a preset named:"));
        m_nameField = new QLineEdit(this);
        m_nameField->setObjectName(QStringLiteral("titleField"));
        layout->addWidget(m_nameField);
    }
    for (const Flag& flag : kFlags) {
        auto* box = new QCheckBox(QString::fromLatin1(flag.title), this);
        box->setObjectName(QString::fromLatin1(flag.name));
        box->setChecked((*m_copying).*(flag.member));
        connect(box, &QCheckBox::toggled, this, [this, member = flag.member](bool on) { (*m_copying).*member = on; });
        layout->addWidget(box);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        if (m_nameField)
            m_presetName = m_nameField->text();
        done(1);
    });
    connect(buttons, &QDialogButtonBox::rejected, this, [this] { done(0); });
}

void XRCapturedMovieOptionsCopyingPanel::setMovieName(const QString& name)
{
    if (m_kind == Kind::Copying)
        m_title->setText(QStringLiteral("Copy settings from %1").arg(name));
}

QCheckBox* XRCapturedMovieOptionsCopyingPanel::checkBox(const char* flag) const
{
    return findChild<QCheckBox*>(QString::fromLatin1(flag));
}
