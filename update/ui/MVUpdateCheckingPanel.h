#pragma once

#include <QDialog>

namespace appkit {
class MVProgressSpinner;
}
class QLabel;
class QPushButton;

// A small panel for a check the user asked for: a spinning indicator while it runs, then "up to date". Part of the
// framework's interface; return codes 1 closed by the program (close()), 0 cancelled by the user.
// Main thread.
class MVUpdateCheckingPanel : public QDialog
{
    Q_OBJECT
public:
    MVUpdateCheckingPanel();

    // Shows the checking state and runs the panel's modal loop; answers the code.
    int runModal();
    // While the loop runs: stops it with code 1.
    void closePanel();
    void cancel();
    void showUpToDate();

    QLabel* titleField() const { return mTitleField; }
    QLabel* messageField() const { return mMessageField; }
    QPushButton* button() const { return mButton; }
    appkit::MVProgressSpinner* progressIndicator() const { return mProgressIndicator; }
    bool isRunning() const { return mRunning; }

private:
    QLabel* mTitleField = nullptr;
    QLabel* mMessageField = nullptr;
    QPushButton* mButton = nullptr;
    appkit::MVProgressSpinner* mProgressIndicator = nullptr;
    bool mUpToDate = false;
    bool mRunning = false;
};
