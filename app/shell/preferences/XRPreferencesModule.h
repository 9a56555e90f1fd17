#pragma once

// A pane of the preferences window: an identifier, a localized title, an icon, and its view, built on first
// use. Panes keep no settings of their own: every control reads and writes the user defaults. Main thread.

#include <QIcon>
#include <QString>
#include <QWidget>

class XRPreferencesModule : public QWidget
{
    Q_OBJECT

public:
    explicit XRPreferencesModule(QWidget* parent = nullptr) : QWidget(parent) {}

    virtual QString identifier() const = 0;
    virtual QString title() const = 0;
    virtual QString imageName() const = 0;
    virtual QIcon image() const;

    // Builds the controls once; the window calls it before it first shows the pane.
    void loadViewIfNeeded();
    bool isViewLoaded() const { return m_viewLoaded; }
    // The size the pane's content takes in the window.
    virtual QSize paneSize() const;

    virtual void willBeDisplayed() {}
    virtual void willBeHidden() {}

protected:
    virtual void viewDidLoad() = 0;

private:
    bool m_viewLoaded = false;
};
