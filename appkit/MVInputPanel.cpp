#include "appkit/MVInputPanel.h"

#include "appkit/ResourceBundle.h"
#include "appkit/TextAdditions.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace appkit {

MVInputPanel::MVInputPanel(QWidget* parent) : QDialog(parent)
{
    setSizeGripEnabled(false);
    m_imageView = new QLabel(this);
    m_imageView->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_container = new QWidget(this);
    m_titleField = new QLabel(m_container);
    QFont bold = m_titleField->font();
    bold.setBold(true);
    m_titleField->setFont(bold);
    m_titleField->setWordWrap(true);
    m_messageField = new QLabel(m_container);
    m_messageField->setWordWrap(true);
    m_inputField = new QLineEdit(m_container);
    m_secureInputField = new QLineEdit(m_container);
    m_secureInputField->setEchoMode(QLineEdit::Password);
    m_showsTypingButton = new QCheckBox(localizedString(QStringLiteral("Show Typing")), m_container);
    m_okButton = new QPushButton(localizedString(QStringLiteral("OK")), m_container);
    m_okButton->setDefault(true);
    m_okButton->setAutoDefault(true);
    m_cancelButton = new QPushButton(localizedString(QStringLiteral("Cancel")), m_container);
    m_cancelButton->setAutoDefault(false);
    connect(m_okButton, &QPushButton::clicked, this, [this] { ok(); });
    connect(m_cancelButton, &QPushButton::clicked, this, [this] { cancel(); });
    connect(m_showsTypingButton, &QCheckBox::toggled, this, [this] { showsTyping(); });

    const QIcon icon = QApplication::windowIcon();
    setImage(icon.isNull() ? QPixmap() : icon.pixmap(64, 64));
    setIsSecure(false);
    setMessage(QString());
    setStringValue(QString());
    resize(kContentWidth, 140);
}

MVInputPanel* MVInputPanel::inputPanelWithTitle(const QString& title, QWidget* parent)
{
    auto* panel = new MVInputPanel(parent);
    panel->setTitle(title);
    return panel;
}

QString MVInputPanel::title() const
{
    return m_titleField->text();
}

void MVInputPanel::setTitle(const QString& title)
{
    m_titleField->setText(title.isNull() ? QString(QLatin1String("")) : title);
}

QString MVInputPanel::message() const
{
    return m_messageField->text();
}

void MVInputPanel::setMessage(const QString& message)
{
    m_messageField->setText(message.isNull() ? QString(QLatin1String("")) : message);
}

void MVInputPanel::setImage(const QPixmap& image)
{
    m_image = image;
    m_imageView->setPixmap(image);
}

void MVInputPanel::setIsSecure(bool secure)
{
    m_isSecure = secure;
    const bool plainShown = !secure || m_showsTyping;
    m_inputField->setVisible(plainShown);
    m_secureInputField->setVisible(!plainShown);
    m_showsTypingButton->setVisible(secure);
    shownField()->setFocus();
}

QLineEdit* MVInputPanel::shownField() const
{
    return (m_isSecure && !m_showsTyping) ? m_secureInputField : m_inputField;
}

void MVInputPanel::showsTyping(QObject*)
{
    QLineEdit* before = shownField();
    m_showsTyping = m_showsTypingButton->isChecked();
    m_inputField->setVisible(m_showsTyping || !m_isSecure);
    m_secureInputField->setVisible(m_isSecure && !m_showsTyping);
    QLineEdit* now = shownField();
    if (now != before)
        now->setText(before->text());
    now->setFocus();
}

QString MVInputPanel::stringValue() const
{
    return shownField()->text();
}

void MVInputPanel::setStringValue(const QString& value)
{
    (m_isSecure ? m_secureInputField : m_inputField)->setText(value);
}

