/*
 * Turns 16-bit PCM into MP3 data through a plug-in whose entry points are looked up at run time,
 * and appends an ID3v1 tag built from UTF-8 fields. Bit rates must be set before Init, which
 * copies them into the stream's configuration. After that come EncodeChunk for each block, Finish
 * for the held-back data plus the tag, and Close for the stream and, with a variable rate, the
 * header in the output file. The registry takes an encoder only when each entry point was found.
 */
#include "cdrip/AudioEncoder.h"

#include <QCoreApplication>

#include <dlfcn.h>

#include <algorithm>
#include <cstring>

namespace cdrip {

using namespace lameenc;

// Owns the encoders, so a raw pointer taken from here dangles after LoadEncoders or FreeEncoders.
std::vector<std::unique_ptr<CAudioEncoder>> g_aEncoders;

const std::vector<const char*>& Id3Genres()
{
    // The position is the byte stored in the tag ("Blues" 0, "Hard Rock" 79, "Folk" 80), so
    // sorting or inserting names would change the genre that files show.
    static const std::vector<const char*> names = {
        "Blues", "Classic Rock", "Country", "Dance", "Disco", "Funk", "Grunge", "Hip-Hop", "Jazz", "Metal", "New Age",
        "Oldies", "Other", "Pop", "R&B", "Rap", "Reggae", "Rock", "Techno", "Industrial", "Alternative", "Ska",
        "Death Metal", "Pranks", "Soundtrack", "Euro-Techno", "Ambient", "Trip-Hop", "Vocal", "Jazz+Funk", "Fusion",
        "Trance", "Classical", "Instrumental", "Acid", "House", "Game", "Sound Clip", "Gospel", "Noise", "AlternRock",
        "Bass", "Soul", "Punk", "Space", "Meditative", "Instrumental Pop", "Instrumental Rock", "Ethnic", "Gothic",
        "Darkwave", "Techno-Industrial", "Electronic", "Pop-Folk", "Eurodance", "Dream", "Southern Rock", "Comedy",
        "Cult", "Gangsta", "Top 40", "Christian Rap", "Pop/Funk", "Jungle", "Native American", "Cabaret", "New Wave",
        "Psychadelic", "Rave", "Showtunes", "Trailer", "Lo-Fi", "Tribal", "Acid Punk", "Acid Jazz", "Polka", "Retro",
        "Musical", "Rock & Roll", "Hard Rock",
        // Winamp extensions
        "Folk", "Folk-Rock", "National Folk", "Swing", "Fast Fusion", "Bebob", "Latin", "Revival", "Celtic",
        "Bluegrass", "Avantgarde", "Gothic Rock", "Progressive Rock", "Psychedelic Rock", "Symphonic Rock",
        "Slow Rock", "Big Band", "Chorus", "Easy Listening", "Acoustic", "Humour", "Speech", "Chanson", "Opera",
        "Chamber Music", "Sonata", "Symphony", "Booty Bass", "Primus", "Porn Groove", "Satire", "Slow Jam", "Club",
        "Tango", "Samba", "Folklore", "Ballad", "Power Ballad", "Rhythmic Soul", "Freestyle", "Duet", "Punk Rock",
        "Drum Solo", "Acapella", "Euro-House", "Dance Hall", "Goa", "Drum & Bass", "Club-House", "Hardcore", "Terror",
        "Indie", "BritPop", "Negerpunk", "Polsk Punk", "Beat", "Christian Gangsta Rap", "Heavy Metal", "Black Metal",
        "Crossover", "Contemporary Christian", "Christian Rock", "Merengue", "Salsa", "Thrash Metal", "Anime", "Jpop",
        "Synthpop"};
    return names;
}

int Id3GenreIndex(const std::string& genre)
{
    const auto& names = Id3Genres();
    for (size_t i = 0; i < names.size(); ++i) {
        const char* n = names[i];
        // Equal lengths keep n[k] inside the name in the loop below.
        if (std::strlen(n) != genre.size())
            continue;
        bool same = true;
        // Folds by hand, so the locale has no say: "hip-hop" matches "Hip-Hop" and gives 7.
        for (size_t k = 0; k < genre.size() && same; ++k) {
            char a = n[k], b = genre[k];
            if (a >= 'A' && a <= 'Z')
                a = static_cast<char>(a - 'A' + 'a');
            if (b >= 'A' && b <= 'Z')
                b = static_cast<char>(b - 'A' + 'a');
            same = a == b;
        }
        if (same)
            return static_cast<int>(i);
    }
    // An empty genre also ends here, as no name in the table has length zero.
    return 255;
}

std::string Utf8ToLatin1(const std::string& text)
{
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        // n is the number of continuation bytes the lead byte announces; 0 marks a byte that
        // cannot start a sequence. Example: C3 A9 gives n = 1 and cp = 3, then (3 << 6) | 0x29 =
        // 0xE9, one output byte.
        int n = (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : 0;
        uint32_t cp = n == 1 ? (c & 0x1Fu) : n == 2 ? (c & 0x0Fu) : (c & 0x07u);
        // The last continuation byte must still lie in the text, so a sequence cut off at the end
        // fails here before it is read.
        bool ok = n > 0 && i + static_cast<size_t>(n) < text.size();
        for (int k = 1; ok && k <= n; ++k) {
            const auto d = static_cast<unsigned char>(text[i + static_cast<size_t>(k)]);
            ok = (d & 0xC0) == 0x80;
            cp = (cp << 6) | (d & 0x3Fu);
        }
        // Only the lead byte is skipped, so a valid character right after a broken sequence is
        // still decoded.
        if (!ok) {
            out += '?';
            ++i;
            continue;
        }
        // A well-formed character above 0xFF becomes one '?', however many bytes it took: E2 82 AC
        // is 0x20AC and gives a single '?'.
        out += cp <= 0xFF ? static_cast<char>(cp) : '?';
        i += static_cast<size_t>(n) + 1;
    }
    return out;
}

int CAudioTag::BuildId3v1(uint8_t out[128]) const
{
    // Cleared before the early return, so the caller gets 128 zero bytes even when there is no
    // tag.
    std::memset(out, 0, 128);
    if (m_csTitle.empty() && m_csArtist.empty())
        return 0;
    // Converts before cutting, so the width counts characters as single bytes and a cut cannot
    // split one. Shorter text keeps the zeros behind it.
    auto put = [&](size_t at, size_t size, const std::string& text) {
        const std::string bytes = Utf8ToLatin1(text);
        std::memcpy(out + at, bytes.data(), std::min(size, bytes.size()));
    };
    std::memcpy(out, "TAG", 3);
    put(3, 30, m_csTitle);
    put(33, 30, m_csArtist);
    put(63, 30, m_csAlbum);
    put(93, 4, m_csYear);
    put(97, 28, m_csComment);
    // The zero before the track byte is how ID3v1.1 readers tell a track number from comment text;
    // this is why the comment gets 28 bytes and not 30.
    out[125] = 0;
    // Only the low 8 bits fit: track 300 would be stored as 44.
    out[126] = static_cast<uint8_t>(m_nTrack & 0xFF);
    out[127] = static_cast<uint8_t>(Id3GenreIndex(m_csGenre));
    return 1;
}

// With vbr 0 both limits equal kbps. Otherwise kbps is the upper limit and the last matching test
// below sets the lower one, so their ascending order matters: 128 gives 56 to 128, 192 gives 128
// to 192. The third parameter is ignored.
void CAudioEncoder::SetBitrate(int kbps, int vbr, int)
{
    m_nMinKbps = m_nMaxKbps = kbps;
    if (vbr == 0) {
        m_nVbr = -1;
        return;
    }
    m_nMaxKbps = kbps;
    if (kbps <= 48)
        m_nMinKbps = 8;
    if (kbps > 48)
        m_nMinKbps = 32;
    if (kbps > 80)
        m_nMinKbps = 56;
    if (kbps > 128)
        m_nMinKbps = 96;
    if (kbps > 160)
        m_nMinKbps = 128;
    m_nVbr = 0;
}

// ---- CLameEncoder ----------------------------------------------------------------------------------------

std::string CLameEncoder::DefaultPluginPath()
{
    return QCoreApplication::applicationDirPath().toStdString() + "/Plugins/lame_enc.so";
}

// Failure is not reported here: a refused path, a failed load or a missing symbol leaves null
// pointers, which IsValid turns into 0. RTLD_NOW makes unresolved symbols fail at load and not in
// the middle of an encode.
CLameEncoder::CLameEncoder(const std::string& pluginPath)
{
    const std::string path = pluginPath.empty() ? DefaultPluginPath() : pluginPath;
    // Only an absolute path: never the current folder or the library search path.
    if (path.empty() || path[0] != '/')
        return;
    m_hLibrary = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m_hLibrary)
        return;
    beInitStream = reinterpret_cast<BEINITSTREAM>(dlsym(m_hLibrary, "beInitStream"));
    beEncodeChunk = reinterpret_cast<BEENCODECHUNK>(dlsym(m_hLibrary, "beEncodeChunk"));
    beDeinitStream = reinterpret_cast<BEDEINITSTREAM>(dlsym(m_hLibrary, "beDeinitStream"));
    beCloseStream = reinterpret_cast<BECLOSESTREAM>(dlsym(m_hLibrary, "beCloseStream"));
    beVersion = reinterpret_cast<BEVERSION>(dlsym(m_hLibrary, "beVersion"));
    beWriteVBRHeader = reinterpret_cast<BEWRITEVBRHEADER>(dlsym(m_hLibrary, "beWriteVBRHeader"));
}

