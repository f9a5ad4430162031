// The encoder host: loading plug-ins by absolute path, the ID3v1.1 tag bytes, the genre table, the bit rate
// bands, and the real lame_enc plug-in's stream.
#include <gtest/gtest.h>

#include <cstring>

#include "cdrip/AudioEncoder.h"
#include "tests/support/TestEnv.h"

using namespace cdrip;

namespace {

// Built from the build folder so that the path is absolute, the only form the loader takes.
std::string Stub(const char* name) { return (zvtest::BuildDir() / "tests" / "stubs" / name).string(); }
std::string RealPlugin() { return (zvtest::BuildDir() / "Plugins" / "lame_enc.so").string(); }

}  // namespace

TEST(Encoder, PluginsLoadByAbsolutePathOnlyAndNeedAllSixEntryPoints)
{
    LoadEncoders(Stub("zvtest_stub_enc.so"));
    ASSERT_EQ(g_aEncoders.size(), 1u);
    int major = 0, minor = 0, alpha = 0, beta = 0;
    EXPECT_EQ(g_aEncoders[0]->GetVersion(major, minor, alpha, beta), 0);
    EXPECT_EQ(major, 9);
    // Loading replaces the list: the plug-in registered above is gone, although the new one was
    // refused.
    LoadEncoders(Stub("zvtest_stub_novbr.so"));
    EXPECT_TRUE(g_aEncoders.empty()) << "a plug-in without beWriteVBRHeader is not registered";
    // A relative path would search the current folder: refused.
    EXPECT_FALSE(CLameEncoder("tests/stubs/zvtest_stub_enc.so").IsValid());
    EXPECT_FALSE(CLameEncoder("/nonexistent/lame_enc.so").IsValid());
    FreeEncoders();
    EXPECT_TRUE(g_aEncoders.empty());
}

TEST(Encoder, GenreTablePinsThePublishedIndexes)
{
    const auto& g = Id3Genres();
    ASSERT_EQ(g.size(), 148u);
    // Pins the table's own spellings as well as the positions. The number is what the tag's last
    // byte stores, so a moved entry would give files another genre.
    const std::pair<int, const char*> pins[] = {
        {0, "Blues"},      {17, "Rock"},        {67, "Psychadelic"},  {75, "Polka"},    {79, "Hard Rock"},
        {80, "Folk"},      {85, "Bebob"},       {123, "Acapella"},    {132, "BritPop"}, {146, "Jpop"},
        {147, "Synthpop"}, {91, "Gothic Rock"}, {137, "Heavy Metal"}, {113, "Tango"}};
    for (const auto& [i, name] : pins) {
        EXPECT_STREQ(g[static_cast<size_t>(i)], name) << i;
        EXPECT_EQ(Id3GenreIndex(name), i);
    }
    // Letter case is ignored but nothing else is: a different spelling, a trailing blank or an
    // empty name gives 255, the value for no genre.
    EXPECT_EQ(Id3GenreIndex("rock"), 17);
    EXPECT_EQ(Id3GenreIndex("HIP-HOP"), 7);
    EXPECT_EQ(Id3GenreIndex("Psychedelic"), 255);
    EXPECT_EQ(Id3GenreIndex("Rock "), 255);
    EXPECT_EQ(Id3GenreIndex(""), 255);
}

TEST(Encoder, Id3v1TagBytes)
{
    CAudioTag tag;
    tag.m_csTitle = std::string(30, 'T');
    // Seven characters become seven bytes: the UTF-8 text is written as Latin-1, and a character
    // without a place there becomes "?".
    tag.m_csArtist = "Bj\xC3\xB6rk \xE2\x82\xAC";  // o-umlaut maps, the euro sign does not
    tag.m_csAlbum = std::string(40, 'A');
    tag.m_csYear = "19999";
    tag.m_csGenre = "polka";
    tag.m_nTrack = 7;
    uint8_t b[128];
    ASSERT_EQ(tag.BuildId3v1(b), 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b), 3), "TAG");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b + 3), 30), std::string(30, 'T'));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b + 33), 7), "Bj\xF6rk ?");
    EXPECT_EQ(b[40], 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b + 63), 30), std::string(30, 'A'));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b + 93), 4), "1999");
    for (int i = 97; i < 125; ++i)
        EXPECT_EQ(b[i], 0);
    // In ID3v1.1 a zero here, after the 28 comment bytes, tells a reader that the next byte is the
    // track number and not more comment.
    EXPECT_EQ(b[125], 0);
    EXPECT_EQ(b[126], 7);
    EXPECT_EQ(b[127], 75);

    CAudioTag none;
    // An album by itself makes no tag. With an artist added, the same object builds one, and its
    // unknown genre is stored as 255.
    none.m_csAlbum = "Only an album";
    EXPECT_EQ(none.BuildId3v1(b), 0);
    none.m_csArtist = "x";
    none.m_csGenre = "unknown";
    ASSERT_EQ(none.BuildId3v1(b), 1);
    EXPECT_EQ(b[127], 255);
}

