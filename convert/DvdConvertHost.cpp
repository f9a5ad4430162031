#include "convert/DvdConvertHost.h"

#include <cstdio>
#include <thread>

namespace convert {

DvdConverterHost::DvdConverterHost(VideoConverter& converter, IConvertHost& status, EncodePanelSnapshot panel,
                                   VideoPlacement placement)
    : m_converter(converter), m_status(status), m_panel(std::move(panel)), m_placement(placement)
{
}

int DvdConverterHost::FirstPass(const std::string& vob, const std::string& out, const platform::Event& stop,
                                int64_t knownDuration, int64_t timeOffset, int64_t& lastTime)
{
    // The first pass reads nothing of the record but its source and output: no probe of the VOB is needed.
    VideoInfo none;
    VideoEncodeSettings r;
    m_converter.FillEncodeSettings(r, vob, out, m_panel, &none, &stop);
    r.m_iStartHours = -1;  // the DVD job never cuts
    r.m_iLengthHours = -1;
    DvdPassProgress dvd;
    dvd.params.llConvertLength = knownDuration;
    dvd.params.llTimeOffset = timeOffset;
    dvd.params.llTimeDivisor = 2;
    dvd.params.bDvdProgress = knownDuration > 0;
    const ConvertOutcome o = m_converter.ConvertToMp4Ac3(r, kConvertShowStatus, &stop, dvd);
    lastTime = o.lastTime;
    return o.code;
}

int DvdConverterHost::SecondPass(const std::string& source, const std::string& dest, const platform::Event& stop,
                                 int64_t knownDuration, std::vector<std::string>& outputs)
{
    // The thumbnail is taken from the joined file while it converts; its run describes the file as a probe
    // does, so the joined file is read once before the conversion starts.
    SourceReport report;
    std::string thm;
    std::thread thumbnail([&] {
        m_converter.MakeVideoThumbnail(source, &stop, dest, thm, false, VideoConverter::ThumbTarget::DataFolder,
                                       &report);
        report.ready.Set();
    });
    report.ready.Wait();
    VideoEncodeSettings r;
    m_converter.FillEncodeSettings(r, source, dest, m_panel, report.described ? &report.info : nullptr, &stop);
    // The joined file is the job's own temporary one: the status line names the output.
    const ConvertOutcome o = m_converter.ConvertVideo(r, kConvertShowStatus, &stop, m_placement, knownDuration,
                                                      dest.substr(dest.rfind('/') + 1));
    thumbnail.join();
    outputs = o.parts;  // the thumbnail lies beside the first; the card copy finds it there
    if (!thm.empty()) {
        const std::string want = dest.substr(0, dest.rfind('.')) + ".thm";
        if (o.code != kConvertOk)
            std::remove(thm.c_str());
        else if (thm != want && std::rename(thm.c_str(), want.c_str()) != 0)
            std::remove(thm.c_str());
    }
    return o.code;
}

void DvdConverterHost::Message(const std::string& text)
{
    if (onMessage)
        onMessage(text);
}

int DvdConverterHost::CopyToCard(const std::vector<std::string>& files, const platform::Event& stop, bool& kept)
{
    return onCopyToCard ? onCopyToCard(files, stop, kept) : 7;
}

void DvdConverterHost::AddPcFile(const std::string& path)
{
    if (onAddPcFile)
        onAddPcFile(path);
}

void DvdConverterHost::Status(const std::string& text, float percent)
{
    m_status.Progress().store(percent);
    m_status.SetStatusText(text);
    m_status.RepaintStatus();
}

}  // namespace convert
