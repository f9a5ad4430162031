#pragma once
// The MP3 encoder: an abstract CAudioEncoder, CLameEncoder over the lame_enc plug-in loaded at run time
// from <application folder>/Plugins/lame_enc.so, the ID3v1.1 tag, and the process's encoder registry.
//
// ID3v1.1 tag (the last 128 bytes of the file, unused bytes 0): "TAG"; title 30, artist 30, album 30,
// year 4 (ISO-8859-1, cut, zero-padded, no terminator when full); comment 28; 0; track; genre index
// (255 when not in the list).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cdrip/LameEncApi.h"

namespace cdrip {

class CAudioTag {
public:
    virtual ~CAudioTag() = default;
    std::string m_csTitle, m_csArtist, m_csAlbum, m_csGenre, m_csComment, m_csYear;
    int m_nTrack = 0;
    std::string m_csSpare;
    std::string m_csOutputPath;  // the file written (its VBR header)
    // Fills 128 bytes; 1 when the title or the artist is set, else 0 (no tag is written).
    int BuildId3v1(uint8_t out[128]) const;
};

// The 148 genre names by index, and the index of `genre` (ASCII case folded, whole name), 255 when none.
const std::vector<const char*>& Id3Genres();
int Id3GenreIndex(const std::string& genre);
// UTF-8 text as ISO-8859-1 bytes (unmappable characters '?').
std::string Utf8ToLatin1(const std::string& text);

class CAudioEncoder {
public:
    CAudioEncoder() = default;
    virtual ~CAudioEncoder() = default;
    virtual int IsValid() = 0;
    // 0 on success. `samples`: 16-bit samples (both channels) per chunk; `bufferSize`: output bytes per call
    // (room for the tag included).
    virtual int Init(const CAudioTag& tag, uint32_t& samples, uint32_t& bufferSize) = 0;
    virtual void SetBitrate(int kbps, int vbr, int highest);
    virtual int Finish(uint8_t* buffer, uint32_t& bytes) = 0;
    virtual int Close() = 0;
    virtual int EncodeChunk(uint32_t samples, const int16_t* pcm, uint8_t* buffer, uint32_t& bytes) = 0;
    virtual int GetVersion(int& major, int& minor, int& alpha, int& beta) = 0;
    virtual int GetHomePage(std::string& text) = 0;
    virtual std::string GetName() = 0;
    virtual std::string GetExtension() = 0;
    virtual void Reserved() {}

    int m_nMinKbps = 0;
    int m_nMaxKbps = 0;
    int m_nVbr = -1;  // -1 constant bit rate, 0 variable
};

class CLameEncoder final : public CAudioEncoder {
public:
    // Loads the plug-in from `pluginPath` (an absolute path; empty = <application folder>/Plugins/lame_enc.so).
    explicit CLameEncoder(const std::string& pluginPath = {});
    ~CLameEncoder() override;
    int IsValid() override;
    int Init(const CAudioTag& tag, uint32_t& samples, uint32_t& bufferSize) override;
    int Finish(uint8_t* buffer, uint32_t& bytes) override;
    int Close() override;
    int EncodeChunk(uint32_t samples, const int16_t* pcm, uint8_t* buffer, uint32_t& bytes) override;
    int GetVersion(int& major, int& minor, int& alpha, int& beta) override;
    int GetHomePage(std::string& text) override;
    std::string GetName() override { return "LAME"; }
    std::string GetExtension() override { return "mp3"; }

    static std::string DefaultPluginPath();

private:
    void* m_hLibrary = nullptr;
    lameenc::BEINITSTREAM beInitStream = nullptr;
    lameenc::BEENCODECHUNK beEncodeChunk = nullptr;
    lameenc::BEDEINITSTREAM beDeinitStream = nullptr;
    lameenc::BECLOSESTREAM beCloseStream = nullptr;
    lameenc::BEVERSION beVersion = nullptr;
    lameenc::BEWRITEVBRHEADER beWriteVBRHeader = nullptr;
    lameenc::HBE_STREAM m_hStream = nullptr;
    uint32_t m_dwSamples = 0;
    uint32_t m_dwMp3BufferSize = 0;
    bool m_bFinished = false;
    CAudioTag m_Tag;
};

// The registry: changed on the GUI thread only, while no rip runs.
extern std::vector<std::unique_ptr<CAudioEncoder>> g_aEncoders;
// Empties the registry, then registers a CLameEncoder from `pluginPath` when it is valid.
void LoadEncoders(const std::string& pluginPath = {});
void FreeEncoders();

}  // namespace cdrip
