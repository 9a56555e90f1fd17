#pragma once

#include "platform/Error.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <memory>

// A stack of collapsible sections (MVSection), top to bottom from y = 1, one point apart, each as high as its
// header plus its content when expanded. It remembers which sections are collapsed (by each section's id, so the
// state survives removing and re-adding the section and never passes to another section), gives them one header
// style, paints a background that follows the style and the appearance, and slides content in and out.
//
// The delegate (not owned) hears of changes through whichever of these invokable methods it has:
//     sectionViewWillExpandSection(appkit::MVSectionView*, appkit::MVSection*)
//     sectionViewDidExpandSection(appkit::MVSectionView*, appkit::MVSection*)
//     sectionViewDidCollapseSection(appkit::MVSectionView*, appkit::MVSection*)
// Archived with "headerStyle" and "backgroundColor". Main thread only.

namespace appkit {

class MVSection;

class MVSectionView : public QWidget
{
    Q_OBJECT
public:
    explicit MVSectionView(QWidget* parent = nullptr);
    ~MVSectionView() override;

    QObject* delegate() const { return m_delegate; }
    void setDelegate(QObject* delegate) { m_delegate = delegate; }

    int numberOfSections() const { return int(m_sections.size()); }
    MVSection* sectionAtIndex(int index) const;
    QList<MVSection*> sections() const;
    // Takes the section as a child; a section already present, or null, is ignored.
    void addSection(MVSection* section);
    // Takes the section out (it is no longer a child; the caller owns it).
    void removeSection(MVSection* section);
    // A section never expanded here counts as collapsed.
    bool isSectionCollapsed(const MVSection* section) const;

    int headerStyle() const { return m_headerStyle; }
    // Lays out at once; the background colour stays.
    void setHeaderStyle(int style);
    static double headerHeightForStyle(int style);
    double headerHeight() const { return headerHeightForStyle(m_headerStyle); }
    QColor backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(const QColor& color);
    QColor backgroundColorForStyle() const;

    QSizeF sizeForSection(const MVSection* section, bool expanded) const;
    void toggleSection(MVSection* section, bool animate);
    void expandSection(MVSection* section, bool animate);
    void collapseSection(MVSection* section, bool animate);

    void tile();
    bool needsTile() const { return m_needsTile; }
    void setNeedsTile(bool needsTile);

    QByteArray archivedData(platform::Error* error) const;
    static std::unique_ptr<MVSectionView> unarchived(const QByteArray& data, platform::Error* error);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void childEvent(QChildEvent* event) override;

private:
    void slide(MVSection* section, bool in);
    void tellDelegate(const char* method, MVSection* section);
    void matchScrollViewBackground();

    QPointer<QObject> m_delegate;
    QList<QPointer<MVSection>> m_sections;
    QHash<quint64, bool> m_sectionStates;
    int m_headerStyle = 4;
    QColor m_backgroundColor;
    bool m_isTiling = false;
    bool m_needsTile = false;
    QTimer m_tileTimer;
};

}  // namespace appkit