TEST(Encoder, BitRateBands)
{
    struct Case {
        int kbps, vbr, min, max, mode;
    };
    // With VBR on, the given rate is the maximum and the minimum comes from a band: 56 and 80
    // start at 32, 96 and 128 at 56. With VBR off, both limits are the rate itself and the mode is
    // -1.
    const Case cases[] = {{160, 1, 96, 160, 0}, {48, 1, 8, 48, 0},    {56, 1, 32, 56, 0},    {80, 1, 32, 80, 0},
                          {96, 1, 56, 96, 0},   {128, 1, 56, 128, 0}, {192, 1, 128, 192, 0}, {256, 0, 256, 256, -1}};
    for (const Case& c : cases) {
        // The rates are worked out without a plug-in, so a path that loads nothing will do.
        CLameEncoder enc("/nonexistent");
        enc.SetBitrate(c.kbps, c.vbr, 320);
        EXPECT_EQ(enc.m_nMinKbps, c.min) << c.kbps;
        EXPECT_EQ(enc.m_nMaxKbps, c.max) << c.kbps;
        EXPECT_EQ(enc.m_nVbr, c.mode) << c.kbps;
    }
}

TEST(Encoder, RealPluginStreamSizesAndRefusesOversizedChunks)
{
    CLameEncoder enc(RealPlugin());
    ASSERT_TRUE(enc.IsValid());
    std::string home;
    EXPECT_EQ(enc.GetHomePage(home), 0);
    EXPECT_FALSE(home.empty());
    for (int kbps : {128, 8}) {
        enc.SetBitrate(kbps, 0, 320);
        CAudioTag tag;
        tag.m_csTitle = "t";
        uint32_t samples = 0, size = 0;
        ASSERT_EQ(enc.Init(tag, samples, size), 0);
        // MPEG-1 frames hold 1152 samples a channel; at 8 kbit/s LAME picks an MPEG-2.5 rate (576).
        EXPECT_EQ(samples, kbps == 128 ? 2304u : 1152u);
        // LAME's rule for the output buffer is 1.25 times the samples of a channel plus 7200; the
        // 128 are room for the tag. At 128 kbit/s that is 1440 + 7200 + 128 = 8768 bytes.
        EXPECT_GE(size, samples / 2 * 5 / 4 + 7200 + 128);
        // Twice the chunk, so the oversized call below still points at memory that exists and its
        // refusal is the only thing tested.
        std::vector<int16_t> pcm(samples * 2);
        std::vector<uint8_t> out(size);
        uint32_t bytes = 0;
        EXPECT_EQ(enc.EncodeChunk(samples, pcm.data(), out.data(), bytes), 0);
        EXPECT_NE(enc.EncodeChunk(samples + 2, pcm.data(), out.data(), bytes), 0);
        ASSERT_EQ(enc.Finish(out.data(), bytes), 0);
        // Must hold before the next line, where a smaller unsigned count less 128 would wrap. The
        // tag is the last thing Finish writes, so it starts 128 bytes before the end.
        ASSERT_GE(bytes, 128u);
        EXPECT_EQ(std::memcmp(out.data() + bytes - 128, "TAG", 3), 0);
        // Closes the stream in each round, so the same encoder can be set up again at the next
        // rate.
        EXPECT_EQ(enc.Close(), 0);
    }
}
