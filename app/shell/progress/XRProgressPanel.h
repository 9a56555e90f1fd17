#pragma once

// A small sheet with a title, a status line, a determinate progress bar and a Cancel button. The recording
// preferences show it while the movies folder is copied or moved.
//
// Main thread, except setMaxValue() and setDoubleValue(), which any thread may call: from another thread they
// wait until the main thread has applied the value; on the main thread they apply it at once.
//
// A panel shown as a sheet keeps itself alive until the sheet ends; it then deletes itself (later, from the
// event loop), so callers hold it in a QPointer.

#include <QDialog>
#include <QPointer>

#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;

class XRProgressPanel : public QDialog
{
    Q_OBJECT

public:
    static constexpr int kCancelReturnCode = 0;
    static constexpr int kOKReturnCode = 1;
    // The bar's resolution: its steps between the minimum and the maximum.
    static constexpr int kBarSteps = 10000;

    // The panel, its sheet ended, the return code.
    using DidEndHandler = std::function<void(XRProgressPanel* panel, int returnCode)>;

    static XRProgressPanel* progressPanelWithTitle(const QString& title);
    explicit XRProgressPanel(const QString& title = {}, QWidget* parent = nullptr);
    ~XRProgressPanel() override;

    QString title() const;
    void setTitle(const QString& title);
    QString status() const;
    void setStatus(const QString& status);

    double maxValue() const { return m_maxValue; }
    void setMaxValue(double value);
    double doubleValue() const { return m_doubleValue; }
    void setDoubleValue(double value);
    void incrementBy(double delta);

    // Shows the panel window-modally on `window` (or application-modally without one).
    void beginSheetModalForWindow(QWidget* window, DidEndHandler didEnd);
    bool isSheetShown() const { return m_sheetShown; }
    void endSheet(int returnCode);
    void cancel() { endSheet(kCancelReturnCode); }
    void ok() { endSheet(kOKReturnCode); }

    QProgressBar* progressIndicator() const { return m_progressIndicator; }
    QPushButton* cancelButton() const { return m_cancelButton; }

    // Escape and the window's close button are the Cancel button.
    void reject() override;

private:
    void applyMaxValue(double value);
    void applyDoubleValue(double value);
    void updateBar();

    QLabel* m_titleField;
    QLabel* m_statusField;
    QProgressBar* m_progressIndicator;
    QPushButton* m_cancelButton;
    double m_maxValue = 1.0;
    double m_doubleValue = 0.0;
    bool m_sheetShown = false;
    DidEndHandler m_didEnd;
};
