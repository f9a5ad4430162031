#pragma once
// The DVD job's converter side over the real VideoConverter; messages, the card and the PC list are
// handed in as functions by the window (or a test). Job thread.
#include <functional>

#include "convert/DvdJob.h"
#include "convert/EncodeSettingsFill.h"
#include "convert/VideoConverter.h"

namespace convert {

class DvdConverterHost : public IDvdJobHost {
public:
    DvdConverterHost(VideoConverter& converter, IConvertHost& status, EncodePanelSnapshot panel,
                     VideoPlacement placement);

    std::function<void(const std::string&)> onMessage;
    std::function<int(const std::vector<std::string>&, const platform::Event&, bool&)> onCopyToCard;
    std::function<void(const std::string&)> onAddPcFile;

    int FirstPass(const std::string& vob, const std::string& out, const platform::Event& stop, int64_t knownDuration,
                  int64_t timeOffset, int64_t& lastTime) override;
    int SecondPass(const std::string& source, const std::string& dest, const platform::Event& stop,
                   int64_t knownDuration, std::vector<std::string>& outputs) override;
    void Message(const std::string& text) override;
    int CopyToCard(const std::vector<std::string>& files, const platform::Event& stop, bool& kept) override;
    void AddPcFile(const std::string& path) override;
    void Status(const std::string& text, float percent) override;

private:
    VideoConverter& m_converter;
    IConvertHost& m_status;
    EncodePanelSnapshot m_panel;
    VideoPlacement m_placement;
};

}  // namespace convert
