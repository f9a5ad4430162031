#pragma once
// The save-details editor and the star rating dialog: frameless skinned dialogs on their background pictures,
// with skinned buttons. GUI thread only.
#include <QDialog>
#include <QFont>
#include <QImage>

#include <string>
#include <vector>

#include "skin/DialogUnits.h"

struct FIBITMAP;
class QLineEdit;
class QPlainTextEdit;

namespace skin {
class CSkinButton;
}

// The details of one save: game name, description and extra description are edited; the save id, author
// and date are painted. Texts are 8-bit: UTF-8 shows as such, any other byte as Latin-1. A text left as it
// was shown comes back as the bytes it came in. Limits count UTF-8 bytes: 199, 299 and 1672, whatever the
// text.
class CEditSaveDlg : public QDialog, public skin::CommandTarget {
    Q_OBJECT
public:
    CEditSaveDlg(QWidget* parent, const std::string& game, const std::string& description, FIBITMAP* icon,
                 const std::string& saveId, const std::string& author, const std::string& date,
                 const std::string& extra);

    // Fonts of the save id (title) and of the controls and painted texts (text); face "Arial" when empty.
    void SetTitleFont(const char* face, int height, int width, int weight);
    void SetTextFont(const char* face, int height, int width, int weight);

    std::string Game() const { return m_strGame; }
    std::string Description() const { return m_strDescription; }
    std::string Extra() const { return m_strExtra; }
    skin::CSkinButton* OkButton() const { return m_ok; }
    skin::CSkinButton* CancelButton() const { return m_cancel; }
    QLineEdit* GameEdit() const { return m_game; }
    QLineEdit* DescriptionEdit() const { return m_description; }
    QPlainTextEdit* ExtraEdit() const { return m_extra; }
    // Where the save id, the author and the date are painted (in that order), each as wide as its text.
    std::vector<QRect> PaintedTextRects() const;

    void OnCommand(int ctrlId) override;

protected:
    void paintEvent(QPaintEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    void ApplyTextFont();

    std::string m_strGame, m_strDescription, m_strExtra;
    QString m_shownGame, m_shownDescription, m_shownExtra;
    std::string m_saveId, m_author, m_date;
    QFont m_textFont, m_titleFont;
    QImage m_bmpBackground;
    QImage m_icon;
    QLineEdit* m_game = nullptr;
    QLineEdit* m_description = nullptr;
    QLineEdit* m_hidden = nullptr;
    QPlainTextEdit* m_extra = nullptr;
    skin::CSkinButton* m_ok = nullptr;
    skin::CSkinButton* m_cancel = nullptr;
};

// One to five stars; the rating starts at 1. exec() then Rating().
class CRatingDlg : public QDialog, public skin::CommandTarget {
    Q_OBJECT
public:
    explicit CRatingDlg(QWidget* parent);
    int Rating() const { return m_rating; }
    // Star n (1..5); 0 is the hidden "no stars" control.
    skin::CSkinButton* StarButton(int n) const { return m_stars[n]; }
    skin::CSkinButton* OkButton() const { return m_ok; }
    skin::CSkinButton* CancelButton() const { return m_cancel; }

    void OnCommand(int ctrlId) override;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    void ShowStars();
    int m_rating = 1;
    QImage m_bmpBackground;
    skin::CSkinButton* m_stars[6] = {};
    skin::CSkinButton* m_ok = nullptr;
    skin::CSkinButton* m_cancel = nullptr;
};
