// The list against a QTableView over a QStandardItemModel holding the same rows (the anchor), offscreen:
// filling 10,000 rows of text and picture cells, painting one page, paging through the whole list, sorting.
#include <FreeImage.h>
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTableView>

#include <random>

#include "skin/Canvas.h"
#include "skin/Fonts.h"
#include "skin/VXListView.h"

using namespace skin;

namespace {

// Runs the same four jobs on two widgets holding identical generated rows, so that their times can
// be set side by side. The rows, the picture and both widgets are made on first use and then
// shared. Benchmarks that paint, page or sort fill their widget first and so do not depend on what
// ran before. Painting goes straight into an image of one page, and main must have created the
// QApplication before any of it starts.
constexpr int kRows = 10000;
constexpr QSize kPage(400, 600);

struct RowText {
    std::string name, size, date, path, key;
};

const std::vector<RowText>& Rows()
{
    static const std::vector<RowText> rows = [] {
        // The fixed seed gives the same rows each time the program runs, so results from separate
        // runs can be compared.
        std::mt19937 rng(7);
        std::vector<RowText> out;
        for (int i = 0; i < kRows; ++i) {
            char date[40];
            std::snprintf(date, sizeof date, "%02d/%02d/%04d %02d:%02d:%02d", 1 + rng() % 28, 1 + rng() % 12,
                          1999 + rng() % 10, rng() % 24, rng() % 60, rng() % 60);
            // Two rows in three end in holiday.avi and the third in Party.mpg, so the names differ
            // in the case of letters as well.
            std::string name = "Clip " + std::to_string(rng() % 100000) + (i % 3 ? " holiday.avi" : " Party.mpg");
            char key[16];
            // A random number as text, at least 8 and at most 10 digits. Sorting by it is what
            // puts the rows in random order between sort runs.
            std::snprintf(key, sizeof key, "%08u", static_cast<unsigned>(rng()));
            out.push_back({name, std::to_string(1 + rng() % 900) + ".50 Mb", date, "/home/anna/Videos/" + name, key});
        }
        return out;
    }();
    return rows;
}

// One bitmap is shared by all the rows and lives as long as the program, so callers must not
// unload it.
FIBITMAP* Picture()
{
    static FIBITMAP* b = [] {
        FIBITMAP* p = FreeImage_Allocate(96, 72, 24);
        for (int y = 0; y < 72; ++y)
            for (int x = 0; x < 96; ++x) {
                RGBQUAD q{static_cast<BYTE>(x * 2), static_cast<BYTE>(y * 3), 160, 0};
                FreeImage_SetPixelColor(p, x, y, &q);
            }
        return p;
    }();
    return b;
}

// The same colours as Picture() in Qt's own format: red 160, green up to 71*3 = 213, blue up to
// 95*2 = 190, all within a byte.
QImage PictureImage()
{
    static QImage img = [] {
        QImage i(96, 72, QImage::Format_RGB32);
        for (int y = 0; y < 72; ++y)
            for (int x = 0; x < 96; ++x)
                i.setPixel(x, y, qRgb(160, y * 3, x * 2));
        return i;
    }();
    return img;
}

// ---- the list

struct ListSetup {
    QWidget dlg;
    CVXListView* list;
    ListSetup()
    {
        InstallFontSubstitutions();
        dlg.resize(kPage.width() + 40, kPage.height() + 40);
        list = new CVXListView(&dlg, 1050, "m_vxlvNewVideos");
        list->setGeometry(10, 10, kPage.width(), kPage.height());
        list->SetColours(0xFFFFFF, 0xE5E5E5, 0x412D2D, 0x6E6464, 0x2D2D2D, 0x2D2D2D, 0xFFFFFF, 0xFFFFFF, 0x8C8C8C,
                         0xB4B4B4, 0xA0A0A0, 0x909090, 0xC0C0C0, 0xC0C0C0);
        list->SetFonts("Arial", 15, 0, 700, "Arial", 15, 0, 400, nullptr, 15, 0, 400, 0);
        list->SetSelectionMode(2, 1, 0, 0);
        // The same 84 pixels as the table's row height, so a 600-pixel page covers about seven
        // rows on either side.
        list->SetMinItemHeight(84);
        list->SetImageArea(0, 0, 96, 72, 0);
        // These seven types set the order of the values in Fill(): picture, name, size, date,
        // path, key, row number. The sort benchmarks refer to them by index, so name is 1, date 3
        // and key 5.
        list->SetListTypes({ITEMTYPE_BITMAP, ITEMTYPE_STATE_TEXT, ITEMTYPE_TEXT, ITEMTYPE_TEXT, ITEMTYPE_TEXT,
                            ITEMTYPE_HIDDEN_TEXT, ITEMTYPE_HIDDEN_VALUE});
        list->SetColumnTitles({"", "", "Size:", "Date:", "Path:", "", ""});
        dlg.show();
        QApplication::processEvents();
    }
    void Fill()
    {
        // Emptied first, so repeated fills replace the 10,000 rows and do not add to them.
        list->DeleteAllItems();
        const auto& rows = Rows();
        for (int i = 0; i < kRows; ++i) {
            const RowText& r = rows[i];
            // The text views point into Rows(), which is never destroyed or changed before the
            // program ends.
            list->SetItemData(list->AddNewItem(), {Picture(), std::string_view(r.name), std::string_view(r.size),
                                                   std::string_view(r.date), std::string_view(r.path),
                                                   std::string_view(r.key), std::intptr_t(i)});
        }
    }
    // Scrolls and then paints directly into the target, so the cost does not depend on when the
    // window system would ask for a repaint.
    void PaintAt(QImage& target, int pos)
    {
        list->SetScrollPosValue(pos);
        QPainter p(&target);
        PainterCanvas dc(&p);
        list->PaintIt(dc, 1, 0, 0);
    }
};

ListSetup& List()
{
    // Never deleted: a plain static widget would be destroyed after main returns, when the
    // QApplication is already gone. The table is held the same way.
    static ListSetup* s = new ListSetup;
    return *s;
}

// ---- the anchor

struct TableSetup {
    QStandardItemModel model;
    QTableView view;
    TableSetup()
    {
        view.setModel(&model);
        view.resize(kPage);
        // Matches the list's minimum row height, to keep the number of rows on a page comparable.
        view.verticalHeader()->setDefaultSectionSize(84);
        view.setIconSize(QSize(96, 72));
        view.show();
        QApplication::processEvents();
    }
    void Fill()
    {
        model.clear();
        // clear() drops the columns together with the rows, so the count is set again for each
        // fill.
        model.setColumnCount(6);
        const auto& rows = Rows();
        // One icon is made per fill and shared by its rows, as the list shares its bitmap.
        const QIcon icon(QPixmap::fromImage(PictureImage()));
        for (int i = 0; i < kRows; ++i) {
            const RowText& r = rows[i];
            QList<QStandardItem*> items;
            // Picture and name share one cell here, so the columns lie one lower than in the list:
            // name 0, date 2, key 4.
            auto* first = new QStandardItem(icon, QString::fromStdString(r.name));
            items << first << new QStandardItem(QString::fromStdString(r.size))
                  << new QStandardItem(QString::fromStdString(r.date))
                  << new QStandardItem(QString::fromStdString(r.path))
                  << new QStandardItem(QString::fromStdString(r.key));
            auto* value = new QStandardItem;
            // The row number goes under a user role and is not displayed, the counterpart of the
            // list's hidden value.
            value->setData(i, Qt::UserRole);
            items << value;
            // The model takes ownership of the items and deletes them at the next clear().
            model.appendRow(items);
        }
    }
};

TableSetup& Table()
{
    static TableSetup* s = new TableSetup;
    return *s;
}

void BM_Fill_List(benchmark::State& st)
{
    for (auto _ : st)
        List().Fill();
}

void BM_Fill_QTableView(benchmark::State& st)
{
    for (auto _ : st)
        Table().Fill();
}

void BM_PaintPage_List(benchmark::State& st)
{
    ListSetup& s = List();
    s.Fill();
    QImage target(kPage, QImage::Format_RGB32);
    // Painted before timing starts, so that work done only on early paints stays out of the
    // result.
    s.PaintAt(target, 0);
    s.PaintAt(target, 0);
    for (auto _ : st)
        s.PaintAt(target, 0);
}

void BM_PaintPage_QTableView(benchmark::State& st)
{
    TableSetup& s = Table();
    s.Fill();
    QImage target(kPage, QImage::Format_RGB32);
    s.view.verticalScrollBar()->setValue(0);
    s.view.render(&target);
    for (auto _ : st)
        s.view.render(&target);
}

// One pass from the top to the bottom, a page at a time.
void BM_PageThrough_List(benchmark::State& st)
{
    ListSetup& s = List();
    s.Fill();
    QImage target(kPage, QImage::Format_RGB32);
    auto pass = [&] {
        int pages = 0;
        // The total height is read again at each step, so a change made by painting is taken into
        // account. If all rows were 84 pixels high, 840,000 / 600 would give 1,400 pages.
        for (int pos = 0; pos < s.list->GetTotalHeight(); pos += kPage.height(), ++pages)
            s.PaintAt(target, pos);
        return pages;
    };
    pass();  // measures every row once
    int pages = 0;
    for (auto _ : st)
        pages = pass();
    st.counters["pages"] = pages;
}

void BM_PageThrough_QTableView(benchmark::State& st)
{
    TableSetup& s = Table();
    s.Fill();
    QImage target(kPage, QImage::Format_RGB32);
    QScrollBar* bar = s.view.verticalScrollBar();
    int pages = 0;
    for (auto _ : st) {
        pages = 0;
        // The table scrolls by rows, not pixels. With a page step of 6 and a maximum of 9,994, the
        // pass stops at 9,990 after 1,666 pages. The lower bound of 1 keeps a zero page step from
        // looping forever.
        for (int v = 0; v <= bar->maximum(); v += std::max(bar->pageStep(), 1), ++pages) {
            bar->setValue(v);
            s.view.render(&target);
        }
    }
    st.counters["pages"] = pages;
}

// Sort modes: 0/1 by name up/down, 2/3 by date up/down. Between runs the rows are shuffled back by a random key.
void BM_Sort_List(benchmark::State& st)
{
    ListSetup& s = List();
    s.Fill();
    const int mode = static_cast<int>(st.range(0));
    for (auto _ : st) {
        st.PauseTiming();
        // Sorting by the key undoes the previous result outside the timing; without it, later
        // iterations would sort rows already in order.
        s.list->SortItems(0, 5, 0);
        st.ResumeTiming();
        s.list->SortItems(mode, mode < 2 ? 1 : 3, 0);
    }
}

void BM_Sort_QTableView(benchmark::State& st)
{
    TableSetup& s = Table();
    s.Fill();
    const int mode = static_cast<int>(st.range(0));
    for (auto _ : st) {
        st.PauseTiming();
        s.model.sort(4, Qt::AscendingOrder);
        st.ResumeTiming();
        // Mode 3, for example, sorts column 2 downwards. The table compares dates as text, day
        // first, so 01/12/2001 comes before 02/01/1999.
        s.model.sort(mode < 2 ? 0 : 2, mode % 2 ? Qt::DescendingOrder : Qt::AscendingOrder);
    }
}

}  // namespace

BENCHMARK(BM_Fill_List)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Fill_QTableView)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintPage_List)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintPage_QTableView)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageThrough_List)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageThrough_QTableView)->Unit(benchmark::kMillisecond);
// The range includes both ends, so each of the four modes is reported separately.
BENCHMARK(BM_Sort_List)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sort_QTableView)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    // Must be set before the QApplication is constructed, as that is when Qt picks its platform
    // plugin. A value from the environment is kept, so the run can also be made on a real display.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    // Comes after QApplication, which removes the arguments it recognises from argc and argv.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
