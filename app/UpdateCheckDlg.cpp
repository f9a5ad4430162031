/*
 * Runs one update check in a modal dialog: DoModal starts the job and enters the event loop, while
 * the job asks for the latest version and, if it is newer, downloads and extracts the package.
 * Widgets belong to the GUI thread, so the job sends texts, button faces and its own end as queued
 * calls, which run in the order they were queued. Version, size, download state and the cancel
 * flag are atomics because both threads reach them. RegisterJobs has to run before DoModal, as the
 * job is started by its number.
 */
#include "app/UpdateCheckDlg.h"

#include <QPainter>

#include <cstdio>

#include "app/MainDlg.h"
#include "net/RemoteImageCache.h"
#include "net/UpdateCheck.h"
#include "net/XMLRequest.h"
#include "platform/MessageBox.h"
#include "platform/PostedMessage.h"
#include "res/strings/StringTable.h"
#include "saves/UpgradePackage.h"
#include "skin/Bitmaps.h"
#include "skin/Canvas.h"
#include "skin/Fonts.h"
#include "skin/TextDraw.h"

namespace {

constexpr skin::COLORREF kButtonColours[4] = {0x504040, 0xFA6045, 0xFF7050, 0xD0D0D0};
constexpr skin::COLORREF kText = 0x1E1414;
// Template 234 (256 x 154 dialog units), in dialog units.
constexpr skin::DlgItem kCancelItem{2, 103, 132, 50, 14};
constexpr skin::DlgItem kTextItem{1007, 20, 40, 216, 40};
constexpr skin::DlgItem kProgressItem{1100, 20, 92, 216, 12};

// The version counts hundredths: 123 with the format " %1.2f" gives " 1.23", appended to the
// string-table text.
std::string VersionText(int stringId, const char* format, int version)
{
    char number[64];
    std::snprintf(number, sizeof number, format, version / 100.0);
    return res::LoadString(stringId) + number;
}

}  // namespace

CUpdateCheckDlg::CUpdateCheckDlg(QWidget* parent, int /*unused*/, net::CXMLRequest* request, UpdateCheckSetup setup)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint),
      m_pParent(parent),
      m_pRequest(request),
      m_setup(std::move(setup))
{
    setWindowModality(Qt::ApplicationModal);
    m_background = skin::LoadBitmap(230);
    m_cancel = new skin::CSkinButton(this, 2, 0, skin::StringId(0), 243, 242, 241, kButtonColours[0],
                                     kButtonColours[1], kButtonColours[2], kButtonColours[3]);
    m_text = new QLabel(this);
    skin::PlaceItem(m_cancel, kCancelItem);
    skin::PlaceItem(m_text, kTextItem);
    m_cancel->SizeToBitmap();
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(true);
    m_text->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_text->setFont(skin::MakeFont("Arial", 17, 0, 400));
    QPalette pal = m_text->palette();
    pal.setColor(QPalette::WindowText, skin::ToQColor(kText));
    m_text->setPalette(pal);
    // The progress control only lends its rectangle.
    m_rcProgress = skin::DluRect(kProgressItem);
    // paintEvent draws the background unscaled at 0,0, so the window takes its size; the
    // template's units serve only when the bitmap did not load.
    setFixedSize(m_background.isNull() ? QSize(skin::DluX(256), skin::DluY(154)) : m_background.size());
}

CUpdateCheckDlg::~CUpdateCheckDlg()
{
    // Raised before the stop, so that a download interrupted here ends without the failure
    // message. The job works on this object and must have ended before its members go.
    m_bCancelled = true;
    CThread::StopAndWait(m_pJob, 0);
    m_pDownload.reset();
}

void CUpdateCheckDlg::RegisterJobs()
{
    // An exception also ends in QueueFinished(true), which joins the job and closes the dialog;
    // otherwise the slot would stay taken and reject() would keep refusing to close.
    RegisterJobBody<CUpdateCheckDlg>(JOB_UPDATE_DOWNLOAD, [](CUpdateCheckDlg& dlg, CThread& job) {
        try {
            return dlg.DownloadJob(job);
        } catch (...) {
            // The dialog waits for the job's end: it must hear of it however the job ends.
            dlg.QueueFinished(true);
            return 0;
        }
    });
}

int CUpdateCheckDlg::DoModal()
{
    m_text->setText(QString::fromStdString(res::LoadString(res::IDS_CHECKING_UPDATES)));
    CThread::StartJob(m_pJob, this, JOB_UPDATE_DOWNLOAD, 0);
    if (m_pParent) {
        const QPoint c = m_pParent->mapToGlobal(m_pParent->rect().center());
        move(c.x() - width() / 2, c.y() - height() / 2);
    }
    // Both ways of closing used here give Rejected, so the outcome is in DownloadState(), not in
    // this return value.
    return exec();
}

// ---- the job (job thread) ------------------------------------------------------------------------------

int CUpdateCheckDlg::DownloadJob(CThread& job)
{
    const platform::Event& stop = job.StopEvent();
    std::uint64_t size = 0;
    const int version = m_pRequest ? net::GetLatestVersion(*m_pRequest, m_setup.settingsPageUrl, &size, false) : 0;
    m_iLatestVersion = version;
    // Published before the download starts, because event() divides the byte count by it.
    m_nPackageSize = size;
    if (!m_pRequest || version == 0) {
        platform::ShowMessageBox(res::LoadString(res::IDS_SERVER_NO_READ));
        QueueFinished(false);
        return 0;
    }
    if (stop.IsSet()) {
        QueueFinished(false);
        return 0;
    }
    if (version <= net::kOwnVersion) {
        m_iDownloadState = 1;
        QueueText(res::LoadString(res::IDS_NO_UPDATES));
        QueueOkFaces();
        QueueFinished(false);
        return 0;
    }
    QueueText(VersionText(58, " %1.2f", version));
    if (!DownloadPackage(stop)) {
        QueueOkFaces();
        QueueFinished(true);
        return 0;
    }
    // The package is already extracted here; a late stop leaves the state at 3 rather than 0.
    if (stop.IsSet()) {
        QueueFinished(true);
        return 0;
    }
    m_iDownloadState = 0;
    QueueText(res::LoadString(res::IDS_UPDATE_READY));
    QueueOkFaces();
    QueueFinished(true);
    return 0;
}

