#include "app/movies-ui/XRMovieOptionPanes.h"

#include "app/movies-ui/XRMovieOptionsMappings.h"
#include "app/movies-ui/XRMoviesUISupport.h"
#include "app/store/library/XRCapturedMovie.h"
#include "app/store/options/XRCameraOptions.h"
#include "app/store/options/XREmblemOptions.h"
#include "app/store/options/XRKeyboardOptions.h"
#include "app/store/options/XRMouseOptions.h"
#include "app/store/options/XRMovieAudioOptions.h"
#include "app/store/options/XRMovieTimeOptions.h"
#include "app/store/options/XRMovieVideoOptions.h"
#include "app/store/options/XRPresets.h"
#include "appkit/MVKitStyle.h"
#include "foundation/AppearanceAdditions.h"
#include "foundation/MVByteFormatter.h"
#include "foundation/MVTimeFormatter.h"
#include "platform/Assert.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QFrame>
#include <QImageReader>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QLabel* heading(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

}  // namespace

// Mouse & Keyboard

XRMouseKeyboardOptionsViewController::XRMouseKeyboardOptionsViewController(QWidget* parent)
    : XRMovieOptionsViewController(QStringLiteral("input"), parent)
    , m_mousePopup(new QToolButton(this))
    , m_keyboardPopup(new QToolButton(this))
    , m_keyboardLabel(new QLabel(this))
{
    m_mousePopup->setObjectName(QStringLiteral("mousePopup"));
    m_keyboardPopup->setObjectName(QStringLiteral("keyboardPopup"));
    m_keyboardLabel->setObjectName(QStringLiteral("keyboardLabel"));
    for (QToolButton* b : {m_mousePopup, m_keyboardPopup}) {
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // Each opens a popover of check boxes below it: drawn with a pop-up's arrow, not as a command button.
        b->setProperty(MVKitStyle::kPopUpArrowProperty, true);
    }
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(heading(QStringLiteral("Mouse"), this));
    layout->addWidget(new QLabel(QStringLiteral("Show:"), this));
    layout->addWidget(m_mousePopup);
    layout->addSpacing(8);
    layout->addWidget(heading(QStringLiteral("Keyboard"), this));
    layout->addWidget(m_keyboardLabel);
    layout->addWidget(m_keyboardPopup);
    layout->addStretch();
    connect(m_mousePopup, &QToolButton::clicked, this, &XRMouseKeyboardOptionsViewController::showMousePopover);
    connect(m_keyboardPopup, &QToolButton::clicked, this, &XRMouseKeyboardOptionsViewController::showKeyboardPopover);
    updatePopups();
}

void XRMouseKeyboardOptionsViewController::setSelectedMovie(const std::shared_ptr<XRCapturedMovie>& movie)
{
    XRMovieOptionsViewController::setSelectedMovie(movie);
    updatePopups();
}

void XRMouseKeyboardOptionsViewController::updatePopups()
{
    const auto options = m_selectedMovie ? m_selectedMovie->options() : nullptr;
    const auto mouse = options ? options->mouseOptions() : nullptr;
    const auto keyboard = options ? options->keyboardOptions() : nullptr;
    m_mousePopup->setText(mouse ? xroptions::mousePopupTitle(*mouse) : QStringLiteral("Don't Show Mouse"));
    m_mousePopup->setEnabled(bool(mouse));
    if (m_selectedMovie && !m_selectedMovie->hasKeyboardEvents()) {
        m_keyboardLabel->setText(QStringLiteral("Recording Has No Key Events"));
        m_keyboardPopup->hide();
        return;
    }
    m_keyboardLabel->setText(QStringLiteral("Show:"));
    m_keyboardPopup->setText(keyboard ? xroptions::keyboardPopupTitle(*keyboard) : QStringLiteral("Don't Show Key Presses"));
    m_keyboardPopup->setEnabled(bool(keyboard));
    m_keyboardPopup->show();
}