CLameEncoder::~CLameEncoder()
{
    // The stream goes first, because beCloseStream is code inside the library that dlclose may
    // unmap.
    if (m_hStream && beCloseStream)
        beCloseStream(m_hStream);
    if (m_hLibrary)
        dlclose(m_hLibrary);
}

int CLameEncoder::IsValid()
{
    return m_hLibrary && beInitStream && beEncodeChunk && beDeinitStream && beCloseStream && beVersion &&
                   beWriteVBRHeader
               ? 1
               : 0;
}

// Returns -2 without a plug-in, else the plug-in's own error code. On failure the caller's two
// sizes and the stored stream stay as they were.
int CLameEncoder::Init(const CAudioTag& tag, uint32_t& samples, uint32_t& bufferSize)
{
    if (!beInitStream)
        return -2;
    BE_CONFIG cfg;
    std::memset(&cfg, 0, sizeof cfg);
    cfg.dwConfig = BE_CONFIG_LAME;
    BE_CONFIG_LHV1& c = cfg.format.LHV1;
    c.dwStructVersion = CURRENT_STRUCT_VERSION;
    c.dwStructSize = CURRENT_STRUCT_SIZE;
    c.dwSampleRate = 44100;
    c.dwReSampleRate = 0;
    c.nMode = BE_MP3_MODE_STEREO;
    // For a constant rate both limits are the same; with a variable rate this is the lower one.
    c.dwBitrate = static_cast<DWORD>(m_nMinKbps);
    c.dwMaxBitrate = static_cast<DWORD>(m_nMaxKbps);
    c.nPreset = 0;
    c.dwMpegVersion = MPEG1;
    c.dwPsyModel = 0;
    c.dwEmphasis = 0;
    c.bCRC = 1;
    c.nVbrMethod = 0;
    if (m_nVbr >= 0) {
        c.bWriteVBRHeader = 1;
        c.bEnableVBR = 1;
        c.nVBRQuality = 0;
        c.dwVbrAbr_bps = 0;
    }
    DWORD s = 0, b = 0;
    HBE_STREAM stream = nullptr;
    const BE_ERR err = beInitStream(&cfg, &s, &b, &stream);
    if (err != BE_ERR_SUCCESSFUL)
        return static_cast<int>(err);
    m_hStream = stream;
    m_dwSamples = s;
    m_dwMp3BufferSize = b;
    m_bFinished = false;
    samples = s;
    // The extra 128 bytes are for Finish, which puts the tag into the same buffer behind the
    // flushed data.
    bufferSize = b + 128;
    // A copy, so later changes to the caller's tag, output path included, have no effect on this
    // stream.
    m_Tag = tag;
    return 0;
}

