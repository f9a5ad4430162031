/*
 * Reads ffmpeg's text output for two uses. ParseMediaInfo takes a complete probe output and fills
 * a VideoInfo from its duration and stream lines. ProgressState takes a running conversion's
 * output in chunks, notes errors and stream facts line by line, and turns the last "time=" of each
 * chunk into a percentage. Both cut lines with LineAssembler, which holds an unfinished line until
 * the next chunk, so the last line may count only after Finish or Flush.
 */
#include "convert/OutputParser.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <vector>

namespace convert {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// Space and all control characters. The cast matters where char is signed: bytes from 0x80 up
// would be negative and count as blank.
bool IsBlank(char c) { return static_cast<unsigned char>(c) < '!'; }

std::string_view TrimBlanks(std::string_view s)
{
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// Reads the decimal digits at the start of `s` into `value`; returns how many characters were used.
size_t ReadDigits(std::string_view s, int64_t& value)
{
    size_t n = 0;
    while (n < s.size() && IsDigit(s[n]))
        ++n;
    if (n == 0)
        return 0;
    // Digits too large for int64_t report 0 characters used, so callers treat an overflow like a
    // missing number.
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + n, value);
    return ec == std::errc() ? n : 0;
}

// A number with an optional fraction and an optional 'k' suffix (x1000), as ffmpeg prints rates.
bool ReadRate(std::string_view s, double& value)
{
    s = TrimBlanks(s);
    double v = 0;
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::fixed);
    // from_chars also accepts a minus sign, "inf" and "nan"; asking for a leading digit keeps
    // those out. The empty test must stand before front().
    if (ec != std::errc() || s.empty() || !IsDigit(s.front()))
        return false;
    // "90k" gives 90000; any other text after the number is ignored.
    if (ptr != s.data() + s.size() && *ptr == 'k')
        v *= 1000.0;
    value = v;
    return true;
}

// A read rate as an int, clamped to 0..INT32_MAX first (a converted double out of range is undefined).
int ClampToInt(double v)
{
    // Written as a negation so that NaN also ends up as 0.
    if (!(v > 0))
        return 0;
    return v >= static_cast<double>(INT32_MAX) ? INT32_MAX : static_cast<int>(v);
}

// Drops "(...)" and "[...]" groups, which carry commas of their own.
std::string DropBracketGroups(std::string_view s)
{
    std::string out;
    // One counter serves both bracket kinds. "h264 (High), yuv420p(tv, bt709), 640x480" becomes
    // "h264 , yuv420p, 640x480"; an unclosed bracket drops the rest of the text.
    int depth = 0;
    for (char c : s) {
        if (c == '(' || c == '[') {
            ++depth;
        } else if ((c == ')' || c == ']') && depth > 0) {
            --depth;
        } else if (depth == 0) {
            out += c;
        }
    }
    return out;
}

std::vector<std::string_view> SplitFields(std::string_view s)
{
    std::vector<std::string_view> out;
    size_t start = 0;
    // Runs one step past the last character so that the final field is stored too. The views point
    // into the caller's text, which must outlive them; empty text gives one empty field.
    for (size_t i = 0; i <= s.size(); ++i) {
        if (i == s.size() || s[i] == ',') {
            out.push_back(TrimBlanks(s.substr(start, i - start)));
            start = i + 1;
        }
    }
    return out;
}

// The number of a field such as "25 fps" or "44100 Hz" when the field ends with " <unit>".
bool FieldWithUnit(std::string_view field, std::string_view unit, double& value)
{
    // The size test leaves room for a digit and a blank before the unit and keeps the substr
    // offset from wrapping below zero.
    if (field.size() <= unit.size() + 1 || field.substr(field.size() - unit.size()) != unit)
        return false;
    std::string_view num = field.substr(0, field.size() - unit.size());
    if (!IsBlank(num.back()))
        return false;
    return ReadRate(num, value);
}

// "640x480" as a whole token.
bool ReadSizeToken(std::string_view tok, int& w, int& h)
{
    int64_t a = 0, b = 0;
    size_t n = ReadDigits(tok, a);
    if (n == 0 || n >= tok.size() || tok[n] != 'x')
        return false;
    size_t m = ReadDigits(tok.substr(n + 1), b);
    // "640x480" uses 3 + 1 + 3 characters, the whole token. The upper bound keeps the casts in
    // range and also turns down a hexadecimal tag such as "0x31637661".
    if (m == 0 || n + 1 + m != tok.size() || a > 100000 || b > 100000)
        return false;
    w = static_cast<int>(a);
    h = static_cast<int>(b);
    return true;
}

