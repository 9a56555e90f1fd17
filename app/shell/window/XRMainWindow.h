#pragma once

// The main window: a menu bar, one content area that holds the view now shown, and the title field. Keeps
// Ctrl+Backspace (the platform's Command-Delete) away from the menus while a text field edits.
//
// Main thread only.

#include <QMainWindow>

class XRMainWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit XRMainWindow(QWidget* parent = nullptr);

    // Where the views go.
    QWidget* contentView() const { return m_content; }

signals:
    void becameKey();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* m_content = nullptr;
};