// Needs the answer GetLatestVersion left in the request: the value under the version key is used
// as the URL. True only if the extraction returned 0.
bool CUpdateCheckDlg::DownloadPackage(const platform::Event& stop)
{
    std::string url;
    m_pRequest->GetValue(net::kVersionKey, url);
    m_pDownload = std::make_unique<net::CRemoteImageCache>();
    const int r = m_pDownload->DownloadToMemory(url, &stop, this, -1, net::kUpgradeDownloadCap);
    if (r == net::DL_OK && !stop.IsSet()) {
        const auto& buffer = m_pDownload->DownloadBuffer();
        // Takes the first DownloadSize() bytes, not the whole buffer, as a copy, so the download
        // buffer can be freed before the extraction.
        std::vector<std::uint8_t> package(buffer.begin(),
                                          buffer.begin() + static_cast<std::ptrdiff_t>(m_pDownload->DownloadSize()));
        m_pDownload->FreeDownloadBuffer();
        return saves::ExtractUpgrade(package.data(), package.size(), m_setup.programFolder, m_setup.publicKey) == 0;
    }
    m_pDownload->FreeDownloadBuffer();
    // A stop the user asked for ends quietly; other failed downloads reach the message.
    if (r == net::DL_STOPPED && m_bCancelled.load())
        return false;
    platform::ShowMessageBox(res::LoadString(res::IDS_DOWNLOAD_FAILED));
    return false;
}

void CUpdateCheckDlg::QueueText(const std::string& text)
{
    // The text is captured by value because the call runs after this function has returned.
    QMetaObject::invokeMethod(
        this,
        [this, t = QString::fromStdString(text)] {
            m_text->setText(t);
            update();
        },
        Qt::QueuedConnection);
}

void CUpdateCheckDlg::QueueOkFaces()
{
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_cancel->SetBitmaps(239, 238, 237);
            update();
        },
        Qt::QueuedConnection);
}

void CUpdateCheckDlg::QueueFinished(bool close)
{
    QMetaObject::invokeMethod(
        this, [this, close] { OnJobFinished(close); }, Qt::QueuedConnection);
}

// ---- GUI thread ----------------------------------------------------------------------------------------

void CUpdateCheckDlg::OnJobFinished(bool close)
{
    // The job's last act queued this call: join it, then the slot is empty.
    CThread::StopAndWait(m_pJob, 0);
    // With close false the dialog stays, but its slot is now empty, so the next reject() closes
    // it.
    if (close)
        done(QDialog::Rejected);
}

void CUpdateCheckDlg::OnCommand(int ctrlId)
{
    if (ctrlId == 2)
        reject();
}

void CUpdateCheckDlg::reject()
{
    // Cancel, Esc and the window manager's close: stop a running download; close only once the job ended.
    if (m_pJob.IsTaken()) {
        // The flag goes up before the request, so the job finds the reason when its download
        // returns.
        m_bCancelled = true;
        CThread::RequestStop(m_pJob);
        return;
    }
    QDialog::reject();
}

bool CUpdateCheckDlg::event(QEvent* e)
{
    if (e->type() == platform::PostedMessage::EventType()) {
        auto* m = static_cast<platform::PostedMessage*>(e);
        if (m->message() == WM_DOWNLOAD_PROGRESS) {
            m_nBytesDone = static_cast<std::uint64_t>(m->lParam());
            const std::uint64_t size = m_nPackageSize.load();
            // 500000 of 2000000 bytes gives 25; an unknown size shows 100 once bytes arrive, and a
            // count beyond the size is held at 100.
            if (m_nBytesDone == 0)
                m_fPercent = 0;
            else
                m_fPercent = size == 0 ? 100.0 : std::min(100.0, static_cast<double>(m_nBytesDone) * 100.0 / size);
            update();
        }
        return true;
    }
    return QDialog::event(e);
}

void CUpdateCheckDlg::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    skin::PainterCanvas dc(&p);
    dc.BitBlt(0, 0, m_background.width(), m_background.height(), m_background, 0, 0);
    DrawProgress(dc);
}

void CUpdateCheckDlg::DrawProgress(skin::Canvas& dc)
{
    if (m_fPercent == 0)
        return;
    char caption[96];
    std::snprintf(caption, sizeof caption, "%lluK of %lluK", static_cast<unsigned long long>(m_nBytesDone / 1000),
                  static_cast<unsigned long long>(m_nPackageSize.load() / 1000));
    // QRect's right() and bottom() are the last pixel inside, hence the + 1 for exclusive edges.
    const skin::Rect r{m_rcProgress.left(), m_rcProgress.top(), m_rcProgress.right() + 1, m_rcProgress.bottom() + 1};
    skin::DrawGradientProgressBar(dc, m_fPercent, r, 0x28, caption, 176, 176, 240, 191, 191, 255, 5, 5, 69, 0xE5E5E5,
                                  0, 0x808080, 0, 60, 0);
}
