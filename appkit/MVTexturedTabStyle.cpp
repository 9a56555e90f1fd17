#include "appkit/MVTexturedTabStyle.h"

#include "appkit/MVTabBarAddTabButton.h"
#include "appkit/MVTabBarControl.h"
#include "appkit/MVTabBarOverflowButton.h"

#include <QApplication>
#include <QPainter>

#include <cmath>
#include <limits>

namespace appkit {
namespace {

platform::Image bundleImage(const ResourceBundle& bundle, const QString& name)
{
    return bundle.identifier == kitBundle().identifier ? kitImageNamed(name) : imageNamed(name, bundle);
}

QImage bitmap(const platform::Image& image)
{
    return image.isNull() ? QImage() : image.representations().last();
}

// The main window is the active one that is not a tool window: a key panel draws as inactive.
bool isMainWindow(const MVTabBarControl* bar)
{
    const QWidget* window = bar ? bar->window() : nullptr;
    return window && window->isActiveWindow() && window->windowType() != Qt::Tool;
}

}  // namespace

const QStringList& MVTexturedTabStyle::pieceNames()
{
    static const QStringList names{
        QStringLiteral("activeTabClose"), QStringLiteral("activeTabCloseRollover"), QStringLiteral("activeTabClosePressed"),
        QStringLiteral("activeTabLeftCap"), QStringLiteral("activeTabFill"), QStringLiteral("activeTabRightCap"),
        QStringLiteral("inactiveTabLeftCap"), QStringLiteral("inactiveTabFill"), QStringLiteral("inactiveTabRightCap"),
        QStringLiteral("pulledTabLeftCap"), QStringLiteral("pulledTabFill"), QStringLiteral("pulledTabRightCap"),
        QStringLiteral("addTabButtonIcon"), QStringLiteral("addTabButtonIconRollover"),
        QStringLiteral("addTabButtonIconPressed"), QStringLiteral("addTabButtonBackgroundRollover"),
        QStringLiteral("addTabButtonBackgroundRolloverPressed"), QStringLiteral("overflowIcon"),
        QStringLiteral("overflowIconPressed")};
    return names;
}

MVTexturedTabStyle::MVTexturedTabStyle(const ResourceBundle& bundle)
{
    for (const QString& name : pieceNames())
        loadImage(bundle, name);
}

void MVTexturedTabStyle::loadImage(const ResourceBundle& bundle, const QString& name)
{
    auto find = [&](const QString& prefix) {
        const platform::Image lion = bundleImage(bundle, prefix + name + QStringLiteral("~lion"));
        return lion.isNull() ? bundleImage(bundle, prefix + name) : lion;
    };
    const platform::Image plain = find(QStringLiteral("MVTabBar_Textured_"));
    const platform::Image active = find(QStringLiteral("MVTabBar_Textured_AW_"));
    const platform::Image inactive = find(QStringLiteral("MVTabBar_Textured_IW_"));
    if (!active.isNull())
        m_activeWindowImages.insert(name, active);
    if (!inactive.isNull())
        m_inactiveWindowImages.insert(name, inactive);
    // A piece under its plain name serves both windows, over any window-specific one.
    if (!plain.isNull()) {
        m_activeWindowImages.insert(name, plain);
        m_inactiveWindowImages.insert(name, plain);
    }
}

void MVTexturedTabStyle::chooseImages(const MVTabBarControl* bar)
{
    m_currentImages = isMainWindow(bar) ? &m_activeWindowImages : &m_inactiveWindowImages;
}

platform::Image MVTexturedTabStyle::piece(const QString& name) const
{
    const Pieces& pieces = m_currentImages ? *m_currentImages : m_inactiveWindowImages;
    return pieces.value(name);
}

void MVTexturedTabStyle::drawPiece(QPainter& painter, const QString& name, QPointF origin) const
{
    const platform::Image image = piece(name);
    if (!image.isNull())
        painter.drawImage(QRectF(origin, image.size()), bitmap(image));
}

void MVTexturedTabStyle::DrawTiledImage(QPainter& painter, const platform::Image& image, const QRectF& rect)
{
    if (image.isNull() || image.size().width() <= 0)
        return;
    painter.save();
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    const QImage pixels = bitmap(image);
    for (double x = rect.x(); x < rect.x() + rect.width(); x += image.size().width()) {
        const double width = std::min(image.size().width(), rect.x() + rect.width() - x);
        painter.drawImage(QRectF(x, rect.y(), width, image.size().height()), pixels);
    }
    painter.restore();
}

QRectF MVTexturedTabStyle::addTabButtonFrame(const QRectF& barFrame) const
{
    return QRectF(barFrame.width() - 25, 0, 25, barFrame.height());
}

QRectF MVTexturedTabStyle::overflowButtonFrame(const QRectF& barFrame) const
{
    return QRectF(barFrame.width() - 26 - 20 - 2, 0, 20, barFrame.height());
}

QRectF MVTexturedTabStyle::titleRectForTabCell(MVTabBarCell* cell) const
{
    const QRectF a = cell->animatedFrame();
    return QRectF(a.x() + 6 + 13 + 6, 2, a.width() - 53, 20);
}

QRectF MVTexturedTabStyle::closeButtonRectForTabCell(MVTabBarCell* cell) const
{
    if (!cell->hasCloseButton())
        return {};
    return QRectF(cell->animatedFrame().x() + 6, 6, 13, 13);
}

QRectF MVTexturedTabStyle::progressIndicatorRectForTabCell(MVTabBarCell* cell) const
{
    if (cell->isProgressIndicatorHidden())
        return {};
    const QRectF a = cell->animatedFrame();
    return QRectF(a.x() + a.width() - 6 - 16, 4, 16, 16);
}

TabTitle MVTexturedTabStyle::attributedStringValueForTabCell(MVTabBarCell* cell)
{
    MVTabBarControl* bar = cell->controlView();
    if (!bar)
        return {};
    TabTitle title;
    title.font = QApplication::font();
    title.font.setPixelSize(11);
    title.font.setBold(true);
    title.foreground = QColor::fromRgbF(0, 0, 0, 0.75);
    // One point below the text, as light falling from above.
    title.shadow = TabTitle::Shadow{QColor::fromRgbF(1, 1, 1, 0.6), QPointF(0, 1), 1.0};
    title.text = tabstyle::titleText(cell, bar);
    return title;
}

void MVTexturedTabStyle::drawTabBar(MVTabBarControl* bar, QPainter& painter, const QRectF&)
{
    chooseImages(bar);
    const QRectF bounds = bar->rect();
    const platform::Image fill = piece(QStringLiteral("inactiveTabFill"));
    DrawTiledImage(painter, fill, QRectF(bounds.x(), bounds.y(), bounds.width(), std::max(bounds.height(), fill.size().height())));
    tabstyle::drawTabCells(*this, bar, painter);
    if (bar->overflowButton()->isVisible()) {
        // The last visible tab continues under the overflow button.
        MVTabBarCell* last = bar->lastVisibleTabCell();
        const double x = last ? last->frame().x() + last->frame().width() - 6 : -6;
        const bool lastSelected = last && last->state() && last->isInPlace();
        DrawTiledImage(painter, piece(lastSelected ? QStringLiteral("activeTabFill") : QStringLiteral("inactiveTabFill")),
                       QRectF(x, 0, overflowButtonWidth(), fill.size().height()));
        const platform::Image cap = piece(lastSelected ? QStringLiteral("activeTabRightCap") : QStringLiteral("inactiveTabRightCap"));
        if (!cap.isNull())
            painter.drawImage(QRectF(QPointF(x + overflowButtonWidth(), 0), piece(QStringLiteral("inactiveTabRightCap")).size()), bitmap(cap));
        bar->overflowButton()->update();
    }
}

MVTexturedTabStyle::Caps MVTexturedTabStyle::capsForTab(MVTabBarControl* bar, int index)
{
    const QList<MVTabBarCellPtr>& cells = bar->cells();
    int selected = -1;
    for (qsizetype i = 0; i < cells.size(); ++i)
        if (cells[i]->state()) {
            selected = static_cast<int>(i);
            break;
        }
    MVTabBarCell* cell = cells[index].get();
    MVTabBarCell* previous = index > 0 ? cells[index - 1].get() : nullptr;
    MVTabBarCell* next = index + 1 < cells.size() && index + 1 != bar->numberOfVisibleTabCells() ? cells[index + 1].get() : nullptr;
    Caps caps;
    // With no tab selected every tab lies left of the selection for the left caps' rule.
    const int leftOfSelection = selected < 0 ? std::numeric_limits<int>::max() : selected;
    caps.left = (index > 0 && index < leftOfSelection) || (previous && (!previous->isEdgeInPlace(2) || previous->isPlaceholder()))
                || !cell->isEdgeInPlace(0);
    caps.right = (selected >= 0 && index > selected) || (next && (!next->isEdgeInPlace(0) || next->isPlaceholder()))
                 || !cell->isEdgeInPlace(2) || selected < 0;
    return caps;
}

void MVTexturedTabStyle::drawTabCell(MVTabBarCell* cell, MVTabBarControl* bar, QPainter& painter)
{
    if (cell->isPlaceholder())
        return;
    const QRectF a = cell->animatedFrame();
    if (cell->state()) {
        const platform::Image left = piece(QStringLiteral("activeTabLeftCap"));
        const platform::Image right = piece(QStringLiteral("activeTabRightCap"));
        drawPiece(painter, QStringLiteral("activeTabLeftCap"), QPointF(a.x() - 6, 0));
        const platform::Image fill = piece(QStringLiteral("activeTabFill"));
        const QRectF fillRect(a.x() + left.size().width() - 6, 0, a.width() - left.size().width() - right.size().width() + 12, a.height());
        painter.save();
        painter.setClipRect(fillRect);
        DrawTiledImage(painter, fill, QRectF(fillRect.x(), 0, fillRect.width(), std::max(a.height(), fill.size().height())));
        painter.restore();
        const bool continuedUnderOverflow = cell == bar->lastVisibleTabCell() && bar->overflowButton()->isVisible() && cell->isInPlace();
        if (!continuedUnderOverflow)
            drawPiece(painter, QStringLiteral("activeTabRightCap"), QPointF(a.x() + a.width() - right.size().width() + 6 - 1, 0));
    } else {
        qsizetype i = 0;
        while (i < bar->cells().size() && bar->cells()[i].get() != cell)
            ++i;
        if (i < bar->cells().size()) {
            const Caps caps = capsForTab(bar, static_cast<int>(i));
            if (caps.left)
                drawPiece(painter, QStringLiteral("inactiveTabLeftCap"), QPointF(a.x() - 6, 0));
            if (caps.right) {
                const platform::Image right = piece(QStringLiteral("inactiveTabRightCap"));
                drawPiece(painter, QStringLiteral("inactiveTabRightCap"), QPointF(a.x() + a.width() - right.size().width() + 6 - 1, 0));
            }
        }
    }
    drawTabCellInterior(cell, bar, painter);
}

void MVTexturedTabStyle::drawTabCellInterior(MVTabBarCell* cell, MVTabBarControl*, QPainter& painter)
{
    if (cell->hasCloseButton() && !cell->isCloseButtonSuppressed()) {
        const QString name = cell->closeButtonPressed() ? QStringLiteral("activeTabClosePressed")
                             : cell->closeButtonOver()  ? QStringLiteral("activeTabCloseRollover")
                                                        : QStringLiteral("activeTabClose");
        drawPiece(painter, name, closeButtonRectForTabCell(cell).topLeft());
    }
    tabstyle::drawProgressIndicator(*this, cell, painter);
    drawTitle(cell, painter, titleRectForTabCell(cell));
}

void MVTexturedTabStyle::drawTitle(MVTabBarCell* cell, QPainter& painter, const QRectF& titleRect)
{
    const TabTitle title = cell->attributedStringValue();
    const double h = std::ceil(title.size().height());
    title.draw(painter, tabstyle::titleRectAt(titleRect, std::floor(10 - h / 2) + 2, h));
}

void MVTexturedTabStyle::drawAddTabButton(MVTabBarControl* bar, MVTabBarAddTabButton* button, QPainter& painter, const QRectF&)
{
    chooseImages(bar);
    const QPointF c = QRectF(button->rect()).center();
    auto centred = [&](const QString& name) {
        const platform::Image image = piece(name);
        if (!image.isNull())
            painter.drawImage(QRectF(QPointF(std::floor(c.x() - image.size().width() / 2), std::ceil(c.y() - image.size().height() / 2)),
                                     image.size()),
                              bitmap(image));
    };
    if (button->isDown())
        centred(QStringLiteral("addTabButtonBackgroundRolloverPressed"));
    else if (button->isRollover())
        centred(QStringLiteral("addTabButtonBackgroundRollover"));
    centred(button->isDown() ? QStringLiteral("addTabButtonIconPressed")
            : button->isRollover() ? QStringLiteral("addTabButtonIconRollover")
                                   : QStringLiteral("addTabButtonIcon"));
}

bool MVTexturedTabStyle::drawOverflowButton(MVTabBarControl* bar, MVTabBarOverflowButton* button, QPainter& painter, const QRectF&)
{
    chooseImages(bar);
    if (piece(QStringLiteral("overflowIcon")).isNull())
        return false;
    const platform::Image image = piece(button->isMenuOpen() ? QStringLiteral("overflowIconPressed") : QStringLiteral("overflowIcon"));
    const QPointF c = QRectF(button->rect()).center();
    painter.drawImage(QRectF(QPointF(std::floor(c.x() - image.size().width() / 2), std::ceil(c.y() - image.size().height() / 2)), image.size()),
                      bitmap(image));
    return true;
}

QImage MVTexturedTabStyle::pulledImageForTabCell(MVTabBarCell* cell)
{
    const QRectF a = cell->animatedFrame();
    QImage image = tabstyle::pulledTabCanvas(a);
    QPainter painter(&image);
    const platform::Image left = piece(QStringLiteral("pulledTabLeftCap"));
    const platform::Image right = piece(QStringLiteral("pulledTabRightCap"));
    const platform::Image fill = piece(QStringLiteral("pulledTabFill"));
    const double leftWidth = left.size().width();
    const double rightWidth = right.size().width();
    if (!left.isNull())
        painter.drawImage(QRectF(0, 0, leftWidth, a.height()), bitmap(left));
    if (!fill.isNull())
        painter.drawImage(QRectF(leftWidth, 0, std::max(0.0, a.width() - leftWidth - rightWidth), a.height()), bitmap(fill));
    if (!right.isNull())
        painter.drawImage(QRectF(a.width() - rightWidth, 0, rightWidth, a.height()), bitmap(right));
    drawTitle(cell, painter, titleRectForTabCell(cell).translated(-a.x(), 0));
    return image;
}

}  // namespace appkit