QWidget* XRMouseKeyboardOptionsViewController::makePopover(bool mouse)
{
    auto* popover = new QFrame(this, Qt::Popup);
    // A pop-up is a window of its own, which takes no palette from its parent: without this it is light in a dark
    // view. Its frame tells where it ends over the pane of the same colour.
    popover->setPalette(palette());
    popover->setFrameShape(QFrame::Box);
    popover->setFrameShadow(QFrame::Plain);
    // A dark palette's mid tone is within a few steps of its window; its light tone reads as an edge there.
    popover->setForegroundRole(appkit::mv_isDark(popover->palette()) ? QPalette::Light : QPalette::Mid);
    popover->setObjectName(mouse ? QStringLiteral("XRMouseOptionsViewController")
                                 : QStringLiteral("XRKeyboardOptionsViewController"));
    popover->setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(popover);
    const auto options = m_selectedMovie->options();
    struct Box {
        const char* name;
        QString title;
        bool value;
        std::function<void(bool)> set;
    };
    std::vector<Box> boxes;
    if (mouse) {
        auto record = options->mouseOptions();
        boxes = {{"showMouseCursor", QStringLiteral("Cursor"), record->showMouseCursor(), [record](bool v) { record->setShowMouseCursor(v); }},
                 {"showMouseClicks", QStringLiteral("Clicks"), record->showMouseClicks(), [record](bool v) { record->setShowMouseClicks(v); }},
                 {"showModifiersHeldDuringClick", QStringLiteral("Modifiers Held During Click"), record->showModifiersHeldDuringClick(),
                  [record](bool v) { record->setShowModifiersHeldDuringClick(v); }},
                 {"overrideMouseCursorScale", QStringLiteral("Enlarge Cursor (150%)"), record->overrideMouseCursorScale(),
                  [record](bool v) {
                      record->setOverrideMouseCursorScale(v);
                      if (v && record->mouseCursorScale() == 1.0)
                          record->setMouseCursorScale(1.5);
                  }}};
    } else {
        auto record = options->keyboardOptions();
        boxes = {{"showKeyboardEvents", QStringLiteral("Key Presses"), record->showKeyboardEvents(), [record](bool v) { record->setShowKeyboardEvents(v); }},
                 {"showCommands", QStringLiteral("Commands"), record->showCommands(), [record](bool v) { record->setShowCommands(v); }},
                 {"showCharacters", QStringLiteral("Characters"), record->showCharacters(), [record](bool v) { record->setShowCharacters(v); }},
                 {"showOtherKeys", QStringLiteral("Other Keys"), record->showOtherKeys(), [record](bool v) { record->setShowOtherKeys(v); }}};
    }
    for (const Box& b : boxes) {
        auto* check = new QCheckBox(b.title, popover);
        check->setObjectName(QString::fromLatin1(b.name));
        check->setChecked(b.value);
        connect(check, &QCheckBox::toggled, this, [this, set = b.set, mouse](bool on) {
            set(on);
            optionsDidChange();
            const auto o = m_selectedMovie->options();
            if (mouse)
                XRMouseOptions::saveAsUserDefaults(*o->mouseOptions());
            else
                XRKeyboardOptions::saveAsUserDefaults(*o->keyboardOptions());
            updatePopups();
        });
        layout->addWidget(check);
    }
    QToolButton* anchor = mouse ? m_mousePopup : m_keyboardPopup;
    popover->adjustSize();
    popover->move(anchor->mapToGlobal(QPoint(0, anchor->height())));
    popover->show();
    return popover;
}

QWidget* XRMouseKeyboardOptionsViewController::showMousePopover()
{
    return m_selectedMovie ? makePopover(true) : nullptr;
}

QWidget* XRMouseKeyboardOptionsViewController::showKeyboardPopover()
{
    return m_selectedMovie ? makePopover(false) : nullptr;
}

// Camera

