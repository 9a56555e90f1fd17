#pragma once

#include "foundation/GradientAdditions.h"

#include <QBrush>
#include <QTableView>

#include <optional>
#include <utility>
#include <vector>

// A table that draws its selected rows with a gradient (one while it has the focus in the active window, another
// otherwise), and that can keep the keyboard focus away on mouse clicks and ignore the click that activates the
// application. Main thread only.

namespace appkit {

class MVGradientTableView : public QTableView
{
    Q_OBJECT
public:
    explicit MVGradientTableView(QWidget* parent = nullptr);

    std::optional<Gradient> activeRowSelectionGradient() const { return m_active; }
    void setActiveRowSelectionGradient(const std::optional<Gradient>& gradient);
    std::optional<Gradient> inactiveRowSelectionGradient() const { return m_inactive; }
    void setInactiveRowSelectionGradient(const std::optional<Gradient>& gradient);
    bool drawsGradientSelection() const { return m_active && m_inactive; }

    void setAcceptsFirstMouse(bool accepts) { m_acceptsFirstMouse = accepts; }
    bool acceptsFirstMouseFlag() const { return m_acceptsFirstMouse; }
    // Off (the default): a click does not give the table the focus; the keyboard still can.
    bool acceptsFirstResponderByMouse() const { return m_acceptsFirstResponderByMouse; }
    void setAcceptsFirstResponderByMouse(bool accepts);

    // Runs of consecutive selected rows, lowest first, as (first row, last row).
    static std::vector<std::pair<int, int>> selectionRuns(std::vector<int> rows);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void updateSelectionLook();

    std::optional<Gradient> m_active;
    std::optional<Gradient> m_inactive;
    bool m_acceptsFirstMouse = false;
    bool m_acceptsFirstResponderByMouse = false;
    // The highlight brushes (active, inactive) to put back when the gradients go.
    std::optional<std::pair<QBrush, QBrush>> m_savedHighlight;
};

}  // namespace appkit
