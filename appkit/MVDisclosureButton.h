#pragma once

#include <QAbstractButton>

// A disclosure triangle for dark headers: white, pointing right when collapsed (unchecked) and down when expanded
// (checked), darker while pressed; style 1 draws the style's own disclosure arrow, any other style nothing (the
// button still takes clicks). Every click toggles the state.

namespace appkit {

class MVDisclosureButton : public QAbstractButton
{
    Q_OBJECT
public:
    explicit MVDisclosureButton(QWidget* parent = nullptr);

    int disclosureStyle() const { return m_disclosureStyle; }
    void setDisclosureStyle(int style);

    // The name of the image style 0 shows for a state and press.
    static QString imageNameFor(bool expanded, bool pressed);
    QSize sizeHint() const override { return QSize(16, 16); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_disclosureStyle = 0;
};

}  // namespace appkit
