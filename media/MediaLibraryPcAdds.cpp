// Many files added to a PC list at once (ADD MEDIA, a drop): checked, merged into the list and made into rows
// on the library's adding thread, shown on the window's thread in one step.
#include <sys/stat.h>

#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "media/FileList.h"
#include "media/MediaLibrary.h"
#include "platform/Paths.h"
#include "platform/UiBridge.h"

namespace media {

namespace {

// An add of at most this many files and list entries together is done before AddPcFiles returns.
constexpr size_t kAddAtOnce = 2000;

}  // namespace

// One add on its way through CheckPcAdd, which fills result and taken, MergePcAdd, which puts
// taken into the tab's list and makes the rows, and ShowPcAdd. A shared_ptr hands it from the
// adding thread to the window's thread, and just one of these steps works on it at a time, so its
// plain fields need no lock.
struct CMediaLibrary::PcAdd {
    struct Taken {
        std::string path;
        std::string name;
        int64_t size = 0;
        uint32_t modified = 0;
        uint8_t attributes = 0;
    };
    uint64_t number = 0;
    int tab = 0;
    std::vector<std::string> paths;
    std::function<void(const PcAddResult&)> done;
    PcAddResult result;
    std::vector<Taken> taken;
    std::string firstNew;  // the source of the first new entry in the sorted list
    uint64_t changes = 0;  // m_pcListChanges when the rows were made
    std::unique_ptr<PreparedRows> rows;
    std::atomic<bool> shown{false};
};

void CMediaLibrary::AddPcFiles(std::vector<std::string> paths, int tab, std::function<void(const PcAddResult&)> done)
{
    auto add = std::make_shared<PcAdd>();
    add->tab = tab;
    add->paths = std::move(paths);
    add->done = std::move(done);
    size_t listed = 0;
    {
        std::lock_guard lock(m_listMutex);
        CFileList** member = ListOfTab(tab);
        if (member && *member)
            listed = static_cast<size_t>((*member)->GetCount());
    }
    ++m_pcAddsUnderWay;
    {
        std::lock_guard lock(m_addMutex);
        // Numbers follow the order of the calls, so when a small add done at once overtakes a
        // queued one, ShowPcAdd still knows which was asked for later.
        add->number = ++m_newestAdd;
        // 1500 paths for a list of 600 entries make 2100, over 2000, and are queued; 1400 paths
        // make exactly 2000 and are done here. Once the thread has been told to quit nothing is
        // queued, as nobody would take it.
        if (add->paths.size() + listed > kAddAtOnce && !m_bAddThreadQuits) {
            m_waitingAdds.push_back(add);
            if (!m_addThread.joinable())
                m_addThread = std::thread([this] { AddThreadRun(); });
            m_addWake.notify_all();
            return;
        }
    }
    CheckPcAdd(*add);
    MergePcAdd(*add);
    ShowPcAdd(add);
}

void CMediaLibrary::CheckPcAdd(PcAdd& add)
{
    // The views point into add.paths, which must not change while this set is in use.
    std::unordered_set<std::string_view> seen;
    for (const std::string& path : add.paths) {
        std::string why = WhyNotTaken(path, add.tab);
        if (!why.empty()) {
            add.result.refused.emplace_back(path, std::move(why));
            continue;
        }
        if (!seen.insert(path).second)
            continue;  // chosen twice: listed once
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) {
            add.result.refused.emplace_back(path, "it is not a file that can be read");
            continue;
        }
        PcAdd::Taken t;
        t.path = path;
        t.attributes = AttributesFromMode(st.st_mode);
        t.size = static_cast<int64_t>(st.st_size);
        t.modified = static_cast<uint32_t>(st.st_mtime);
        // The length test below lets a name of 258 UTF-16 units pass (1 + 258 = 259) and drops one
        // of 259.
        CFileList::MakeEntryName(path.c_str(), t.name, t.attributes);
        // A name that does not fit below the (empty) target folder is left out without a word.
        if (1 + platform::Utf16Length(t.name) >= 260)
            continue;
        if (add.result.firstTaken.empty())
            add.result.firstTaken = path;
        add.taken.push_back(std::move(t));
    }
}