bool IsStreamLine(std::string_view line) { return TrimBlanks(line).substr(0, 8) == "Stream #"; }

// The duration of a "Duration:" line: the clock after the label, else the word before ", start".
// Returns false for "N/A" (unknown) and for text that holds no time.
bool ReadDurationLine(std::string_view line, int64_t& seconds, int& hundredths, bool& notAvailable)
{
    notAvailable = false;
    size_t p = line.find("Duration:");
    if (p == std::string_view::npos)
        return false;
    std::string_view rest = TrimBlanks(line.substr(p + 9));
    if (rest.substr(0, 1) == "N") {
        notAvailable = true;
        return false;
    }
    if (ParseClock(rest, seconds, hundredths))
        return true;
    size_t q = line.find(", start");
    if (q == std::string_view::npos || q <= p)
        return false;
    // Walks back from ", start" to the blank before the last word, but never into the label:
    // "Duration: about 00:01:00.50, start: 0" yields "00:01:00.50".
    size_t b = q;
    while (b > p + 9 && !IsBlank(line[b - 1]))
        --b;
    return ParseClock(line.substr(b, q - b), seconds, hundredths);
}

constexpr std::string_view kDecodeErrors[] = {"Error while decoding stream", "frame decoding fail"};
// Must be at least the longest marker's length less one, or a marker split between two reads could
// be missed. The longest now has 27 characters and needs 26.
constexpr size_t kMarkerKeep = 32;

}  // namespace

bool ParseClock(std::string_view text, int64_t& seconds, int& hundredths)
{
    int64_t h = 0, m = 0, s = 0;
    size_t n = ReadDigits(text, h);
    // At most nine digits of hours, so the sum in seconds cannot overflow.
    if (n == 0 || n > 9 || n >= text.size() || text[n] != ':')
        return false;
    text.remove_prefix(n + 1);
    if (text.size() < 5 || !IsDigit(text[0]) || !IsDigit(text[1]) || text[2] != ':' || !IsDigit(text[3]) ||
        !IsDigit(text[4]))
        return false;
    m = (text[0] - '0') * 10 + (text[1] - '0');
    s = (text[3] - '0') * 10 + (text[4] - '0');
    if (m > 59 || s > 59)
        return false;
    int frac = 0;
    // A single digit counts as tenths and a third is ignored: ".5" gives 50, ".567" gives 56.
    if (text.size() > 5 && text[5] == '.' && text.size() > 6 && IsDigit(text[6])) {
        frac = (text[6] - '0') * 10;
        if (text.size() > 7 && IsDigit(text[7]))
            frac += text[7] - '0';
    }
    // The outputs are written only here, so a failed parse leaves the caller's values as they
    // were.
    seconds = h * 3600 + m * 60 + s;
    hundredths = frac;
    return true;
}

bool ParseTimeValue(std::string_view text, int64_t& seconds)
{
    text = TrimBlanks(text);
    int64_t v = 0;
    int frac = 0;
    size_t colon = text.find(':');
    size_t space = text.find(' ');
    // A colon after the first space belongs to later text, not to the time. When there is no
    // space, `space` is npos, the largest value, and the comparison still holds.
    if (colon != std::string_view::npos && colon < space) {
        if (!ParseClock(text, v, frac))
            return false;
    } else {
        // The fraction of plain seconds is dropped: "12.34" gives 12. "N/A" has no digits and
        // fails.
        if (ReadDigits(text, v) == 0)
            return false;
        if (v == 10000000000LL)
            return false;
    }
    seconds = v;
    return true;
}

void LineAssembler::Feed(std::string_view chunk, const std::function<void(std::string_view)>& onLine)
{
    size_t start = 0;
    for (size_t i = 0; i < chunk.size(); ++i) {
        if (chunk[i] != '\r' && chunk[i] != '\n')
            continue;
        // A line that lies whole in the chunk is passed without a copy, otherwise the held tail is
        // completed first. Empty lines are skipped, so "\r\n" ends just one line. The view is good
        // only during the callback, as m_tail is cleared right after it.
        if (m_tail.empty()) {
            if (i > start)
                onLine(chunk.substr(start, i - start));
        } else {
            m_tail.append(chunk.substr(start, i - start));
            onLine(m_tail);
            m_tail.clear();
        }
        start = i + 1;
    }
    m_tail.append(chunk.substr(start));
}

void LineAssembler::Flush(const std::function<void(std::string_view)>& onLine)
{
    if (!m_tail.empty()) {
        std::string last;
        // m_tail is emptied before the callback, so a second Flush sends nothing.
        last.swap(m_tail);
        onLine(last);
    }
}

