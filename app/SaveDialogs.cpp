#include "app/SaveDialogs.h"

#include <FreeImage.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegion>
#include <QVBoxLayout>

#include <cstring>

#include "core/TextHelpers.h"

namespace {

constexpr int kGameLimit = 199, kDescriptionLimit = 299, kExtraLimit = 1672;
const QColor kBack(229, 229, 229);
const QColor kText(20, 20, 30);

// The corners cut round with a radius of 20.
void RoundCorners(QWidget* w)
{
    QPainterPath path;
    path.addRoundedRect(QRectF(w->rect()), 20, 20);
    w->setMask(QRegion(path.toFillPolygon().toPolygon()));
}

// Keeps a line edit's text within `limit` UTF-8 bytes.
void LimitBytes(QLineEdit* edit, int limit)
{
    QObject::connect(edit, &QLineEdit::textChanged, edit, [edit, limit](const QString& text) {
        const std::string bytes = text.toStdString();
        if (static_cast<int>(bytes.size()) > limit)
            edit->setText(
                QString::fromStdString(bytes.substr(0, Utf8CutLength(bytes, static_cast<std::size_t>(limit)))));
    });
}

QImage ToImage(FIBITMAP* bmp)
{
    if (!bmp)
        return {};
    FIBITMAP* b32 = FreeImage_ConvertTo32Bits(bmp);
    if (!b32)
        return {};
    const int w = static_cast<int>(FreeImage_GetWidth(b32)), h = static_cast<int>(FreeImage_GetHeight(b32));
    QImage img(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y)
        std::memcpy(img.scanLine(h - 1 - y), FreeImage_GetScanLine(b32, y), static_cast<std::size_t>(w) * 4);
    FreeImage_Unload(b32);
    return img;
}

// A frameless dialog of a fixed size on the light background.
void SetUpFrame(QDialog* d, const char* name, const char* title, QSize size)
{
    d->setObjectName(name);
    d->setWindowTitle(title);
    d->setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    d->setFixedSize(size);
    QPalette pal = d->palette();
    pal.setColor(QPalette::Window, kBack);
    d->setPalette(pal);
    d->setAutoFillBackground(true);
}

}  // namespace

CEditSaveDlg::CEditSaveDlg(QWidget* parent, const std::string& game, const std::string& description, FIBITMAP* icon,
                           const std::string& saveId, const std::string& author, const std::string& date,
                           const std::string& extra)
    : QDialog(parent), m_icon(ToImage(icon)), m_saveId(saveId), m_author(author), m_date(date)
{
    SetUpFrame(this, "CEditSaveDlg", "Save details", QSize(400, 440));
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, kText);
    setPalette(pal);
    m_game = new QLineEdit(QString::fromStdString(game), this);
    m_description = new QLineEdit(QString::fromStdString(description), this);
    m_extra = new QPlainTextEdit(QString::fromStdString(extra), this);
    LimitBytes(m_game, kGameLimit);
    LimitBytes(m_description, kDescriptionLimit);
    // A plain text edit has no length limit of its own.
    connect(m_extra, &QPlainTextEdit::textChanged, this, [this] {
        const std::string bytes = m_extra->toPlainText().toStdString();
        if (static_cast<int>(bytes.size()) > kExtraLimit) {
            const QSignalBlocker block(m_extra);
            m_extra->setPlainText(QString::fromStdString(bytes.substr(0, Utf8CutLength(bytes, kExtraLimit))));
            m_extra->moveCursor(QTextCursor::End);
        }
    });
    m_game->setGeometry(24, 180, 352, 22);
    m_description->setGeometry(24, 226, 352, 22);
    m_extra->setGeometry(24, 272, 352, 50);
    auto label = [this](const char* text, int y) {
        auto* l = new QLabel(text, this);
        l->setGeometry(24, y, 352, 18);
    };
    label("Game:", 162);
    label("Save name:", 208);
    label("Extra description:", 254);
    m_ok = new QPushButton("OK", this);
    m_cancel = new QPushButton("Cancel", this);
    m_ok->setGeometry(82, 396, 90, 26);
    m_cancel->setGeometry(228, 396, 90, 26);
    m_ok->setDefault(true);
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    m_description->setFocus();
}

std::string CEditSaveDlg::Game() const { return m_game->text().toStdString(); }
std::string CEditSaveDlg::Description() const { return m_description->text().toStdString(); }
std::string CEditSaveDlg::Extra() const { return m_extra->toPlainText().toStdString(); }

void CEditSaveDlg::paintEvent(QPaintEvent* e)
{
    QDialog::paintEvent(e);
    QPainter p(this);
    if (!m_icon.isNull())
        p.drawImage(QRect(29, 63, 144, 80), m_icon.scaled(144, 80, Qt::IgnoreAspectRatio, Qt::FastTransformation));
    p.setPen(kText);
    QFont title("verdana");
    title.setPixelSize(15);
    title.setBold(true);
    p.setFont(title);
    p.drawText(190, 78, QString::fromStdString(m_saveId));
    QFont text("Arial");
    text.setPixelSize(14);
    p.setFont(text);
    p.drawText(24, 347, QString::fromStdString("By: " + m_author));
    p.drawText(24, 372, QString::fromStdString(m_date));
}

void CEditSaveDlg::resizeEvent(QResizeEvent* e)
{
    QDialog::resizeEvent(e);
    RoundCorners(this);
}

CRatingDlg::CRatingDlg(QWidget* parent) : QDialog(parent)
{
    SetUpFrame(this, "CRatingDlg", "Rate this save", QSize(300, 200));
    for (int i = 0; i < 5; ++i) {
        m_stars[i] = new QPushButton(this);
        m_stars[i]->setGeometry(70 + 32 * i, 80, 28, 28);
        connect(m_stars[i], &QPushButton::clicked, this, [this, i] {
            m_rating = i + 1;
            ShowStars();
        });
    }
    m_ok = new QPushButton("OK", this);
    m_cancel = new QPushButton("Cancel", this);
    m_ok->setGeometry(60, 150, 80, 26);
    m_cancel->setGeometry(160, 150, 80, 26);
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    ShowStars();
}

void CRatingDlg::ShowStars()
{
    for (int i = 0; i < 5; ++i)
        m_stars[i]->setText(i < m_rating ? QString::fromUtf8("\u2605") : QString::fromUtf8("\u2606"));
}

void CRatingDlg::resizeEvent(QResizeEvent* e)
{
    QDialog::resizeEvent(e);
    RoundCorners(this);
}