void CMediaLibrary::MergePcAdd(PcAdd& add)
{
    std::lock_guard lock(m_listMutex);
    CFileList** member = ListOfTab(add.tab);
    if (!member || add.taken.empty())
        return;
    // Must be known before SortByName, which can return another head than the one m_pCurrentPcList
    // still holds. With no current list the shown tab decides.
    const bool current = m_pCurrentPcList ? m_pCurrentPcList == *member : m_host.CurrentTab() == add.tab;
    if (!*member) {
        *member = new CFileList;
        (*member)->SetUniqueNames(0);
    }
    CFileList* head = (*member)->GetHead();
    std::unordered_map<std::string_view, CFileList*> listed;
    CFileList* tail = head;
    for (CFileList* p = head; p; p = p->GetNext()) {
        if (p->GetSourcePath())
            listed.emplace(p->GetSourcePath(), p);
        tail = p;
    }
    std::unordered_set<const CFileList*> fresh;
    for (const PcAdd::Taken& t : add.taken) {
        if (auto it = listed.find(t.path); it != listed.end()) {
            it->second->SetState(CFileList::kNew);
            it->second->RefreshSizeAndTime();
            continue;
        }
        CFileList* entry = tail->FreeOrInsertAfter(0);
        if (!entry->SetEntry(t.name, t.size, t.modified, t.attributes, t.path)) {
            add.result.refused.emplace_back(t.path, entry->GetError() == CFileList::Error::NoMemory
                                                        ? "out of memory adding to file list"
                                                        : "unknown file list error");
            // FreeOrInsertAfter can give back tail itself; that entry was part of the list before
            // and stays, while a newly inserted one is taken out again.
            if (entry != tail) {
                entry->RemoveEntry();
                delete entry;
            }
            continue;
        }
        listed.emplace(entry->GetSourcePath(), entry);
        fresh.insert(entry);
        tail = entry;
    }
    head = head->SortByName();
    *member = head;
    if (current)
        m_pCurrentPcList = head;
    add.result.added = static_cast<int>(fresh.size());
    if (!fresh.empty())
        m_bFileListsChanged = 1;
    for (CFileList* p = head; p && add.firstNew.empty(); p = p->GetNext())
        if (fresh.count(p) && p->GetSourcePath())
            add.firstNew = p->GetSourcePath();
    // Taken under the same lock as the rows are made. A later counted change moves m_pcListChanges
    // past this value, by which ShowPcAdd tells that the rows are out of date.
    add.changes = ++m_pcListChanges;
    add.rows = m_host.PreparePcRows(add.tab, head);
}

void CMediaLibrary::ShowPcAdd(const std::shared_ptr<PcAdd>& add)
{
    // The exchange lets the first call through and turns back a repeat, which would otherwise
    // count m_pcAddsUnderWay down twice and call done twice.
    if (add->shown.exchange(true))
        return;
    bool rowsHold = false;
    {
        std::lock_guard lock(m_listMutex);
        CFileList** member = ListOfTab(add->tab);
        if (member && *member)
            (*member)->MarkAllListed();
        rowsHold = add->changes == m_pcListChanges;
    }
    bool newest = false;
    {
        std::lock_guard lock(m_addMutex);
        // An add shown after a later one leaves the later one's rows, which hold its files too.
        if (add->number > m_shownAdd) {
            m_shownAdd = add->number;
            newest = true;
        }
    }
    if (newest && !add->taken.empty()) {
        // Rows made before another change to the list are not shown; the view is then filled from
        // the list itself, and just if the tab is still the one shown.
        if (add->rows && rowsHold)
            m_host.ShowPcRows(add->tab, *add->rows, add->firstNew);
        else if (m_host.CurrentTab() == add->tab)
            m_host.FillFileListView(kSidePc);
    }
    if (!add->taken.empty())
        StartSaveFileLists(add->tab);
    m_host.Repaint();
    m_host.UpdateButtons();
    --m_pcAddsUnderWay;
    if (add->done)
        add->done(add->result);
    // The rows the list showed before are freed on the adding thread.
    std::lock_guard lock(m_addMutex);
    if (m_addThread.joinable() && !m_bAddThreadQuits) {
        m_oldAdds.push_back(add);
        m_addWake.notify_all();
    }
}

void CMediaLibrary::AddThreadRun()
{
    std::unique_lock lock(m_addMutex);
    for (;;) {
        m_addWake.wait(lock, [&] { return m_bAddThreadQuits || !m_waitingAdds.empty() || !m_oldAdds.empty(); });
        if (m_bAddThreadQuits)
            return;
        std::vector<std::shared_ptr<PcAdd>> old = std::move(m_oldAdds);
        // A moved-from vector has no promised content; it must be empty, or the wait would return
        // at once again and again.
        m_oldAdds.clear();
        std::shared_ptr<PcAdd> add;
        if (!m_waitingAdds.empty()) {
            add = m_waitingAdds.front();
            m_waitingAdds.erase(m_waitingAdds.begin());
        }
        // Freeing rows and checking files can take long; with the mutex held, anyone calling
        // AddPcFiles or ShowPcAdd would wait for it.
        lock.unlock();
        old.clear();
        if (add) {
            CheckPcAdd(*add);
            MergePcAdd(*add);
            // The weak_ptr is looked at before the posted step touches the library; the destructor
            // drops m_alive before anything else.
            std::weak_ptr<int> alive = m_alive;
            platform::UiBridge::Post([alive, this, add] {
                if (alive.lock())
                    ShowPcAdd(add);
            });
        }
        lock.lock();
    }
}

void CMediaLibrary::EndPcAdds()
{
    {
        // Set under the mutex, so the thread cannot miss it between testing its condition and
        // going to sleep.
        std::lock_guard lock(m_addMutex);
        m_bAddThreadQuits = true;
        m_waitingAdds.clear();
    }
    m_addWake.notify_all();
    // Joined with the mutex free, as the thread needs it to wake and see the flag. An add being
    // worked on is finished first.
    if (m_addThread.joinable())
        m_addThread.join();
    m_oldAdds.clear();
}

}  // namespace media