ProgressState::ProgressState(ProgressParams params) : m_params(std::move(params))
{
    // OnPosition divides by this value.
    if (m_params.llTimeDivisor <= 0)
        m_params.llTimeDivisor = 1;
    m_llMediaDuration = m_params.llConvertLength;
}

void ProgressState::Feed(std::string_view chunk)
{
    // Decoding errors count once per read, and only before the first real position.
    // Each marker is looked for in this read plus just enough of the last one to catch a split.
    bool failure = false;
    for (std::string_view marker : kDecodeErrors) {
        // One character less than the marker: a split marker is still completed, but one that lay
        // whole in the earlier bytes cannot be counted again.
        const size_t keep = std::min(m_lastBytes.size(), marker.size() - 1);
        std::string window = m_lastBytes.substr(m_lastBytes.size() - keep);
        window.append(chunk);
        failure = failure || window.find(marker) != std::string::npos;
    }
    if (failure && !m_bSawPosition)
        ++m_iDecodeFailures;
    m_lastBytes.append(chunk);
    if (m_lastBytes.size() > kMarkerKeep)
        m_lastBytes.erase(0, m_lastBytes.size() - kMarkerKeep);

    m_bHaveTime = false;
    // OnLine only records times, each overwriting the one before. OnPosition then runs once per
    // read, so the length it may double grows at most once per chunk.
    m_lines.Feed(chunk, [this](std::string_view line) { OnLine(line); });
    if (m_bHaveTime)
        OnPosition(m_llReadTime);
}

void ProgressState::Finish()
{
    m_bHaveTime = false;
    m_lines.Flush([this](std::string_view line) { OnLine(line); });
    if (m_bHaveTime)
        OnPosition(m_llReadTime);
}

void ProgressState::OnLine(std::string_view line)
{
    if (line.find("Output file is empty, nothing was encoded") != std::string_view::npos)
        m_bOutputEmpty = true;
    if (line.find("No space left on device") != std::string_view::npos)
        m_bNoSpace = true;
    // ffmpeg lists the output's streams with "Stream #" lines as well, so the input counts as
    // described once the mapping or an output heading appears.
    if (!m_bInputEnded) {
        const std::string_view trimmed = TrimBlanks(line);
        if (trimmed.substr(0, 15) == "Stream mapping:" || trimmed.substr(0, 8) == "Output #") {
            m_bInputEnded = true;
            // Stays false when no stream line was seen at all: nothing is then known about the
            // input.
            m_bNoVideoInput = m_bInputHasStreams && !m_bInputHasVideo;
        } else if (IsStreamLine(line)) {
            m_bInputHasStreams = true;
            // A cover picture of a sound file is no video.
            if (line.find(": Video:") != std::string_view::npos &&
                line.find("(attached pic)") == std::string_view::npos)
                m_bInputHasVideo = true;
        }
    }

    // Only when the caller gave no length. A line with neither a time nor "N/A" leaves the earlier
    // duration standing.
    if (m_params.llConvertLength == 0 && line.find("Duration:") != std::string_view::npos && !IsStreamLine(line)) {
        int64_t secs = 0;
        int frac = 0;
        bool na = false;
        if (ReadDurationLine(line, secs, frac, na)) {
            m_llMediaDuration = secs;
            m_iDurationFraction = frac;
            m_bDurationUnknown = false;
        } else if (na) {
            m_llMediaDuration = 0;
            m_bDurationUnknown = true;
        }
    }

    // The last "time=" of the line wins; a value that cannot be read keeps the previous one.
    size_t t = line.rfind("time=");
    if (t != std::string_view::npos) {
        int64_t v = 0;
        if (ParseTimeValue(line.substr(t + 5), v)) {
            m_llReadTime = v;
            m_bHaveTime = true;
        }
    }
}