XRCameraOptionsViewController::XRCameraOptionsViewController(QWidget* parent)
    : XRMovieOptionsViewController(QStringLiteral("camera"), parent)
    , m_presets(makePresetsButton(XRCameraOptionsPresetType))
    , m_show(new QCheckBox(QStringLiteral("Show Camera"), this))
    , m_position(new QComboBox(this))
    , m_size(new QSlider(Qt::Horizontal, this))
{
    m_show->setObjectName(QStringLiteral("showCameraCheckbox"));
    m_position->setObjectName(QStringLiteral("position"));
    m_size->setObjectName(QStringLiteral("size"));
    // Positions count as the compositor places the camera: 1 to 9, rows from the top.
    const char* names[] = {"Top Left", "Top", "Top Right", "Left", "Centre", "Right", "Bottom Left", "Bottom", "Bottom Right"};
    for (int i = 0; i < 9; ++i)
        m_position->addItem(QString::fromLatin1(names[i]), i + 1);
    m_size->setRange(5, 100);
    auto* layout = new QFormLayout(this);
    layout->addRow(m_presets);
    layout->addRow(m_show);
    layout->addRow(QStringLiteral("Position:"), m_position);
    layout->addRow(QStringLiteral("Size:"), m_size);
    connect(m_show, &QCheckBox::toggled, this, [this](bool on) {
        if (m_selectedMovie) {
            m_selectedMovie->options()->cameraOptions()->setShowsCamera(on);
            changed();
        }
    });
    connect(m_position, &QComboBox::activated, this, [this] {
        if (m_selectedMovie) {
            m_selectedMovie->options()->cameraOptions()->setPosition(m_position->currentData().toInt());
            changed();
        }
    });
    connect(m_size, &QSlider::valueChanged, this, [this](int v) {
        if (m_selectedMovie && m_size->isSliderDown()) {
            m_selectedMovie->options()->cameraOptions()->setSize(v / 100.0);
            changed();
        }
    });
    connect(m_size, &QSlider::sliderReleased, this, [this] {
        if (m_selectedMovie) {
            m_selectedMovie->options()->cameraOptions()->setSize(m_size->value() / 100.0);
            changed();
        }
    });
}

void XRCameraOptionsViewController::changed()
{
    optionsDidChange();
    XRCameraOptions::saveAsUserDefaults(*m_selectedMovie->options()->cameraOptions());
}

void XRCameraOptionsViewController::setSelectedMovie(const std::shared_ptr<XRCapturedMovie>& movie)
{
    XRMovieOptionsViewController::setSelectedMovie(movie);
    refresh();
}

void XRCameraOptionsViewController::refresh()
{
    const auto camera = m_selectedMovie ? m_selectedMovie->options()->cameraOptions() : nullptr;
    const QSignalBlocker b1(m_show), b2(m_position), b3(m_size);
    setEnabled(bool(camera));
    if (!camera)
        return;
    m_show->setChecked(camera->showsCamera());
    m_position->setCurrentIndex(std::max(0, m_position->findData(camera->position())));
    m_size->setValue(int(std::lround(camera->size() * 100)));
}

void XRCameraOptionsViewController::setPresetOptions(const platform::CodingPtr& options, const QString&, const QString& type)
{
    MV_ASSERT(type == XRCameraOptionsPresetType);
    auto camera = std::dynamic_pointer_cast<XRCameraOptions>(options);
    if (!m_selectedMovie || !camera)
        return;
    m_selectedMovie->options()->setCameraOptions(camera);
    refresh();
    changed();
}

platform::CodingPtr XRCameraOptionsViewController::presetOptionsOfType(const QString& type)
{
    MV_ASSERT(type == XRCameraOptionsPresetType);
    return m_selectedMovie ? m_selectedMovie->options()->cameraOptions() : std::make_shared<XRCameraOptions>();
}

// Emblem

