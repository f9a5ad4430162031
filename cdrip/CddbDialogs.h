#pragma once
// The CD-database lookup dialog (its worker thread reports through queued calls) and the match chooser.
#include <QDialog>
#include <QLabel>
#include <QListWidget>

#include <memory>
#include <string>
#include <vector>

#include "cdrip/Cddb.h"
#include "skin/DialogUnits.h"
#include "skin/SkinButton.h"

namespace cdrip {

class CCddbMatchDlg : public QDialog, public skin::CommandTarget {
    Q_OBJECT
public:
    // `choices` in the client's order; the list shows them sorted (case-insensitive) and each line keeps its
    // index.
    CCddbMatchDlg(QWidget* parent, const std::vector<std::string>& choices);
    // The chosen index, -1 none.
    int Chosen() const { return m_nChosen; }
    void OnCommand(int ctrlId) override;
    QListWidget* List() const { return m_list; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QListWidget* m_list = nullptr;
    int m_nChosen = -1;
    QImage m_background;
};

// The texts of the chooser: "title (category)", or the title alone.
std::vector<std::string> CddbChoiceTexts(const std::vector<CddbMatch>& matches);

class CCddbLookupDlg : public QDialog, public skin::CommandTarget {
    Q_OBJECT
public:
    CCddbLookupDlg(QWidget* parent, std::shared_ptr<CddbLookupState> state);
    ~CCddbLookupDlg() override;
    // Starts the worker and runs the dialog: 1 (OK) on success, 2 after button 1062, 0 after a cancelled
    // choice.
    int DoModal();
    void OnCommand(int ctrlId) override;
    // Escape and the window's close do nothing: button 1062 is the only way out.
    void reject() override {}
    QLabel* StatusLabel() const { return m_status; }
    skin::CSkinButton* StopButton() const { return m_button; }

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void paintEvent(QPaintEvent*) override;

private:
    std::shared_ptr<CddbLookupState> m_state;
    QLabel* m_status = nullptr;
    QLabel* m_fixed = nullptr;
    skin::CSkinButton* m_button = nullptr;
    QImage m_background;
    bool m_bClosing = false;
};

}  // namespace cdrip
