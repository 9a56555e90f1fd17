#pragma once

#include "app/movies-ui/XRCroppingView.h"
#include "app/movies-ui/XRMovieOptionsViewController.h"

#include <functional>

class QComboBox;
class QPushButton;
class QSpinBox;
class XRMoviePreviewAreaViewController;

// The crop pane: none, a fixed area or an area of fixed size that follows the cursor, the rectangle as four
// integer fields, and the buttons that start, commit and cancel editing it on the preview. It mirrors every drag
// on the cropping view; typed numbers change the cropping view's crop, which reaches the recording on commit.
class XRCropOptionsViewController : public XRMovieOptionsViewController, public XRCroppingViewDelegate
{
    Q_OBJECT
public:
    explicit XRCropOptionsViewController(QWidget* parent = nullptr);

    void setPreviewAreaLookup(std::function<XRMoviePreviewAreaViewController*()> lookup) { m_previewArea = std::move(lookup); }
    void setSelectedMovie(const std::shared_ptr<XRCapturedMovie>& movie) override;
    void paneWillDisappear() override;
    void croppingViewDidChangeCrop() override;

    std::shared_ptr<XRCapturedMovieCrop> currentCrop() const;
    void changeCropMode(int tag);
    void changedCropRect();
    void updateCropRectUI();

    QComboBox* cropModePopup() const { return m_mode; }
    QSpinBox* field(char which) const;
    QPushButton* commitButton() const { return m_commit; }
    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* changeButton() const { return m_change; }
    QWidget* xRow() const { return m_xRow; }

private:
    XRMoviePreviewAreaViewController* previewArea() const { return m_previewArea ? m_previewArea() : nullptr; }

    std::function<XRMoviePreviewAreaViewController*()> m_previewArea;
    QComboBox* m_mode;
    QWidget* m_rectContainer;
    QWidget* m_buttonsContainer;
    QWidget* m_xRow;
    QWidget* m_yRow;
    QSpinBox* m_x;
    QSpinBox* m_y;
    QSpinBox* m_w;
    QSpinBox* m_h;
    QPushButton* m_commit;
    QPushButton* m_cancel;
    QPushButton* m_change;
    bool m_updating = false;
};
