#pragma once

#include <QFont>
#include <QPointF>
#include <QSize>
#include <QSizeF>
#include <QString>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QTextEdit;

// Text measurements of the kit's window additions.

namespace appkit {

// A laid-out size rounded up to whole points, 4 added to each component that is then above 0 (0.2 gives 5).
QSize fittingSizeFromUsed(QSizeF used);
// The size `text` needs in `font` when wrapped at `width`, as fittingSizeFromUsed() rounds it.
QSize sizeFittingWidth(const QString& text, const QFont& font, double width);
QSize sizeFittingWidth(const QLabel* label, double width);

// The index of the character whose glyph is at `point` (viewport coordinates), the next one when the point is
// past a glyph's middle; the end of the text below the last line.
int characterIndexAtPoint(const QTextEdit* view, QPointF point);
int characterIndexAtPoint(const QPlainTextEdit* view, QPointF point);

}  // namespace appkit
