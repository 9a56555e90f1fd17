#pragma once

#include <QDialog>
#include <QPixmap>
#include <QPointer>
#include <QRect>
#include <QSize>

#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

// A small panel that asks for one line of text, plain or secure, with a title, an optional message and an image
// (the application's icon unless another is set); it ends with OK (1) or Cancel (0), either modally or as a
// sheet on a window. Main thread only.

namespace appkit {

// Where the panel's text goes, in the container's y-up coordinates (the container is not flipped).
struct InputPanelLayout
{
    int contentHeight = 0;
    QRect containerFrame;  // in the content view, y up
    QRect titleFrame;      // in the container, y up
    QRect messageFrame;
    bool showsImage = false;
    bool showsTitle = false;
    bool showsMessage = false;
};

class MVInputPanel : public QDialog
{
    Q_OBJECT
public:
    static constexpr int kImageColumnWidth = 84;
    static constexpr int kTextMargin = 20;
    static constexpr int kTextAllowance = 40;
    static constexpr int kHeightBelowText = 83;
    static constexpr int kContentWidth = 420;

    explicit MVInputPanel(QWidget* parent = nullptr);
    static MVInputPanel* inputPanelWithTitle(const QString& title, QWidget* parent = nullptr);

    QString title() const;
    void setTitle(const QString& title);
    QString message() const;
    void setMessage(const QString& message);
    QPixmap image() const { return m_image; }
    void setImage(const QPixmap& image);
    bool isSecure() const { return m_isSecure; }
    void setIsSecure(bool secure);
    QString stringValue() const;
    void setStringValue(const QString& value);

    // The layout for given fitted text sizes, pure: what layout() applies. `containerHeight` is the container's
    // height after the content height is applied (it fills the content view).
    static InputPanelLayout computeLayout(QSize titleSize, QSize messageSize, bool hasImage, int contentWidth);
    void layoutPanel();
    const InputPanelLayout& currentLayout() const { return m_layout; }

    // 1 for OK, 0 for Cancel.
    int runModal();
    void beginSheetModalForWindow(QWidget* window, std::function<void(int)> completionHandler);

    QLineEdit* inputField() const { return m_inputField; }
    QLineEdit* secureInputField() const { return m_secureInputField; }
    QCheckBox* showsTypingButton() const { return m_showsTypingButton; }
    QPushButton* okButton() const { return m_okButton; }
    QPushButton* cancelButton() const { return m_cancelButton; }
    QLabel* titleField() const { return m_titleField; }
    QLabel* messageField() const { return m_messageField; }
    QLabel* imageView() const { return m_imageView; }

public slots:
    void ok(QObject* sender = nullptr);
    void cancel(QObject* sender = nullptr);
    void showsTyping(QObject* sender = nullptr);

protected:
    void done(int result) override;

private:
    QLineEdit* shownField() const;
    void placeFromBottom(QWidget* widget, int bottomInset, int height, int left, int width);

    QWidget* m_container = nullptr;
    QLabel* m_imageView = nullptr;
    QLabel* m_titleField = nullptr;
    QLabel* m_messageField = nullptr;
    QLineEdit* m_inputField = nullptr;
    QLineEdit* m_secureInputField = nullptr;
    QCheckBox* m_showsTypingButton = nullptr;
    QPushButton* m_okButton = nullptr;
    QPushButton* m_cancelButton = nullptr;
    QPixmap m_image;
    bool m_isSecure = false;
    bool m_showsTyping = false;
    InputPanelLayout m_layout;
    std::function<void(int)> m_sheetHandler;
};

}  // namespace appkit
