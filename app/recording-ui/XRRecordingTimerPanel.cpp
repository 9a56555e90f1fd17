#include "app/recording-ui/XRRecordingTimerPanel.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateTimeEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

QLineEdit* durationField(QWidget* parent, const QString& placeholder)
{
    auto* field = new QLineEdit(parent);
    field->setValidator(new QIntValidator(0, 99999, field));
    field->setPlaceholderText(placeholder);
    field->setAlignment(Qt::AlignRight);
    field->setFixedWidth(56);
    return field;
}

}  // namespace

XRRecordingTimerPanel* XRRecordingTimerPanel::recordingTimerPanel()
{
    return new XRRecordingTimerPanel();
}

XRRecordingTimerPanel::XRRecordingTimerPanel(std::function<QDateTime()> clock) : m_clock(std::move(clock))
{
    setWindowTitle(QStringLiteral("Record With a Timer"));
    auto* mainContentView = new QVBoxLayout(this);
    auto* top = new QHBoxLayout();
    auto* imageView = new QLabel(this);
    if (const QIcon icon = QApplication::windowIcon(); !icon.isNull())
        imageView->setPixmap(icon.pixmap(64, 64));
    imageView->setFixedSize(64, 64);
    top->addWidget(imageView, 0, Qt::AlignTop);
    auto* grid = new QGridLayout();
    m_startCheckbox = new QCheckBox(QStringLiteral("Start recording at:"), this);
    m_dateTimePicker = new QDateTimeEdit(this);
    m_dateTimePicker->setCalendarPopup(true);
    m_dateTimePicker->setDisplayFormat(QLocale().dateTimeFormat(QLocale::ShortFormat));
    grid->addWidget(m_startCheckbox, 0, 0);
    grid->addWidget(m_dateTimePicker, 0, 1);
    m_stopCheckbox = new QCheckBox(QStringLiteral("Stop recording after:"), this);
    auto* duration = new QHBoxLayout();
    m_hrsField = durationField(this, QStringLiteral("0"));
    m_minField = durationField(this, QStringLiteral("0"));
    m_secField = durationField(this, QStringLiteral("0"));
    duration->addWidget(m_hrsField);
    duration->addWidget(new QLabel(QStringLiteral("hrs"), this));
    duration->addWidget(m_minField);
    duration->addWidget(new QLabel(QStringLiteral("min"), this));
    duration->addWidget(m_secField);
    duration->addWidget(new QLabel(QStringLiteral("sec"), this));
    duration->addStretch();
    grid->addWidget(m_stopCheckbox, 1, 0);
    grid->addLayout(duration, 1, 1);
    top->addLayout(grid, 1);
    mainContentView->addLayout(top);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch();
    m_cancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    m_okButton = new QPushButton(QStringLiteral("Record Now"), this);
    m_okButton->setDefault(true);
    buttons->addWidget(m_cancelButton);
    buttons->addWidget(m_okButton);
    mainContentView->addLayout(buttons);
    connect(m_okButton, &QPushButton::clicked, this, [this] { ok(); });
    connect(m_cancelButton, &QPushButton::clicked, this, [this] { cancel(); });
    for (QLineEdit* field : {m_hrsField, m_minField, m_secField})
        connect(field, &QLineEdit::textEdited, this, [this] { validate(); });
    for (QCheckBox* box : {m_startCheckbox, m_stopCheckbox})
        connect(box, &QCheckBox::toggled, this, [this] { validate(); });
    connect(m_dateTimePicker, &QDateTimeEdit::dateTimeChanged, this, [this] { validate(); });
    m_okButton->setMinimumWidth(m_okButton->fontMetrics().horizontalAdvance(QStringLiteral("Record with Schedule")) + 32);
    setFixedSize(sizeHint());
}

XRRecordingTimerPanel::~XRRecordingTimerPanel() = default;

int XRRecordingTimerPanel::runModal()
{
    willDisplayPanel();
    const int code = exec() == QDialog::Accepted ? 1 : 0;
    hide();
    return code;
}

void XRRecordingTimerPanel::ok() { accept(); }

void XRRecordingTimerPanel::cancel() { reject(); }

bool XRRecordingTimerPanel::enableStartRecordingAt() const { return m_startCheckbox->isChecked(); }

bool XRRecordingTimerPanel::enableStopRecordingAfter() const { return m_stopCheckbox->isChecked(); }

QDateTime XRRecordingTimerPanel::startRecordingAt() const
{
    return enableStartRecordingAt() ? m_dateTimePicker->dateTime() : QDateTime();
}

void XRRecordingTimerPanel::setStartRecordingAt(const QDateTime& date)
{
    if (date.isValid()) {
        m_dateTimePicker->setDateTime(date);
        m_startCheckbox->setChecked(true);
    } else {
        m_dateTimePicker->setDateTime(m_dateTimePicker->minimumDateTime());
        m_startCheckbox->setChecked(false);
    }
}

double XRRecordingTimerPanel::stopRecordingAfter() const
{
    if (!enableStopRecordingAfter())
        return 0;
    const auto value = [](const QLineEdit* field) { return field->text().trimmed().toLongLong(); };
    return double(value(m_hrsField) * 3600 + value(m_minField) * 60 + value(m_secField));
}

void XRRecordingTimerPanel::setStopRecordingAfter(double seconds)
{
    for (QLineEdit* field : {m_hrsField, m_minField, m_secField})
        field->clear();
    // Stored durations are outside input: a negative, NaN or huge one shows as no duration.
    const long long whole = std::isfinite(seconds) && seconds > 0 && seconds < 1e12 ? (long long)std::floor(seconds) : 0;
    if (whole >= 3600)
        m_hrsField->setText(QString::number(whole / 3600));
    const long long rest = whole % 3600;
    if (rest >= 60)
        m_minField->setText(QString::number(rest / 60));
    if (rest % 60 != 0)
        m_secField->setText(QString::number(rest % 60));
    m_stopCheckbox->setChecked(seconds > 0);
}

QDateTime XRRecordingTimerPanel::minimumStartDate(const QDateTime& now)
{
    if (!now.isValid())
        return now;
    const QTime time = now.time();
    const QDateTime wholeMinute = now.addMSecs(-(qint64(time.second()) * 1000 + time.msec()));
    return wholeMinute.isValid() ? wholeMinute.addSecs(60) : now;
}

void XRRecordingTimerPanel::willDisplayPanel()
{
    const QDateTime minimum = minimumStartDate(m_clock());
    // Read before the picker clamps it to its new minimum.
    const QDateTime chosen = m_dateTimePicker->dateTime();
    m_dateTimePicker->setMinimumDateTime(minimum);
    if (enableStartRecordingAt() && chosen < minimum)
        setStartRecordingAt(QDateTime());
    validate();
}

void XRRecordingTimerPanel::validate()
{
    m_cancelButton->show();
    const bool scheduled = stopRecordingAfter() > 0 || startRecordingAt().isValid();
    m_okButton->setText(scheduled ? QStringLiteral("Record with Schedule") : QStringLiteral("Record Now"));
}