void ProgressState::OnPosition(int64_t v)
{
    if (v > 0)
        m_bSawPosition = true;
    const bool publish = m_params.progress != nullptr;
    const double divisor = static_cast<double>(m_params.llTimeDivisor);
    double percent = 0;
    if (m_params.llConvertLength != 0) {
        // Past the known length: 100 % of it now, and the length doubles for the reads that follow.
        const int64_t k = m_params.llConvertLength;
        m_llLastTime = v;
        int64_t p = v + m_params.llTimeOffset;
        // With a length of 100, divisor 1 and no offset or base, position 110 shows 100 %; the
        // next read at 120 is measured against 200 and shows 60 %.
        if (p > k) {
            p = k;
            m_params.llConvertLength = k * 2;
            m_llMediaDuration = k * 2;
        }
        // The two branches use llProgressBase differently: here it is added as percentage points,
        // below as time. With k = 200, base 50, divisor 1 and p = 100, this branch gives 50 + 50 =
        // 100 %, the other 150 / 200 = 75 %.
        if (m_params.bDvdProgress) {
            m_llConvertedTime = p;
            if (p == 0 || !publish)
                return;
            // Integer division, so the converted time is rounded down to whole units.
            p /= m_params.llTimeDivisor;
            m_llConvertedTime = p;
            percent = static_cast<double>(p) / static_cast<double>(k) * 100.0 +
                      static_cast<double>(m_params.llProgressBase);
        } else {
            p = p / m_params.llTimeDivisor + m_params.llProgressBase;
            m_llConvertedTime = p;
            if (p == 0 || !publish)
                return;
            percent = static_cast<double>(p) / static_cast<double>(k) * 100.0;
        }
    } else {
        m_llConvertedTime = v;
        // The part length is divided by 100 to compare with the position in seconds: 6000 gives
        // 60, so position 15 is 25 % with divisor 1 and base 0.
        double d = m_params.llPartLength > 0 ? static_cast<double>(m_params.llPartLength) / 100.0
                                             : static_cast<double>(m_llMediaDuration);
        // Without a known duration nothing is published, though m_llConvertedTime has already
        // moved.
        if (d <= 0 || v == 0 || !publish)
            return;
        percent = (static_cast<double>(v) / d * 100.0) / divisor + static_cast<double>(m_params.llProgressBase);
    }
    if (m_params.fProgressScale != 1.0f)
        percent *= m_params.fProgressScale;
    // The base and scale can carry the value past 100.
    percent = std::clamp(percent, 0.0, 100.0);
    m_fProgress = static_cast<float>(percent);
    // Every path with a null progress pointer has returned by now. The value is stored before the
    // repaint, so the repaint can already read it.
    m_params.progress->store(m_fProgress);
    if (m_params.repaint)
        m_params.repaint();
}

void ParseVideoStreamInfo(std::string_view text, VideoInfo& r)
{
    // `fields` holds views into this string, so it must live as long as they do.
    std::string flat = DropBracketGroups(text);
    std::vector<std::string_view> fields = SplitFields(flat);
    if (fields.empty())
        return;
    std::string_view codec = fields[0];
    size_t sp = 0;
    while (sp < codec.size() && !IsBlank(codec[sp]))
        ++sp;
    // Only the first word is kept: "h264 (High)" is stored as "h264".
    r.m_strVideoCodec = std::string(codec.substr(0, sp));
    r.m_strPixelFormat = fields.size() > 1 ? std::string(fields[1]) : std::string();
    bool haveSize = false;
    bool haveFps = false;
    bool haveKbps = false;
    double tbr = 0;  // the rate ffmpeg guesses, for a stream that tells no average rate
    bool haveTbr = false;
    for (size_t i = 1; i < fields.size(); ++i) {
        std::string_view f = fields[i];
        double v = 0;
        // The size is looked for word by word, since other words may share its field. Only the
        // first match counts, as for the rates below.
        if (!haveSize) {
            size_t start = 0;
            for (size_t j = 0; j <= f.size(); ++j) {
                if (j == f.size() || IsBlank(f[j])) {
                    int w = 0, h = 0;
                    if (j > start && ReadSizeToken(f.substr(start, j - start), w, h)) {
                        r.m_iWidth = w;
                        r.m_iHeight = h;
                        haveSize = true;
                        break;
                    }
                    start = j + 1;
                }
            }
        }
        if (!haveFps && FieldWithUnit(f, "fps", v)) {
            // Beyond any real rate: clamped below the float range, then read as too high.
            r.m_fFps = static_cast<float>(std::min(v, 1e9));
            haveFps = true;
        } else if (!haveKbps && FieldWithUnit(f, "kb/s", v)) {
            r.m_iVideoKbps = ClampToInt(v);
            haveKbps = true;
        } else if (!haveTbr && FieldWithUnit(f, "tbr", v)) {
            tbr = v;
            haveTbr = true;
        }
    }
    // Used only when no "fps" field was read; with neither, the value already in `r` stays.
    if (!haveFps && haveTbr)
        r.m_fFps = static_cast<float>(std::min(tbr, 1e9));
    // 59.94 is kept, while a rate printed as "90k tbr" reads as 90000 and becomes 25.
    if (r.m_fFps > 60.0f)
        r.m_fFps = 25.0f;
}

