// A stand-in encoder plug-in: "encodes" by copying a byte count; built also without beWriteVBRHeader.
#include "cdrip/LameEncApi.h"

using namespace lameenc;

namespace {
// Only its address matters: it gives callers a stream handle that isn't null.
int g_stream;
}

extern "C" {
__attribute__((visibility("default"))) BE_ERR beInitStream(BE_CONFIG*, DWORD* samples, DWORD* size, HBE_STREAM* s)
{
    *samples = 1152;
    *size = 4096;
    *s = &g_stream;
    return 0;
}
__attribute__((visibility("default"))) BE_ERR beEncodeChunk(HBE_STREAM, DWORD n, int16_t*, BYTE* out, DWORD* bytes)
{
    // The byte keeps the low 8 bits of the sample count, so a full chunk of 1152 (0x480) gives
    // 0x80.
    out[0] = static_cast<BYTE>(n);
    *bytes = 1;
    return 0;
}
__attribute__((visibility("default"))) BE_ERR beDeinitStream(HBE_STREAM, BYTE*, DWORD* bytes)
{
    *bytes = 0;
    return 0;
}
__attribute__((visibility("default"))) BE_ERR beCloseStream(HBE_STREAM) { return 0; }
__attribute__((visibility("default"))) void beVersion(BE_VERSION* v) { v->byMajorVersion = 9; }
#ifndef ZVTEST_NO_VBR_HEADER
// Defining ZVTEST_NO_VBR_HEADER drops this export, so a loader can be tested against a plug-in
// that lacks the symbol.
__attribute__((visibility("default"))) BE_ERR beWriteVBRHeader(const char*) { return 0; }
#endif
}
