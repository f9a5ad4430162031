#pragma once
// The save-details editor and the star rating dialog. GUI thread only.
#include <QDialog>

#include <string>

struct FIBITMAP;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// The details of one save: game name, description and extra description are edited; the save id, author
// and date are shown. Limits count UTF-8 bytes: 199, 299 and 1672.
class CEditSaveDlg : public QDialog {
    Q_OBJECT
public:
    CEditSaveDlg(QWidget* parent, const std::string& game, const std::string& description, FIBITMAP* icon,
                 const std::string& saveId, const std::string& author, const std::string& date,
                 const std::string& extra);

    std::string Game() const;
    std::string Description() const;
    std::string Extra() const;
    QPushButton* OkButton() const { return m_ok; }
    QPushButton* CancelButton() const { return m_cancel; }
    QLineEdit* GameEdit() const { return m_game; }
    QLineEdit* DescriptionEdit() const { return m_description; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    QLineEdit* m_game;
    QLineEdit* m_description;
    QPlainTextEdit* m_extra;
    QPushButton* m_ok;
    QPushButton* m_cancel;
    QImage m_icon;
    std::string m_saveId, m_author, m_date;
};

// Five stars; the rating starts at 1. Exec() then Rating().
class CRatingDlg : public QDialog {
    Q_OBJECT
public:
    explicit CRatingDlg(QWidget* parent);
    int Rating() const { return m_rating; }
    QPushButton* StarButton(int n) const { return m_stars[n - 1]; }
    QPushButton* OkButton() const { return m_ok; }

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void ShowStars();
    int m_rating = 1;
    QPushButton* m_stars[5] = {};
    QPushButton* m_ok;
    QPushButton* m_cancel;
};