namespace {

void ParseAudioStreamInfo(std::string_view text, VideoInfo& r)
{
    // The text is kept with its bracket groups; only the copy that is split loses them.
    r.m_strAudio = std::string(TrimBlanks(text));
    std::string flat = DropBracketGroups(text);
    for (std::string_view f : SplitFields(flat)) {
        double v = 0;
        if (FieldWithUnit(f, "Hz", v)) {
            r.m_iSampleRate = ClampToInt(v);
        } else if (f == "mono") {
            r.m_iChannels = 1;
        } else if (f == "stereo") {
            r.m_iChannels = 2;
        } else if (f.size() > 9 && f.substr(f.size() - 9) == " channels") {
            int64_t n = 0;
            if (ReadDigits(f, n) > 0 && n >= 1)
                r.m_iChannels = n == 1 ? 1 : 2;
        }
    }
}

// A quarter turn read from a line of the video stream's block: its display matrix ("displaymatrix: rotation
// of -90.00 degrees") or an older ffmpeg's "rotate : 90" tag.
bool TurnsAQuarter(std::string_view line)
{
    std::string_view value;
    const size_t matrix = line.find("rotation of ");
    if (matrix != std::string_view::npos) {
        value = line.substr(matrix + 12);
    } else {
        const std::string_view trimmed = TrimBlanks(line);
        if (trimmed.substr(0, 6) != "rotate")
            return false;
        const std::string_view rest = TrimBlanks(trimmed.substr(6));
        if (rest.empty() || rest[0] != ':')
            return false;
        value = TrimBlanks(rest.substr(1));
    }
    double degrees = 0;
    if (std::from_chars(value.data(), value.data() + value.size(), degrees).ec != std::errc())
        return false;
    // The sign and half turns drop out: -90 and 270 both leave 90, a quarter turn, while 180
    // leaves 0. The wide window accepts angles that are not exact.
    const double turn = std::fmod(std::fabs(degrees), 180.0);
    return turn > 45.0 && turn < 135.0;
}

}  // namespace

void ParseMediaInfo(std::string_view output, VideoInfo& r)
{
    // Set before any line is read, so text without a duration or streams still gives a finished,
    // valid record.
    r.m_bValid = 1;
    r.m_bDone = 1;
    bool sawDuration = false, sawVideo = false, sawAudio = false;
    bool inVideoBlock = false, turned = false;
    LineAssembler lines;
    auto onLine = [&](std::string_view line) {
        // The picture is shown turned (ffmpeg turns it when it decodes): its size is the displayed one.
        if (inVideoBlock && !IsStreamLine(line) && !turned && TurnsAQuarter(line)) {
            // One stream may show both a tag and a matrix; a second swap would undo the first. The
            // size is already in `r`, because the block opens only with the video stream's own
            // line.
            turned = true;
            std::swap(r.m_iWidth, r.m_iHeight);
            return;
        }
        // Any stream line closes the block, and the first video line opens it again below, so a
        // rotation printed under another stream is ignored.
        if (IsStreamLine(line))
            inVideoBlock = false;
        if (!sawDuration && !IsStreamLine(line) && line.find("Duration:") != std::string_view::npos) {
            sawDuration = true;
            int64_t secs = 0;
            int frac = 0;
            bool na = false;
            if (ReadDurationLine(line, secs, frac, na)) {
                r.m_llDuration = secs;
                r.m_iDurationFraction = frac;
            } else {
                r.m_llDuration = 0;
                r.m_iDurationFraction = 0;
            }
            size_t b = line.find("bitrate:");
            if (b != std::string_view::npos) {
                std::string_view rest = TrimBlanks(line.substr(b + 8));
                int64_t v = 0;
                // "bitrate: 1205 kb/s" gives 1205; "N/A" or a number too large for int gives 0.
                r.m_iBitrate = (ReadDigits(rest, v) > 0 && v < INT32_MAX) ? static_cast<int>(v) : 0;
            }
            return;
        }
        if (!IsStreamLine(line))
            return;
        size_t v = line.find(": Video:");
        if (!sawVideo && v != std::string_view::npos) {
            sawVideo = true;
            inVideoBlock = true;
            ParseVideoStreamInfo(line.substr(v + 8), r);
            return;
        }
        size_t a = line.find(": Audio:");
        if (!sawAudio && a != std::string_view::npos) {
            sawAudio = true;
            ParseAudioStreamInfo(line.substr(a + 8), r);
        }
    };
    lines.Feed(output, onLine);
    // Handles a last line that has no line end.
    lines.Flush(onLine);
}

}  // namespace convert
