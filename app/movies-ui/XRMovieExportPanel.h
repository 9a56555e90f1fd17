#pragma once

#include "platform/Error.h"
#include "platform/NotificationCenter.h"

#include <QDialog>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class XRCapturedMovie;
class XRExporterView;
class XRExporterViewController;
class XRFrameCompositorOptions;
class XRMovieExportOptions;
class XRQuickTestExportView;
class XRQuickTestViewController;

// The export panel: a window-modal sheet over the movies window with the export formats (pages) and the saved
// export presets on the left, the chosen page's settings on the right, and a bottom bar to go on, cancel, run a
// quick test and add or delete presets. It ends with 0 when the user goes on and 1 when they cancel; the caller
// then takes exportOptions(). Never shown, it also answers the options of a preset by name.
//
// GUI thread only.
class XRMovieExportPanel : public QDialog
{
    Q_OBJECT
public:
    static constexpr int kPageRowHeight = 36;
    static constexpr int kGroupRowHeight = 24;
    static constexpr int kPresetRowHeight = 20;

    static XRMovieExportPanel* movieExportPanelForMovie(const std::shared_ptr<XRCapturedMovie>& movie,
                                                        const std::shared_ptr<XRFrameCompositorOptions>& compositorOptions,
                                                        QWidget* parent = nullptr);
    ~XRMovieExportPanel() override;

    // Runs window-modal on `window`; the handler hears 0 (go on) or 1 (cancel) once.
    void beginSheetModalForWindow(QWidget* window, std::function<void(int)> completionHandler);

    // The current page's options, finalized again at each call.
    std::shared_ptr<XRMovieExportOptions> exportOptions();
    // Hands a copy to the page of the options' identifier and shows it; nothing when no page matches.
    void setExportOptions(const std::shared_ptr<XRMovieExportOptions>& options);
    // False, changing nothing, for a name that is neither "Custom" nor a listed preset.
    bool selectPresetWithName(const QString& name);

    const std::vector<std::unique_ptr<XRExporterViewController>>& exportViewControllers() const { return m_pages; }
    XRExporterViewController* exporterViewControllerWithIdentifier(const QString& identifier) const;
    XRExporterViewController* currentExportViewController() const { return m_currentPage; }
    bool isShowingQuickTest() const;

    std::shared_ptr<XRCapturedMovie> capturedMovie() const { return m_capturedMovie; }
    std::shared_ptr<XRFrameCompositorOptions> compositorOptions() const { return m_compositorOptions; }
    const QStringList& presetNames() const { return m_presetNames; }

    // Actions.
    void addExportPreset();
    void deleteExportPreset();
    void renamePresetInRow(int row, const QString& name);
    void nextButtonAction();
    void cancelButtonAction();
    void quickTestButtonAction();

    QListWidget* exportersTableView() const { return m_table; }
    QPushButton* defaultButton() const { return m_defaultButton; }
    QPushButton* cancelButton() const { return m_cancelButton; }
    QPushButton* quickTestButton() const { return m_quickTestButton; }
    QPushButton* addPresetButton() const { return m_addPresetButton; }
    QPushButton* deletePresetButton() const { return m_deletePresetButton; }
    XRQuickTestViewController* quickTestViewController() const { return m_quickTest; }
    XRQuickTestExportView* quickTestView() const { return m_quickTestView; }
    QWidget* panelContentView() const { return m_panelContentView; }

    // Row of a page (its index) or of a preset name; -1 when not listed.
    int rowOfPage(const XRExporterViewController* page) const;
    int rowOfPreset(const QString& name) const;

    // Escape and the window's close button cancel (or go back from the quick test): a plain QDialog would end
    // with 0, which here means going on.
    void reject() override { cancelButtonAction(); }

signals:
    // The name prompt or an error alert opened over the panel (tests answer them).
    void sheetOpened(QWidget* sheet);
    void beeped();

private:
    XRMovieExportPanel(const std::shared_ptr<XRCapturedMovie>& movie,
                       const std::shared_ptr<XRFrameCompositorOptions>& compositorOptions, QWidget* parent);
    void buildInterface();
    void loadTableRows();
    void reloadPresets();
    void selectPresetNamed(const QString& name);
    void switchInterfaceToController(XRExporterViewController* page);
    // What the panel may take of its screen, less the window frame.
    QSize roomOnScreen() const;
    void selectControllerInTableView(XRExporterViewController* page);
    void tableSelectionDidChange();
    void updateDefaultButton();
    void updateQuickTestButton();
    void exportOptionsDidChange(const void* object);
    void askForPresetName();
    QDialog* presentErrorSheet(const platform::Error& error);
    void beep();
    void endSheet(int code);

    std::shared_ptr<XRCapturedMovie> m_capturedMovie;
    std::shared_ptr<XRFrameCompositorOptions> m_compositorOptions;
    std::vector<std::unique_ptr<XRExporterViewController>> m_pages;
    std::vector<QPointer<XRExporterView>> m_pageViews;  // made when a page is first shown
    XRExporterViewController* m_currentPage = nullptr;
    QMetaObject::Connection m_validityObservation;
    QStringList m_presetNames;
    XRQuickTestViewController* m_quickTest = nullptr;

    QStackedWidget* m_contentStack = nullptr;
    QWidget* m_panelContentView = nullptr;
    QListWidget* m_table = nullptr;
    QWidget* m_selectionContentView = nullptr;
    QScrollArea* m_pageScroll = nullptr;
    QPushButton* m_defaultButton = nullptr;
    QPushButton* m_cancelButton = nullptr;
    QPushButton* m_quickTestButton = nullptr;
    QPushButton* m_addPresetButton = nullptr;
    QPushButton* m_deletePresetButton = nullptr;
    XRQuickTestExportView* m_quickTestView = nullptr;

    platform::ObserverToken m_optionsObserver;
    std::function<void(int)> m_completionHandler;
    bool m_reloadingTable = false;
};
