/*
 * Keeps the batch list and converts its entries in order through the host interface. RunBatch
 * works on a snapshot, so the list's mutex is not held during a conversion, and writes each status
 * back by row number. Those numbers match only while the list keeps its order, so rows should not
 * be added or removed during a run. Results gather in a BatchSummary, whose text is chosen at the
 * end from the stop flag and the failure count.
 */
#include "convert/BatchJob.h"

#include <algorithm>
#include <cstdio>
#include <initializer_list>

#include "convert/ConvertArgs.h"
#include "convert/VideoInfoText.h"
#include "core/FileHelpers.h"
#include "res/strings/StringTable.h"

namespace convert {

namespace {

// Cuts the extension only when the last dot follows the last slash: "/a.b/clip" stays whole,
// "/a.b/clip.avi" becomes "/a.b/clip".
std::string Stem(const std::string& path)
{
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    return (dot != std::string::npos && (slash == std::string::npos || dot > slash)) ? path.substr(0, dot) : path;
}

// "%i" in `format` replaced by each number in turn.
std::string FormatInts(std::string format, std::initializer_list<int> values)
{
    size_t from = 0;
    for (int v : values) {
        const size_t at = format.find("%i", from);
        // Surplus values are dropped; surplus placeholders stay in the text.
        if (at == std::string::npos)
            break;
        const std::string n = std::to_string(v);
        format.replace(at, 2, n);
        from = at + n.size();
    }
    return format;
}

}  // namespace

void BatchList::Add(BatchEntry entry)
{
    std::lock_guard lock(m_mutex);
    // Dropping and appending happen under one lock, so no reader sees the source missing or twice.
    // An entry added again moves to the end.
    std::erase_if(m_entries, [&](const BatchEntry& e) { return e.source == entry.source; });
    m_entries.push_back(std::move(entry));
}

bool BatchList::Remove(const std::string& source)
{
    std::lock_guard lock(m_mutex);
    return std::erase_if(m_entries, [&](const BatchEntry& e) { return e.source == source; }) > 0;
}

void BatchList::Clear()
{
    std::lock_guard lock(m_mutex);
    m_entries.clear();
}

size_t BatchList::Count() const
{
    std::lock_guard lock(m_mutex);
    return m_entries.size();
}

std::vector<BatchEntry> BatchList::Snapshot() const
{
    std::lock_guard lock(m_mutex);
    return m_entries;
}

void BatchList::SetStatus(size_t row, const std::string& text)
{
    std::lock_guard lock(m_mutex);
    // A row beyond the end is ignored, which covers a list that has shrunk since the caller
    // counted it.
    if (row < m_entries.size())
        m_entries[row].status = text;
}

std::string BatchFormatText(const VideoEncodeSettings& s, const std::string& qualityText)
{
    std::string t = "mjpeg AVI, ";
    char buf[64];
    // The rate is cut to a whole number, so 29.97 shows as 29 and anything below 1 is left out.
    if (static_cast<int>(s.m_fFps) != 0) {
        std::snprintf(buf, sizeof buf, "%i fps, ", static_cast<int>(s.m_fFps));
        t += buf;
    }
    std::snprintf(buf, sizeof buf, "%ix%i, ", s.m_iWidth, s.m_iHeight);
    return t + buf + qualityText;
}

std::string BatchAudioText(const VideoEncodeSettings& s, bool noSound)
{
    if (noSound)
        return kNoSoundText;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%i Hz%s", s.m_iSampleRate, s.m_iChannels == 1 ? " Mono" : " Stereo");
    return buf;
}

std::string BatchTrimText(const VideoEncodeSettings& s)
{
    // No typed trim, or a trim that ends nowhere: the video converts whole.
    if (s.m_iStartHours == -1 || (s.m_i64TrimEnd == 0 && s.m_iTrimEndFrame == 0))
        return {};
    // The stretch the conversion takes, to the hundredth.
    const int64_t start = TrimStartHundredths(s), span = TrimSpanHundredths(s);
    // A span of 250 hundredths splits into 2 seconds and 50, shown as 00:00:02.50.
    return "Start " + FormatClock(start / 100, static_cast<int>(start % 100)) + ", Duration " +
           FormatClock(span / 100, static_cast<int>(span % 100));
}

BatchSummary RunBatch(BatchList& list, IBatchJobHost& host, const platform::Event& stop)
{
    BatchSummary sum;
    host.Status("");
    std::vector<BatchEntry> entries = list.Snapshot();
    const bool anyCard =
        std::any_of(entries.begin(), entries.end(), [](const BatchEntry& e) { return e.settings.m_szDest.empty(); });
    if (anyCard && !host.CardReady()) {
        // Asks until the card is ready or the user declines. Declining returns before any row is
        // touched and leaves the summary text empty.
        for (;;) {
            if (!host.AskForCard()) {
                sum.cancelledAtCard = true;
                return sum;
            }
            if (host.CardReady())
                break;
        }
    }
    for (size_t i = 0; i < entries.size(); ++i) {
        list.SetStatus(i, res::LoadString(res::IDS_BATCH_ROW_PENDING));
        host.RowChanged(i);
    }
    // Marks row `from` and all after it as cancelled; earlier rows keep their results.
    auto stopRest = [&](size_t from) {
        for (size_t j = from; j < entries.size(); ++j) {
            list.SetStatus(j, res::LoadString(res::IDS_BATCH_ROW_CANCELLED));
            host.RowChanged(j);
        }
        sum.stopped = true;
    };
    for (size_t i = 0; i < entries.size(); ++i) {
        list.SetStatus(i, res::LoadString(res::IDS_BATCH_ROW_CONVERTING));
        host.RowChanged(i);
        const BatchEntry& e = entries[i];
        // Without a slash, rfind gives npos, and adding 1 wraps to 0, so the whole source is taken
        // as the name.
        std::string name = e.source.substr(e.source.rfind('/') + 1);
        host.Status(CutUtf8(res::LoadString(res::IDS_CONVERTING_VIDEO) + " \"" + name + "\"", 199));
        // A card entry converts into a temporary of its own; the entry keeps its empty destination.
        VideoEncodeSettings s = e.settings;
        const bool toCard = s.m_szDest.empty();
        if (toCard)
            s.m_szDest = host.TempVideoPath(e.source);
        const ConvertOutcome out = host.Convert(s, stop);
        bool converted = false;
        const int r = out.code;
        if (r == kConvertOk) {
            if (toCard) {
                const int c = host.CopyToCard(out.parts, stop);
                bool kept = false;
                if (c == 0) {
                    converted = true;
                } else if (c != 7) {
                    // Codes other than 0 and 7 count as failures; a stopped copy (7) does not. The
                    // user is offered the files only for 5 and 6.
                    ++sum.failed;
                    if (c == 5 || c == 6)
                        kept = host.OfferToKeep(out.parts);
                }
                // The temporaries go after a successful copy as well as after a failed or stopped
                // one, together with the .thm beside each. Files the user kept are left alone.
                if (!kept)
                    for (const std::string& p : out.parts) {
                        std::remove(p.c_str());
                        std::remove((Stem(p) + ".thm").c_str());
                    }
                if (c == 7) {
                    stopRest(i);
                    break;
                }
            } else {
                converted = true;
                for (const std::string& p : out.parts)
                    if (GetFileSize64(p) != 0) {
                        host.AddPcFile(p);
                        sum.pcListChanged = true;
                    }
            }
            if (converted)
                ++sum.converted;
        } else if (r == kConvertCancelled) {
            // The current row is cancelled too. Leaving the loop here skips the status update
            // below, which would mark the row as failed.
            stopRest(i);
            break;
        } else if (r == kConvertFailed || r == kConvertEmptyOutput || r == kConvertDiskFull ||
                   r == kConvertUndecodable || r == kConvertBadSource || r == kConvertNoVideo) {
            ++sum.failed;
        }
        list.SetStatus(i, res::LoadString(converted ? res::IDS_BATCH_ROW_CONVERTED : res::IDS_BATCH_ROW_FAILED));
        host.RowChanged(i);
    }
    // A stopped batch is never told as a success: its rows say which entries were converted.
    if (sum.stopped)
        sum.text = res::LoadString(res::IDS_CANCELLED);
    else if (sum.failed > 0)
        sum.text = FormatInts(res::LoadString(res::IDS_BATCH_SOME_FAILED), {sum.failed, sum.converted});
    else
        sum.text = FormatInts(res::LoadString(res::IDS_BATCH_ALL_CONVERTED), {sum.converted});
    host.Status("");
    return sum;
}

}  // namespace convert