int CLameEncoder::EncodeChunk(uint32_t samples, const int16_t* pcm, uint8_t* buffer, uint32_t& bytes)
{
    bytes = 0;
    if (!m_hStream)
        return static_cast<int>(BE_ERR_INVALID_HANDLE);
    DWORD out = 0;
    // The cast only satisfies the plug-in's non-const parameter. Success with 0 bytes is normal,
    // as an MP3 encoder holds samples back.
    const BE_ERR err = beEncodeChunk(m_hStream, samples, const_cast<int16_t*>(pcm), buffer, &out);
    bytes = out;
    return static_cast<int>(err);
}

// Flushes what the encoder still holds and adds the tag: 400 flushed bytes become 528. When the
// flush fails no tag is added and m_bFinished stays false. The stream remains open until Close.
int CLameEncoder::Finish(uint8_t* buffer, uint32_t& bytes)
{
    bytes = 0;
    if (!m_hStream)
        return static_cast<int>(BE_ERR_INVALID_HANDLE);
    DWORD out = 0;
    const BE_ERR err = beDeinitStream(m_hStream, buffer, &out);
    bytes = out;
    if (err != BE_ERR_SUCCESSFUL)
        return static_cast<int>(err);
    m_bFinished = true;
    uint8_t tag[128];
    if (m_Tag.BuildId3v1(tag)) {
        std::memcpy(buffer + bytes, tag, 128);
        bytes += 128;
    }
    return 0;
}

