#pragma once

#include <QDialog>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>

class QProgressBar;

// The progress of one crop-movement calculation, shared by the calculating thread and the sheet: a fraction
// that the calculation sets and a cancel flag that the sheet raises. Thread-safe.
class XRCropMovementProgress
{
public:
    double fractionCompleted() const { return m_fraction.load(); }
    void setFractionCompleted(double fraction) { m_fraction.store(fraction); }
    bool isCancelled() const { return m_cancelled.load(); }
    void cancel() { m_cancelled.store(true); }

private:
    std::atomic<double> m_fraction{0.0};
    std::atomic<bool> m_cancelled{false};
};

// The sheet over the movies window while a follow-the-cursor crop's movement is calculated: a bar polled every
// 0.1 s and a Cancel button. The caller ends it with 1 on success and 0 on failure; Cancel cancels the progress
// and ends it with 0. The handler runs once.
class XRCropMovementProgressPanel : public QDialog
{
    Q_OBJECT
public:
    explicit XRCropMovementProgressPanel(QWidget* parent = nullptr);

    void setProgress(std::shared_ptr<XRCropMovementProgress> progress) { m_progress = std::move(progress); }
    void beginSheetModalForWindow(QWidget* window, std::function<void(int)> handler);
    void endSheet(int returnCode);
    void updateProgress();
    QProgressBar* progressIndicator() const { return m_bar; }

private:
    std::shared_ptr<XRCropMovementProgress> m_progress;
    QProgressBar* m_bar;
    QTimer m_timer;
    std::function<void(int)> m_handler;
};
