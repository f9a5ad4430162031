#pragma once
// The feed options dialog: the feed's title, its web page and RSS address, the automatic download switch,
// and buttons that open the page or the feed. Ends with 0 (OK), 1 (Cancel, Escape, the close box), 2 (open
// the web page) or 3 (open the feed). GUI thread.
#include <QDialog>
#include <QLineEdit>

#include <string>

#include "skin/DialogUnits.h"
#include "skin/SkinButton.h"

namespace podcasts {

class CRSSFeedOptionsDlg : public QDialog, public skin::CommandTarget {
    Q_OBJECT
public:
    enum Result { kOk = 0, kCancel = 1, kOpenPage = 2, kOpenFeed = 3 };

    CRSSFeedOptionsDlg(QWidget* parent, int autoDownload, std::string webPage, std::string feedUrl,
                       std::string title);
    ~CRSSFeedOptionsDlg() override;

    // Runs the dialog; one of Result (never QDialog's Accepted/Rejected).
    int DoModal();
    int AutoDownload() const { return m_bAutoDownload; }

    void OnCommand(int ctrlId) override;
    void reject() override;

    QLineEdit* PageEdit() const { return m_page; }
    QLineEdit* FeedEdit() const { return m_feed; }
    skin::CSkinButton* Button(int id) const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void UpdateControls();

    int m_bAutoDownload;
    std::string m_csWebPage, m_csFeedUrl, m_csTitle;
    QFont m_textFont, m_titleFont;
    QImage m_background;
    QLineEdit* m_page = nullptr;
    QLineEdit* m_feed = nullptr;
    skin::CSkinButton* m_buttons[5] = {};
};

}  // namespace podcasts
