#pragma once
// The options dialog: four pages (device and updates, account and saves, podcasts, CD ripping) over the
// settings block. The drive letter and the fixed-drive switch are stored at once; every other value only
// on OK. "Check For Updates Now" ends the dialog without storing and asks its caller for the check.
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QValidator>

#include <functional>
#include <map>
#include <string>

#include "skin/DialogUnits.h"
#include "skin/SkinButton.h"

class QGroupBox;
namespace net {
class CXMLRequest;
}

// The refusal of a chosen folder longer than `limit` bytes.
std::string FolderTooLongText(const std::string& folder, int limit);

// Accepts a text of at most `limit` UTF-8 bytes, and never one longer than the text the edit was given
// (a longer stored text may be shortened, not lengthened). A paste that does not fit is refused whole.
class CByteLimitValidator : public QValidator {
public:
    CByteLimitValidator(int limit, QObject* parent) : QValidator(parent), m_limit(limit), m_allowance(limit) {}
    State validate(QString& input, int& pos) const override;
    // The edit is given `bytes` bytes by the program: that many stay allowed.
    void Allow(int bytes) { m_allowance = bytes > m_limit ? bytes : m_limit; }
    int Limit() const { return m_limit; }

private:
    int m_limit;
    int m_allowance;
};

// The up-down control of the drive letter: two arrows; the up arrow reports step -1, the down arrow +1.
class CDriveLetterSpin : public QWidget, public skin::CommandTarget {
    Q_OBJECT
public:
    CDriveLetterSpin(QWidget* parent, std::function<void(int step)> onStep);
    skin::CSkinButton* UpArrow() const { return m_up; }
    skin::CSkinButton* DownArrow() const { return m_down; }
    void OnCommand(int ctrlId) override;

private:
    std::function<void(int)> m_onStep;
    skin::CSkinButton* m_up = nullptr;
    skin::CSkinButton* m_down = nullptr;
};

class COptionsDlg : public QDialog, public skin::CommandTarget {
    Q_OBJECT
public:
    // Control ids of the dialog.
    enum : int {
        IDC_OPT_OK = 1,
        IDC_OPT_BROWSE_SAVES = 2,
        IDC_OPT_REGION_ALL = 3,
        IDC_OPT_CANCEL = 4,
        IDC_OPT_REGION_US = 5,
        IDC_OPT_REGION_EUROPE = 6,
        IDC_OPT_REGION_JAPAN = 7,
        IDC_OPT_SIGN_UP = 8,
        IDC_OPT_PAGE0 = 9,
        IDC_OPT_PAGE2 = 10,
        IDC_OPT_PAGE1 = 11,
        IDC_OPT_BROWSE_AUDIO = 12,
        IDC_OPT_BROWSE_VIDEO = 13,
        IDC_OPT_CONVERT_PODCASTS = 14,
        IDC_OPT_ADD_PODCASTS = 15,
        IDC_OPT_PAGE3 = 16,
        IDC_OPT_FIXED_DRIVE = 17,
        IDC_OPT_USER_NAME = 1015,
        IDC_OPT_PASSWORD = 1016,
        IDC_OPT_SAVES_FOLDER = 1017,
        IDC_OPT_VIDEO_FOLDER = 1018,
        IDC_OPT_AUDIO_FOLDER = 1019,
        IDC_OPT_RIP_FOLDER = 1020,
        IDC_OPT_CHECK_UPDATES = 1091,
        IDC_OPT_DRIVE_SPIN = 1095,
        IDC_OPT_DRIVE_LETTER = 1096,
        IDC_OPT_VERSION_TEXT = 1101,
        IDC_OPT_BROWSE_RIP = 1209,
        // Labels and group boxes; the two upper groups carry another title on each page.
        IDC_OPT_PASSWORD_LABEL = 1186,
        IDC_OPT_SIGN_UP_LABEL = 1187,
        IDC_OPT_USER_NAME_LABEL = 1188,
        IDC_OPT_GROUP_LOWER = 1189,
        IDC_OPT_GROUP_UPPER = 1190,
        IDC_OPT_GROUP_SAVES_FOLDER = 1191,
        IDC_OPT_AUDIO_FOLDER_LABEL = 1192,
        IDC_OPT_VIDEO_FOLDER_LABEL = 1193,
        IDC_OPT_GROUP_PODCAST_CONVERSION = 1194,
        IDC_OPT_RIP_FOLDER_LABEL = 1195,
        IDC_OPT_GROUP_REGION = 1196,
        IDC_OPT_GROUP_ACCOUNT = 1197,
        IDC_OPT_PODCAST_NOTE = 1206,
    };
    // The dialog's end when "Check For Updates Now" was pressed (OK is 1, Cancel 2).
    static constexpr int kCheckRequested = 3;
    // The largest folder a browse button takes (the saves folder's is one less).
    static constexpr int kBrowseLimit = 191;

    // Sign-up addresses and the ways of the sign-up link, given by the main dialog.
    struct Links {
        bool hasServer = true;                                        // false: no server is set up
        std::function<int(std::string& outText)> loadServerSettings;  // 0 or -1 with a text
        std::function<bool(const std::string& url)> open;             // false when it could not open
        std::string signUpPage;                                       // built-in sign-up address
        std::string homePage;                                         // built-in home page
    };

    COptionsDlg(QWidget* parent, net::CXMLRequest* request, Links links);
    ~COptionsDlg() override;

    // Shows the dialog modally: 1 OK, 2 Cancel, kCheckRequested.
    int DoModal();

    void OnCommand(int ctrlId) override;
    void ShowPage(int page);
    void SelectRegion(int region);
    void OnDriveLetterSpin(int step);
    int CurrentPage() const { return m_iPage; }
    int Region() const { return m_iRegion; }

    QWidget* Item(int id) const;
    skin::CSkinButton* Button(int id) const;
    QLineEdit* Edit(int id) const;
    CDriveLetterSpin* Spin() const { return m_spin; }

    void accept() override;
    void reject() override;

protected:
    void paintEvent(QPaintEvent*) override;
    void keyPressEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void OnInitDialog();
    void OnOK();
    void OnCheckUpdatesNow();
    void OnBrowse(int button);
    void OnSignUpLink();
    void SetEditText(int id, const std::string& text);
    std::string EditText(int id) const;
    void SetGroupText(int id, int stringId);
    void ShowDriveLetter(char letter);

    net::CXMLRequest* m_pRequest;
    Links m_links;
    QImage m_bmpBackground;
    QFont m_font;
    int m_iRegion = 3;
    bool m_bConvertVideoPodcasts = false;
    bool m_bAddPodcastsToTabs = false;
    int m_iPage = 0;
    bool m_bEnding = false;
    std::map<int, QWidget*> m_items;
    std::map<int, CByteLimitValidator*> m_validators;
    CDriveLetterSpin* m_spin = nullptr;
};
