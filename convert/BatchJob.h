#pragma once
// The batch: videos queued with their own conversion settings, converted one after another to the card
// (an entry with an empty destination) or to a file on the PC. The list is shared by the window (GUI
// thread) and the batch job; every access holds its mutex. The window's side of the job is a BatchJobHost.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "convert/VideoConverter.h"
#include "platform/Event.h"

namespace convert {

struct BatchEntry {
    std::string target;  // the name shown
    std::string source;  // the video
    int64_t size = 0;
    VideoEncodeSettings settings;  // m_szDest empty: to the card
    bool noSound = false;          // the source has no sound stream
    std::string status;            // the status column's text
};

class BatchList {
public:
    std::mutex& Mutex() const { return m_mutex; }
    // Under Mutex().
    std::vector<BatchEntry>& Entries() { return m_entries; }
    // Locks itself: appends `entry`, dropping an earlier entry of the same source (byte-exact).
    void Add(BatchEntry entry);
    // Locks itself: removes the entry of `source`; false when there is none.
    bool Remove(const std::string& source);
    size_t Count() const;
    std::vector<BatchEntry> Snapshot() const;
    void SetStatus(size_t row, const std::string& text);
    void Clear();

private:
    mutable std::mutex m_mutex;
    std::vector<BatchEntry> m_entries;
};

// Column texts of a batch row.
// "mjpeg AVI, 25 fps, 320x240, " and the quality text of the record's qscale.
std::string BatchFormatText(const VideoEncodeSettings& s, const std::string& qualityText);
// "22050 Hz Mono"; "No sound" for a source without sound, as the PC list says.
std::string BatchAudioText(const VideoEncodeSettings& s, bool noSound);
std::string BatchTrimText(const VideoEncodeSettings& s);  // "Start 00:00:01.00, Duration 00:00:04.00" or ""

class IBatchJobHost {
public:
    virtual ~IBatchJobHost() = default;
    virtual bool CardReady() = 0;
    // String 364 with OK and Cancel: true for OK.
    virtual bool AskForCard() = 0;
    // The conversion with status text and thumbnail.
    virtual ConvertOutcome Convert(const VideoEncodeSettings& s, const platform::Event& stop) = 0;
    virtual std::string TempVideoPath(const std::string& source) = 0;
    // Converted files onto the card root (overwrite without asking); a card-copy result (0 copied, 7 stopped).
    virtual int CopyToCard(const std::vector<std::string>& files, const platform::Event& stop) = 0;
    // After a failed card copy (codes 5, 6): true when the user kept (moved) the files.
    virtual bool OfferToKeep(const std::vector<std::string>& files) = 0;
    virtual void AddPcFile(const std::string& path) = 0;
    // A row's status changed (the list already holds it); queue its repaint.
    virtual void RowChanged(size_t row) = 0;
    virtual void Status(const std::string& text) = 0;
};

struct BatchSummary {
    int converted = 0, failed = 0;
    bool stopped = false;
    bool cancelledAtCard = false;
    bool pcListChanged = false;
    std::string text;  // string 341 or 342; 280 when stopped
};

BatchSummary RunBatch(BatchList& list, IBatchJobHost& host, const platform::Event& stop);

}  // namespace convert