XREmblemOptionsViewController::XREmblemOptionsViewController(QWidget* parent)
    : XRMovieOptionsViewController(QStringLiteral("emblem"), parent)
    , m_presets(makePresetsButton(XREmblemOptionsPresetType))
    , m_preview(new QLabel(this))
    , m_choose(new QPushButton(QStringLiteral("Choose Image…"), this))
    , m_remove(new QPushButton(QStringLiteral("Remove"), this))
{
    m_remove->setObjectName(QStringLiteral("removeButton"));
    m_preview->setObjectName(QStringLiteral("emblemImage"));
    m_preview->setFixedSize(120, 80);
    m_preview->setAlignment(Qt::AlignCenter);
    m_preview->setStyleSheet(QStringLiteral("QLabel { border: 1px dashed #666; color: #888; }"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_presets);
    layout->addWidget(m_preview);
    auto* row = new QHBoxLayout;
    row->addWidget(m_choose);
    row->addWidget(m_remove);
    layout->addLayout(row);
    layout->addStretch();
    connect(m_choose, &QPushButton::clicked, this, [this] {
        auto* panel = new QFileDialog(window(), QStringLiteral("Choose an Emblem Image"));
        panel->setAttribute(Qt::WA_DeleteOnClose);
        panel->setMimeTypeFilters({QStringLiteral("image/png"), QStringLiteral("image/jpeg"), QStringLiteral("image/gif"),
                                   QStringLiteral("image/tiff"), QStringLiteral("image/bmp")});
        panel->setWindowModality(Qt::WindowModal);
        connect(panel, &QFileDialog::fileSelected, this, [this](const QString& path) {
            const QImage image(path);
            if (!image.isNull())
                setEmblemImage(image);
        });
        panel->open();
    });
    connect(m_remove, &QPushButton::clicked, this, [this] { setEmblemImage(QImage()); });
}

void XREmblemOptionsViewController::setSelectedMovie(const std::shared_ptr<XRCapturedMovie>& movie)
{
    XRMovieOptionsViewController::setSelectedMovie(movie);
    refresh();
}

void XREmblemOptionsViewController::refresh()
{
    const auto emblem = m_selectedMovie ? m_selectedMovie->options()->emblemOptions() : nullptr;
    setEnabled(bool(emblem));
    const auto& image = emblem ? emblem->emblemImage() : nullptr;
    if (image && !image->representations().isEmpty()) {
        m_preview->setPixmap(QPixmap::fromImage(image->representations().first().scaled(
            m_preview->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    } else {
        m_preview->setPixmap(QPixmap());
        m_preview->setText(QStringLiteral("Drop an image on the movie"));
        m_preview->setWordWrap(true);
    }
    m_remove->setEnabled(bool(image));
}

void XREmblemOptionsViewController::setEmblemImage(const QImage& image)
{
    if (!m_selectedMovie)
        return;
    auto emblem = m_selectedMovie->options()->emblemOptions();
    if (!emblem)
        return;
    emblem->setEmblemImage(image.isNull() ? nullptr
                                          : std::make_shared<const platform::Image>(platform::Image::withRepresentation(image)));
    refresh();
    optionsDidChange();
}

void XREmblemOptionsViewController::setPresetOptions(const platform::CodingPtr& options, const QString&, const QString& type)
{
    MV_ASSERT(type == XREmblemOptionsPresetType);
    auto emblem = std::dynamic_pointer_cast<XREmblemOptions>(options);
    if (!m_selectedMovie || !emblem)
        return;
    m_selectedMovie->options()->setEmblemOptions(emblem);
    refresh();
    optionsDidChange();
}

platform::CodingPtr XREmblemOptionsViewController::presetOptionsOfType(const QString& type)
{
    MV_ASSERT(type == XREmblemOptionsPresetType);
    return m_selectedMovie ? m_selectedMovie->options()->emblemOptions() : std::make_shared<XREmblemOptions>();
}

// Brightness

XRBrightnessOptionsViewController::XRBrightnessOptionsViewController(QWidget* parent)
    : XRMovieOptionsViewController(QStringLiteral("brightness"), parent)
    , m_slider(new QSlider(Qt::Horizontal, this))
    , m_text(new QLabel(this))
{
    m_slider->setObjectName(QStringLiteral("brightnessSlider"));
    m_text->setObjectName(QStringLiteral("brightnessTextField"));
    m_slider->setRange(0, 200);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(heading(QStringLiteral("Brightness"), this));
    auto* row = new QHBoxLayout;
    row->addWidget(m_slider, 1);
    row->addWidget(m_text);
    layout->addLayout(row);
    layout->addStretch();
    connect(m_slider, &QSlider::valueChanged, this, &XRBrightnessOptionsViewController::brightnessSliderChanged);
    updateBrightnessUI();
}

void XRBrightnessOptionsViewController::setSelectedMovie(const std::shared_ptr<XRCapturedMovie>& movie)
{
    XRMovieOptionsViewController::setSelectedMovie(movie);
    updateBrightnessUI();
}

void XRBrightnessOptionsViewController::brightnessSliderChanged(int value)
{
    setGamma(xroptions::gammaForSlider(value));
}

void XRBrightnessOptionsViewController::setGamma(double gamma)
{
    if (!m_selectedMovie)
        return;
    auto video = m_selectedMovie->options()->videoOptions();
    if (!video)
        return;
    video->setUserGammaValue(xroptions::storedGamma(gamma));
    optionsDidChange();
    updateBrightnessUI();
}

void XRBrightnessOptionsViewController::updateBrightnessUI()
{
    const auto video = m_selectedMovie ? m_selectedMovie->options()->videoOptions() : nullptr;
    setEnabled(bool(video));
    const double slider = xroptions::sliderForGamma(video ? video->userGammaValue() : 1.0);
    if (!m_slider->isSliderDown()) {
        const QSignalBlocker block(m_slider);
        m_slider->setValue(int(std::lround(slider)));
    }
    m_text->setText(xroptions::brightnessText(slider));
}

// Audio

XRAudioOptionsViewController::XRAudioOptionsViewController(QWidget* parent)
    : XRMovieOptionsViewController(QStringLiteral("audio"), parent)
    , m_systemVolume(new QSlider(Qt::Horizontal, this))
    , m_systemVolumeText(new QLabel(this))
    , m_microphoneVolume(new QSlider(Qt::Horizontal, this))
    , m_microphoneVolumeText(new QLabel(this))
    , m_systemDelay(new QDoubleSpinBox(this))
    , m_microphoneDelay(new QDoubleSpinBox(this))
{
    m_systemVolume->setObjectName(QStringLiteral("systemBalanceSlider"));
    m_microphoneVolume->setObjectName(QStringLiteral("microphoneBalanceSlider"));
    m_systemDelay->setObjectName(QStringLiteral("systemDelayField"));
    m_microphoneDelay->setObjectName(QStringLiteral("microphoneDelayField"));
    for (QSlider* s : {m_systemVolume, m_microphoneVolume})
        s->setRange(0, 200);
    for (QDoubleSpinBox* d : {m_systemDelay, m_microphoneDelay}) {
        d->setRange(-10, 10);
        d->setSingleStep(0.05);
        d->setSuffix(QStringLiteral(" s"));
    }
    auto* layout = new QFormLayout(this);
    layout->addRow(heading(QStringLiteral("System Audio"), this));
    auto* systemRow = new QHBoxLayout;
    systemRow->addWidget(m_systemVolume, 1);
    systemRow->addWidget(m_systemVolumeText);
    layout->addRow(QStringLiteral("Volume:"), systemRow);
    layout->addRow(QStringLiteral("Delay:"), m_systemDelay);
    layout->addRow(heading(QStringLiteral("Microphone"), this));
    auto* micRow = new QHBoxLayout;
    micRow->addWidget(m_microphoneVolume, 1);
    micRow->addWidget(m_microphoneVolumeText);
    layout->addRow(QStringLiteral("Volume:"), micRow);
    layout->addRow(QStringLiteral("Delay:"), m_microphoneDelay);
    const auto volumeChanged = [this](QSlider* sender, int value) {
        const auto audio = m_selectedMovie ? m_selectedMovie->options()->audioOptions() : nullptr;
        if (!audio)
            return;
        if (sender == m_systemVolume)
            audio->setSystemAudioVolume(value / 100.0);
        else
            audio->setMicrophoneAudioVolume(value / 100.0);
        audibleOptionsDidChange();
        updateBalanceUI();
    };
    connect(m_systemVolume, &QSlider::valueChanged, this, [this, volumeChanged](int v) { volumeChanged(m_systemVolume, v); });
    connect(m_microphoneVolume, &QSlider::valueChanged, this, [this, volumeChanged](int v) { volumeChanged(m_microphoneVolume, v); });
    const auto delayChanged = [this](QDoubleSpinBox* sender, double value) {
        const auto audio = m_selectedMovie ? m_selectedMovie->options()->audioOptions() : nullptr;
        if (!audio)
            return;
        if (sender == m_systemDelay)
            audio->setSystemAudioDelay(value);
        else
            audio->setMicrophoneAudioDelay(value);
        audibleOptionsDidChange();
        updateDelayUI();
    };
    connect(m_systemDelay, &QDoubleSpinBox::valueChanged, this, [this, delayChanged](double v) { delayChanged(m_systemDelay, v); });
    connect(m_microphoneDelay, &QDoubleSpinBox::valueChanged, this, [this, delayChanged](double v) { delayChanged(m_microphoneDelay, v); });
}

void XRAudioOptionsViewController::setSelectedMovie(const std::shared_ptr<XRCapturedMovie>& movie)
{
    XRMovieOptionsViewController::setSelectedMovie(movie);
    updateBalanceUI();
    updateDelayUI();
}

void XRAudioOptionsViewController::updateBalanceUI()
{
    const auto audio = m_selectedMovie ? m_selectedMovie->options()->audioOptions() : nullptr;
    setEnabled(bool(audio));
    if (!audio)
        return;
    const QSignalBlocker b1(m_systemVolume), b2(m_microphoneVolume);
    m_systemVolume->setValue(int(std::lround(audio->systemAudioVolume() * 100)));
    m_microphoneVolume->setValue(int(std::lround(audio->microphoneAudioVolume() * 100)));
    m_systemVolumeText->setText(xroptions::volumeText(m_systemVolume->value() / 100.0));
    m_microphoneVolumeText->setText(xroptions::volumeText(m_microphoneVolume->value() / 100.0));
}

void XRAudioOptionsViewController::updateDelayUI()
{
    const auto audio = m_selectedMovie ? m_selectedMovie->options()->audioOptions() : nullptr;
    if (!audio)
        return;
    const QSignalBlocker b1(m_systemDelay), b2(m_microphoneDelay);
    m_systemDelay->setValue(audio->systemAudioDelay());
    m_microphoneDelay->setValue(audio->microphoneAudioDelay());
}

// Trimming & Timelapse

XRTimeOptionsViewController::XRTimeOptionsViewController(QWidget* parent)
    : XRMovieOptionsViewController(QStringLiteral("time"), parent)
    , m_trimming(new QPushButton(QStringLiteral("Change Trimming…"), this))
    , m_option(new QComboBox(this))
    , m_value(new QDoubleSpinBox(this))
    , m_status(new QLabel(this))
{
    m_trimming->setObjectName(QStringLiteral("trimmingButton"));
    m_option->setObjectName(QStringLiteral("timeScaleOptionPopup"));
    m_value->setObjectName(QStringLiteral("timeScaleValueField"));
    m_status->setObjectName(QStringLiteral("timeScaleStatusField"));
    m_option->addItem(QStringLiteral("Normal Speed"), 0);
    m_option->addItem(QStringLiteral("Speed in Percent"), 1);
    m_option->addItem(QStringLiteral("Faster by"), 2);
    m_option->addItem(QStringLiteral("Slower by"), 3);
    m_value->setRange(0, 100000);
    m_value->setDecimals(2);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(heading(QStringLiteral("Trimming"), this));
    layout->addWidget(m_trimming);
    layout->addSpacing(8);
    layout->addWidget(heading(QStringLiteral("Time Lapse"), this));
    layout->addWidget(m_option);
    layout->addWidget(m_value);
    layout->addWidget(m_status);
    layout->addStretch();
    connect(m_trimming, &QPushButton::clicked, this, &XRTimeOptionsViewController::changeTrimmingRequested);
    connect(m_option, &QComboBox::activated, this, [this] {
        if (!m_selectedMovie)
            return;
        auto time = m_selectedMovie->options()->timeOptions();
        time->setTimeScaleOption(m_option->currentData().toLongLong());
        timeOptionsChanged();
    });
    connect(m_value, &QDoubleSpinBox::editingFinished, this, [this] {
        if (!m_selectedMovie)
            return;
        auto time = m_selectedMovie->options()->timeOptions();
        time->setTimeScaleValue(m_value->value() == 0 ? 1.0 : m_value->value());
        timeOptionsChanged();
    });
    resetTimeScaleInterface();
}

void XRTimeOptionsViewController::setSelectedMovie(const std::shared_ptr<XRCapturedMovie>& movie)
{
    XRMovieOptionsViewController::setSelectedMovie(movie);
    m_trimming->setEnabled(bool(movie));
    resetTimeScaleInterface();
}

void XRTimeOptionsViewController::timeOptionsChanged()
{
    resetTimeScaleInterface();
    optionsDidChange();
    audibleOptionsDidChange();
}

void XRTimeOptionsViewController::resetTimeScaleInterface()
{
    const auto time = m_selectedMovie ? m_selectedMovie->options()->timeOptions() : nullptr;
    setEnabled(bool(time));
    if (!time) {
        m_value->hide();
        m_status->hide();
        return;
    }
    const double start = xroptions::timeScaleStartingValue(time->timeScaleOption(), time->timeScaleValue());
    if (start != time->timeScaleValue())
        time->setTimeScaleValue(start);
    MVTimeFormatter formatter;
    formatter.setTimeStyle(1);
    formatter.setShowsFractions(true);
    m_status->setText(formatter.stringForObjectValue(m_selectedMovie->trimmedAndScaledDuration()));
    const QSignalBlocker b1(m_option), b2(m_value);
    m_option->setCurrentIndex(std::max(0, m_option->findData(time->timeScaleOption())));
    m_value->setValue(time->timeScaleValue());
    const bool shown = time->timeScaleOption() != 0;
    m_value->setVisible(shown);
    m_status->setVisible(shown);
}

// Movie Info

XRInfoOptionsViewController::XRInfoOptionsViewController(QWidget* parent)
    : XRMovieOptionsViewController(QStringLiteral("info"), parent)
{
    auto* layout = new QFormLayout(this);
    layout->setLabelAlignment(Qt::AlignRight);
    addField("dateField", QStringLiteral("Date:"));
    addField("durationField", QStringLiteral("Duration:"));
    addField("rateField", QStringLiteral("Frame Rate:"));
    addField("dimensionsField", QStringLiteral("Dimensions:"));
    addField("rawSizeField", QStringLiteral("Size on Disk:"));
    addField("streamsField", QStringLiteral("Contains:"));
}

QLabel* XRInfoOptionsViewController::addField(const char* name, const QString& title)
{
    auto* field = new QLabel(this);
    field->setObjectName(QString::fromLatin1(name));
    field->setWordWrap(true);
    static_cast<QFormLayout*>(layout())->addRow(title, field);
    return field;
}

QLabel* XRInfoOptionsViewController::field(const char* name) const
{
    return findChild<QLabel*>(QString::fromLatin1(name));
}

void XRInfoOptionsViewController::setSelectedMovie(const std::shared_ptr<XRCapturedMovie>& movie)
{
    XRMovieOptionsViewController::setSelectedMovie(movie);
    if (!movie) {
        for (QLabel* label : findChildren<QLabel*>())
            if (!label->objectName().isEmpty())
                label->clear();
        return;
    }
    MVTimeFormatter time;
    time.setShowsFractions(false);
    time.setOptions(1);
    time.setTimeStyle(2);
    MVByteFormatter bytes;
    const auto size = movie->originalSize();
    QStringList streams{QStringLiteral("Screen")};
    if (movie->hasSystemAudio())
        streams << QStringLiteral("System Audio");
    if (movie->hasMicrophoneAudio())
        streams << QStringLiteral("Microphone");
    if (movie->hasCamera())
        streams << QStringLiteral("Camera");
    if (movie->hasMouseEvents())
        streams << QStringLiteral("Mouse");
    if (movie->hasKeyboardEvents())
        streams << QStringLiteral("Keyboard");
    field("dateField")->setText(QLocale().toString(movie->date(), QLocale::ShortFormat));
    field("durationField")->setText(time.stringForObjectValue(movie->duration()));
    field("rateField")->setText(QStringLiteral("%1 fps").arg(movie->captureRate()));
    field("dimensionsField")->setText(QStringLiteral("%1 × %2").arg(size.width).arg(size.height));
    field("rawSizeField")->setText(bytes.stringForObjectValue(QVariant::fromValue<quint64>(movie->diskSpace())));
    field("streamsField")->setText(streams.join(QStringLiteral(", ")));
}
