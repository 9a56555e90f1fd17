#pragma once

#include <QTableView>

// The Remote pane's list of phones. Under its rows (the group row alone while no phone is known) it says what the
// list is for, so an empty list does not read as a broken one.
class XRRemotesTableView : public QTableView
{
public:
    explicit XRRemotesTableView(QWidget* parent = nullptr);

    QString placeholderText() const { return m_placeholderText; }
    // Shown while the model holds no row past the group row.
    void setPlaceholderText(const QString& text);
    // Where the placeholder is drawn in the viewport; empty when it is not shown.
    QRect placeholderRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_placeholderText;
};
