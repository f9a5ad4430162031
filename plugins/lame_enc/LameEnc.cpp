// lame_enc: the six entry points of the published encoder interface over libmp3lame.
#include "cdrip/LameEncApi.h"

#include <lame/lame.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

using namespace lameenc;

namespace {

// What an HBE_STREAM handle points at. beInitStream allocates it and beCloseStream deletes it; in
// between, both sizes stay as derived from the encoder's frame size, and the later calls use them
// as their limits.
struct Stream {
    lame_global_flags* gf = nullptr;
    DWORD samples = 0;     // 16-bit samples per chunk (both channels)
    DWORD bufferSize = 0;  // bytes
};

// The VBR tag frame of the stream last flushed; beWriteVBRHeader gets only a path.
std::mutex g_tagLock;
// Shared by the whole process and holding one frame: beDeinitStream fills it, beWriteVBRHeader
// takes it, and beInitStream empties it. The header therefore has to be written after the flush
// and before another stream is opened.
std::vector<unsigned char> g_tagFrame;

// LAME's worst case for an encode call, 1.25 times the samples per channel plus 7200 bytes. A
// frame size of 1152 gives 1440 + 7200 = 8640; multiplying before dividing keeps the fraction from
// being lost early.
int MinBufferBytes(int frameSize) { return frameSize * 5 / 4 + 7200; }

// The length in bytes of the MPEG audio layer III frame whose header starts `h`; 0 when it is none.
size_t Layer3FrameBytes(const unsigned char* h)
{
    // Kilobits per second, indexed by the high four bits of the third header byte. The zeros at
    // both ends mark free format and the invalid index, for which no length can be computed.
    static const int kRates1[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
    static const int kRates2[16] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0};
    static const int kHz[4] = {44100, 48000, 32000, 0};
    // Eleven set sync bits are required, then layer bits of 01, which is how the header codes
    // layer III.
    if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0 || ((h[1] >> 1) & 3) != 1)
        return 0;
    const int version = (h[1] >> 3) & 3;  // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
    if (version == 1)
        return 0;
    const int rate = (version == 3 ? kRates1 : kRates2)[h[2] >> 4];
    int hz = kHz[(h[2] >> 2) & 3];
    if (!rate || !hz)
        return 0;
    // The table holds MPEG-1 rates; MPEG-2 runs at half and MPEG-2.5 at a quarter, so 44100
    // becomes 22050 or 11025.
    hz = version == 3 ? hz : version == 2 ? hz / 2 : hz / 4;
    const int padding = (h[2] >> 1) & 1;
    // At 128 kbit/s and 44100 Hz, MPEG-1 gives 144 * 128000 / 44100 = 417 after truncation, or 418
    // with the padding byte.
    return static_cast<size_t>((version == 3 ? 144 : 72) * rate * 1000 / hz + padding);
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) BE_ERR beInitStream(BE_CONFIG* cfg, DWORD* samples, DWORD* bufferSize,
                                                           HBE_STREAM* stream)
{
    {
        // Done ahead of the argument checks, so even a refused call discards the tag of the
        // previous stream.
        std::lock_guard<std::mutex> lock(g_tagLock);
        g_tagFrame.clear();
    }
    if (!cfg || !samples || !bufferSize || !stream)
        return BE_ERR_INVALID_FORMAT_PARAMETERS;
    if (cfg->dwConfig != BE_CONFIG_LAME)
        return BE_ERR_INVALID_FORMAT;
    const BE_CONFIG_LHV1& c = cfg->format.LHV1;
    if (c.dwStructVersion != CURRENT_STRUCT_VERSION || c.dwStructSize != CURRENT_STRUCT_SIZE)
        return BE_ERR_INVALID_FORMAT;
    lame_global_flags* gf = lame_init();
    if (!gf)
        return BE_ERR_NO_MORE_HANDLES;
    lame_set_in_samplerate(gf, 44100);
    lame_set_num_channels(gf, 2);
    lame_set_mode(gf, STEREO);
    lame_set_out_samplerate(gf, 0);
    lame_set_error_protection(gf, c.bCRC ? 1 : 0);
    lame_set_emphasis(gf, 0);
    lame_set_write_id3tag_automatic(gf, 0);
    lame_set_original(gf, c.bOriginal ? 1 : 0);
    lame_set_copyright(gf, c.bCopyright ? 1 : 0);
    lame_set_extension(gf, c.bPrivate ? 1 : 0);
    // With VBR on, dwBitrate is the lower bound and dwMaxBitrate the upper one; otherwise
    // dwBitrate is the constant rate. The tag flag set here is what beDeinitStream later tests.
    if (c.bEnableVBR) {
        lame_set_VBR(gf, vbr_default);
        lame_set_VBR_q(gf, c.nVBRQuality);
        lame_set_VBR_min_bitrate_kbps(gf, static_cast<int>(c.dwBitrate));
        lame_set_VBR_max_bitrate_kbps(gf, static_cast<int>(c.dwMaxBitrate));
        lame_set_bWriteVbrTag(gf, 1);
    } else {
        lame_set_VBR(gf, vbr_off);
        lame_set_brate(gf, static_cast<int>(c.dwBitrate));
        lame_set_bWriteVbrTag(gf, 0);
    }
    // The setters above take effect here, so they must come first. On failure the handle is still
    // ours and has to be closed.
    if (lame_init_params(gf) < 0) {
        lame_close(gf);
        return BE_ERR_INVALID_FORMAT_PARAMETERS;
    }
    auto* s = new Stream;
    s->gf = gf;
    const int frame = lame_get_framesize(gf);
    // LAME counts a frame per channel, while callers count both channels: 1152 becomes 2304
    // samples, or 4608 bytes of PCM.
    s->samples = static_cast<DWORD>(frame * 2);
    s->bufferSize = static_cast<DWORD>(MinBufferBytes(frame));
    *samples = s->samples;
    *bufferSize = s->bufferSize;
    *stream = s;
    return BE_ERR_SUCCESSFUL;
}