InputPanelLayout MVInputPanel::computeLayout(QSize titleSize, QSize messageSize, bool hasImage, int contentWidth)
{
    InputPanelLayout layout;
    const int th = titleSize.height();
    const int mh = messageSize.height();
    const int titleBlock = th > 0 ? th + 22 : 14;
    const int textHeight = titleBlock + (mh > 0 ? mh + 14 : 0);
    layout.contentHeight = textHeight + kHeightBelowText;
    layout.showsImage = hasImage;
    // The container fills the content view's height (its resizing rule), right of the image column if any.
    layout.containerFrame = hasImage ? QRect(kImageColumnWidth, 0, contentWidth - kImageColumnWidth, layout.contentHeight)
                                     : QRect(0, 0, contentWidth, layout.contentHeight);
    const int containerHeight = layout.containerFrame.height();
    layout.titleFrame = QRect(kTextMargin, containerHeight - (th > 0 ? 14 : 0) - th, titleSize.width(), th);
    layout.messageFrame = QRect(kTextMargin, containerHeight - (mh > 0 ? titleBlock : 0) - mh, messageSize.width(), mh);
    return layout;
}

void MVInputPanel::placeFromBottom(QWidget* widget, int bottomInset, int height, int left, int width)
{
    widget->setGeometry(left, m_container->height() - bottomInset - height, width, height);
}

void MVInputPanel::layoutPanel()
{
    const bool hasImage = !m_image.isNull();
    const int containerWidth = hasImage ? kContentWidth - kImageColumnWidth : kContentWidth;
    const double textWidth = containerWidth - kTextAllowance;
    const QSize titleSize = m_titleField->text().isEmpty() ? QSize(0, 0) : sizeFittingWidth(m_titleField, textWidth);
    const QSize messageSize = m_messageField->text().isEmpty() ? QSize(0, 0) : sizeFittingWidth(m_messageField, textWidth);
    m_layout = computeLayout(titleSize, messageSize, hasImage, kContentWidth);

    setFixedSize(kContentWidth, m_layout.contentHeight);
    auto flipped = [](const QRect& frame, int height) {
        return QRect(frame.x(), height - frame.y() - frame.height(), frame.width(), frame.height());
    };
    m_imageView->setVisible(hasImage);
    m_imageView->setGeometry(10, 14, 64, 64);
    m_container->setGeometry(flipped(m_layout.containerFrame, m_layout.contentHeight));
    const int containerHeight = m_container->height();
    m_titleField->setGeometry(flipped(m_layout.titleFrame, containerHeight));
    m_messageField->setGeometry(flipped(m_layout.messageFrame, containerHeight));
    m_titleField->setVisible(!m_titleField->text().isEmpty());
    m_messageField->setVisible(!m_messageField->text().isEmpty());

    // Below the text: the field, then the switch and the buttons, within the 83 points kept for them.
    const int fieldWidth = m_container->width() - kTextMargin * 2;
    placeFromBottom(m_inputField, 48, 24, kTextMargin, fieldWidth);
    placeFromBottom(m_secureInputField, 48, 24, kTextMargin, fieldWidth);
    placeFromBottom(m_showsTypingButton, 12, 28, kTextMargin, 140);
    placeFromBottom(m_okButton, 12, 28, m_container->width() - kTextMargin - 90, 90);
    placeFromBottom(m_cancelButton, 12, 28, m_container->width() - kTextMargin - 188, 90);
}

int MVInputPanel::runModal()
{
    layoutPanel();
    setWindowModality(Qt::ApplicationModal);
    m_sheetHandler = nullptr;
    return exec() == QDialog::Accepted ? 1 : 0;
}

void MVInputPanel::beginSheetModalForWindow(QWidget* window, std::function<void(int)> completionHandler)
{
    layoutPanel();
    if (window && parentWidget() != window)
        setParent(window, windowFlags() | Qt::Sheet | Qt::Dialog);
    setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    m_sheetHandler = std::move(completionHandler);
    open();
}

void MVInputPanel::ok(QObject*)
{
    done(QDialog::Accepted);
}

void MVInputPanel::cancel(QObject*)
{
    done(QDialog::Rejected);
}

void MVInputPanel::done(int result)
{
    QDialog::done(result);
    // The handler runs once, after the panel is ordered out; it may delete the panel.
    if (std::function<void(int)> handler = std::exchange(m_sheetHandler, nullptr))
        handler(result == QDialog::Accepted ? 1 : 0);
}

}  // namespace appkit
