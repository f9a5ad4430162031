#pragma once
// The published interface of the LAME encoder library (lame_enc), shared by the plug-in and the host.
// Records are packed and sized as published; the stream handle is pointer-wide.
#include <cstdint>

namespace lameenc {

using DWORD = uint32_t;
using BOOL = int32_t;
using WORD = uint16_t;
using LONG = int32_t;
using BYTE = uint8_t;
using HBE_STREAM = void*;
using BE_ERR = DWORD;

inline constexpr BE_ERR BE_ERR_SUCCESSFUL = 0;
inline constexpr BE_ERR BE_ERR_INVALID_FORMAT = 1;
inline constexpr BE_ERR BE_ERR_INVALID_FORMAT_PARAMETERS = 2;
inline constexpr BE_ERR BE_ERR_NO_MORE_HANDLES = 3;
inline constexpr BE_ERR BE_ERR_INVALID_HANDLE = 4;
inline constexpr BE_ERR BE_ERR_BUFFER_TOO_SMALL = 5;

inline constexpr DWORD BE_CONFIG_LAME = 256;
inline constexpr DWORD CURRENT_STRUCT_VERSION = 1;
// The size of the whole BE_CONFIG (4 bytes of dwConfig and 327 of LHV1), not of LHV1 alone.
inline constexpr DWORD CURRENT_STRUCT_SIZE = 331;

inline constexpr LONG BE_MP3_MODE_STEREO = 0;
inline constexpr DWORD MPEG1 = 1;

#pragma pack(push, 1)
struct BE_CONFIG_LHV1 {
    DWORD dwStructVersion;
    DWORD dwStructSize;
    DWORD dwSampleRate;
    DWORD dwReSampleRate;
    LONG nMode;
    DWORD dwBitrate;
    DWORD dwMaxBitrate;
    LONG nPreset;
    DWORD dwMpegVersion;
    DWORD dwPsyModel;
    DWORD dwEmphasis;
    BOOL bPrivate;
    BOOL bCRC;
    BOOL bCopyright;
    BOOL bOriginal;
    BOOL bWriteVBRHeader;
    BOOL bEnableVBR;
    int32_t nVBRQuality;
    DWORD dwVbrAbr_bps;
    int32_t nVbrMethod;
    BOOL bNoRes;
    BOOL bStrictIso;
    WORD nQuality;
    // Fills the record up to 327 bytes: 22 four-byte fields make 88, nQuality adds 2 and this 237.
    // A new field must take its bytes from here.
    BYTE btReserved[255 - 4 * sizeof(DWORD) - sizeof(WORD)];
};

struct BE_CONFIG {
    DWORD dwConfig;
    union {
        BE_CONFIG_LHV1 LHV1;
    } format;
};

struct BE_VERSION {
    BYTE byDLLMajorVersion;
    BYTE byDLLMinorVersion;
    BYTE byMajorVersion;
    BYTE byMinorVersion;
    BYTE byDay;
    BYTE byMonth;
    WORD wYear;
    char zHomepage[129];
    BYTE byAlphaLevel;
    BYTE byBetaLevel;
    BYTE byMMXEnabled;
    BYTE btReserved[125];
};
#pragma pack(pop)

// Without the packing, alignment would round this record up to 332 bytes and BE_VERSION to 266.
static_assert(sizeof(BE_CONFIG) == 331, "the published configuration record is 331 bytes");
static_assert(sizeof(BE_VERSION) == 265, "the published version record is 265 bytes");

extern "C" {
using BEINITSTREAM = BE_ERR (*)(BE_CONFIG*, DWORD* samples, DWORD* bufferSize, HBE_STREAM* stream);
using BEENCODECHUNK = BE_ERR (*)(HBE_STREAM, DWORD samples, int16_t* pcm, BYTE* out, DWORD* outBytes);
using BEDEINITSTREAM = BE_ERR (*)(HBE_STREAM, BYTE* out, DWORD* outBytes);
using BECLOSESTREAM = BE_ERR (*)(HBE_STREAM);
using BEVERSION = void (*)(BE_VERSION*);
using BEWRITEVBRHEADER = BE_ERR (*)(const char* path);
}

}  // namespace lameenc