int CLameEncoder::Close()
{
    if (!m_hStream)
        return static_cast<int>(BE_ERR_INVALID_HANDLE);
    // The header call below works on the file by its path, so the encoded data must have been
    // written there before Close. Only the close result is returned.
    const BE_ERR err = beCloseStream(m_hStream);
    // Cleared whatever the result, so neither a second Close nor the destructor closes the stream
    // again.
    m_hStream = nullptr;
    // The VBR header belongs to a stream that was finished; after a cancel nothing is written.
    if (m_nVbr >= 0 && m_bFinished && !m_Tag.m_csOutputPath.empty())
        beWriteVBRHeader(m_Tag.m_csOutputPath.c_str());
    m_bFinished = false;
    return static_cast<int>(err);
}

int CLameEncoder::GetVersion(int& major, int& minor, int& alpha, int& beta)
{
    if (!beVersion)
        return -2;
    BE_VERSION v;
    std::memset(&v, 0, sizeof v);
    beVersion(&v);
    major = v.byMajorVersion;
    minor = v.byMinorVersion;
    alpha = v.byAlphaLevel;
    beta = v.byBetaLevel;
    return 0;
}

// Sets text even when it returns -2, so the caller has an address to show without a plug-in.
int CLameEncoder::GetHomePage(std::string& text)
{
    if (!beVersion) {
        text = "https://lame.sourceforge.io/";
        return -2;
    }
    BE_VERSION v;
    std::memset(&v, 0, sizeof v);
    beVersion(&v);
    // Forces an end within the fixed array before it is read as a C string.
    v.zHomepage[sizeof v.zHomepage - 1] = 0;
    text = v.zHomepage;
    return 0;
}

void FreeEncoders() { g_aEncoders.clear(); }

void LoadEncoders(const std::string& pluginPath)
{
    // Emptied first, so a failed load leaves no encoder registered; an invalid one is destroyed on
    // return, which also unloads its library.
    FreeEncoders();
    auto enc = std::make_unique<CLameEncoder>(pluginPath);
    if (enc->IsValid())
        g_aEncoders.push_back(std::move(enc));
}

}  // namespace cdrip
