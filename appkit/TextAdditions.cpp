#include "appkit/TextAdditions.h"

#include <QAbstractTextDocumentLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>

#include <cmath>
#include <limits>

namespace appkit {

QSize fittingSizeFromUsed(QSizeF used)
{
    auto component = [](double value) {
        const int rounded = static_cast<int>(std::ceil(value));
        return rounded > 0 ? rounded + 4 : rounded;
    };
    return QSize(component(used.width()), component(used.height()));
}

QSize sizeFittingWidth(const QString& text, const QFont& font, double width)
{
    if (text.isEmpty())
        return QSize(0, 0);
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    double usedWidth = 0;
    double height = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, height));
        height += line.height();
        usedWidth = std::max(usedWidth, line.naturalTextWidth());
    }
    layout.endLayout();
    return fittingSizeFromUsed(QSizeF(usedWidth, height));
}

QSize sizeFittingWidth(const QLabel* label, double width)
{
    return label ? sizeFittingWidth(label->text(), label->font(), width) : QSize();
}

namespace {

int characterIndexInDocument(QTextDocument* document, QPointF point)
{
    if (!document)
        return 0;
    const int position = document->documentLayout()->hitTest(point, Qt::FuzzyHit);
    return std::max(0, position);
}

}  // namespace

int characterIndexAtPoint(const QTextEdit* view, QPointF point)
{
    if (!view)
        return 0;
    const QPointF content = point + QPointF(view->horizontalScrollBar()->value(), view->verticalScrollBar()->value());
    return characterIndexInDocument(view->document(), content);
}

int characterIndexAtPoint(const QPlainTextEdit* view, QPointF point)
{
    if (!view)
        return 0;
    return view->cursorForPosition(point.toPoint()).position();
}

}  // namespace appkit