__attribute__((visibility("default"))) BE_ERR beEncodeChunk(HBE_STREAM stream, DWORD samples, int16_t* pcm, BYTE* out,
                                                            DWORD* outBytes)
{
    auto* s = static_cast<Stream*>(stream);
    if (!s || !s->gf)
        return BE_ERR_INVALID_HANDLE;
    if (!out || !outBytes || (samples > 0 && !pcm))
        return BE_ERR_INVALID_FORMAT_PARAMETERS;
    // The call carries no buffer size: more than the agreed chunk could overrun the caller's buffer.
    if (samples > s->samples)
        return BE_ERR_BUFFER_TOO_SMALL;
    // The encoder wants samples per channel, hence the halving. It is told the size agreed at
    // beInitStream as the room in `out`.
    const int n = lame_encode_buffer_interleaved(s->gf, pcm, static_cast<int>(samples / 2), out,
                                                 static_cast<int>(s->bufferSize));
    if (n < 0) {
        *outBytes = 0;
        // LAME returns -1 when the output buffer is too small; its other negative codes are
        // reported as bad parameters.
        return n == -1 ? BE_ERR_BUFFER_TOO_SMALL : BE_ERR_INVALID_FORMAT_PARAMETERS;
    }
    *outBytes = static_cast<DWORD>(n);
    return BE_ERR_SUCCESSFUL;
}

__attribute__((visibility("default"))) BE_ERR beDeinitStream(HBE_STREAM stream, BYTE* out, DWORD* outBytes)
{
    auto* s = static_cast<Stream*>(stream);
    if (!s || !s->gf)
        return BE_ERR_INVALID_HANDLE;
    if (!out || !outBytes)
        return BE_ERR_INVALID_FORMAT_PARAMETERS;
    // `out` needs the full size reported by beInitStream here too, since that is the limit given
    // to the flush.
    const int n = lame_encode_flush(s->gf, out, static_cast<int>(s->bufferSize));
    if (n < 0) {
        *outBytes = 0;
        return BE_ERR_BUFFER_TOO_SMALL;
    }
    *outBytes = static_cast<DWORD>(n);
    // The tag describes the finished stream, so it is fetched after the flush, and before
    // beCloseStream destroys the encoder.
    if (lame_get_bWriteVbrTag(s->gf)) {
        std::vector<unsigned char> frame(8192);
        const size_t len = lame_get_lametag_frame(s->gf, frame.data(), frame.size());
        std::lock_guard<std::mutex> lock(g_tagLock);
        // LAME returns the size it needs when the buffer is too small, so a length above 8192
        // means that no frame was delivered.
        if (len > 0 && len <= frame.size()) {
            frame.resize(len);
            g_tagFrame = std::move(frame);
        }
    }
    return BE_ERR_SUCCESSFUL;
}

__attribute__((visibility("default"))) BE_ERR beCloseStream(HBE_STREAM stream)
{
    auto* s = static_cast<Stream*>(stream);
    if (!s || !s->gf)
        return BE_ERR_INVALID_HANDLE;
    lame_close(s->gf);
    s->gf = nullptr;
    delete s;
    return BE_ERR_SUCCESSFUL;
}

__attribute__((visibility("default"))) void beVersion(BE_VERSION* v)
{
    if (!v)
        return;
    std::memset(v, 0, sizeof *v);
    v->byDLLMajorVersion = 1;
    v->byDLLMinorVersion = 32;
    lame_version_t lv{};
    get_lame_version_numerical(&lv);
    v->byMajorVersion = static_cast<BYTE>(lv.major);
    v->byMinorVersion = static_cast<BYTE>(lv.minor);
    v->byAlphaLevel = static_cast<BYTE>(lv.alpha);
    v->byBetaLevel = static_cast<BYTE>(lv.beta);
    std::snprintf(v->zHomepage, sizeof v->zHomepage, "%s", get_lame_url());
}

__attribute__((visibility("default"))) BE_ERR beWriteVBRHeader(const char* path)
{
    std::vector<unsigned char> frame;
    {
        std::lock_guard<std::mutex> lock(g_tagLock);
        // Swapping empties the shared copy, so each flushed tag serves one call, whether or not
        // that call succeeds.
        frame.swap(g_tagFrame);
    }
    if (!path || frame.empty())
        return BE_ERR_INVALID_FORMAT_PARAMETERS;
    FILE* f = std::fopen(path, "r+b");
    if (!f)
        return BE_ERR_INVALID_FORMAT_PARAMETERS;
    // The first frame is LAME's placeholder of the same length: overwrite it only when it matches in size.
    std::vector<unsigned char> head(frame.size());
    BE_ERR result = BE_ERR_INVALID_FORMAT_PARAMETERS;
    // The seek does two jobs: it returns to the start of the file, and C requires repositioning
    // between a read and a write on an update stream. A file shorter than the tag fails at the
    // read, before anything is written.
    if (frame.size() >= 4 && std::fread(head.data(), 1, head.size(), f) == head.size() &&
        Layer3FrameBytes(head.data()) == frame.size() && std::fseek(f, 0, SEEK_SET) == 0 &&
        std::fwrite(frame.data(), 1, frame.size(), f) == frame.size())
        result = BE_ERR_SUCCESSFUL;
    // Buffered bytes may reach the disk only at the close, so its failure turns success into an
    // error.
    if (std::fclose(f) != 0)
        result = BE_ERR_INVALID_FORMAT_PARAMETERS;
    return result;
}

}  // extern "C"
