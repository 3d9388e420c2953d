/*
 * Draws artificial camera frames of an EAN-13 symbol, of a given picture or of a scene without a
 * barcode, so that reading can be tested under known blur, rotation, light and noise. Digits
 * become 95 modules, the modules a blurred brightness profile, and a Scene turns the profile into
 * a stored field of brightness values. That costly part is done once per Scene; frame() then only
 * adds noise chosen by its seed and packs the bytes. The free functions at the end wrap these
 * steps for a single frame or a single line.
 */
#include "SyntheticBarcodeFrame.h"

#include <QtGui/QImage>

#include <algorithm>
#include <cmath>
#include <optional>
#include <random>

namespace synthetic {

namespace {

// The standard's code tables, as module strings.
const char *const LeftOdd[10] = {"0001101", "0011001", "0010011", "0111101", "0100011",
                                 "0110001", "0101111", "0111011", "0110111", "0001011"};
// Each pattern is the one in Right read backwards: digit 0 has 1110010 there and 0100111 here.
const char *const LeftEven[10] = {"0100111", "0110011", "0011011", "0100001", "0011101",
                                  "0111001", "0000101", "0010001", "0001001", "0010111"};
const char *const Right[10] = {"1110010", "1100110", "1101100", "1000010", "1011100",
                               "1001110", "1010000", "1000100", "1001000", "1110100"};
// The first digit has no bars of its own and is carried by the choice of table for the next six.
// For 9780306406157 the 9 selects LGGLGL, so 7 is drawn from LeftOdd, 8 and 0 from LeftEven.
const char *const FirstDigitPattern[10] = {"LLLLLL", "LLGLGG", "LLGGLG", "LLGGGL", "LGLLGG",
                                           "LGGLLG", "LGGGLL", "LGLGLG", "LGLGGL", "LGGLGL"};

void append(std::vector<bool> &modules, const char *pattern)
{
    for (const char *p = pattern; *p; ++p)
        modules.push_back(*p == '1');
}

// Brightness profile across the symbol, sampled every 1/Oversample pixel, blurred and averaged over a pixel.
class Profile {
public:
    // Samples per pixel; fine enough that darkness() can interpolate linearly between neighbours.
    static constexpr int Oversample = 8;

    // Half of the 95 modules plus margins: 12 modules of quiet zone, 4 sigmas for the blur to die
    // away and 2 spare pixels. With 2-pixel modules and a blur of 1 that is 95 + 24 + 4 + 2 = 125
    // pixels, or 2001 samples.
    Profile(const std::vector<bool> &modules, const FrameConditions &c)
        : m_halfWidth(95 * c.modulePixels / 2 + 12 * c.modulePixels + 4 * c.blurSigma + 2)
    {
        const int count = int(2 * m_halfWidth * Oversample) + 1;
        std::vector<double> coverage(std::size_t(count), 0.0);
        // Bars as intervals in pixels from the symbol's centre.
        std::vector<std::pair<double, double>> bars;
        for (int m = 0; m < 95; ++m) {
            if (!modules[std::size_t(c.mirrored ? 94 - m : m)])
                continue;
            // Puts the middle of the symbol at 0: module 47 runs from half a module left of the
            // centre to half a module right of it.
            const double from = (m - 47.5) * c.modulePixels;
            // Joins neighbouring dark modules into one bar, which leaves fewer intervals to sum
            // for each sample. The small tolerance absorbs rounding in the computed edges.
            if (!bars.empty() && std::abs(bars.back().second - from) < 1e-9)
                bars.back().second = from + c.modulePixels;
            else
                bars.emplace_back(from, from + c.modulePixels);
        }
        // Keeps the divisions below from dividing by zero when no blur is asked for; the edges are
        // then practically sharp.
        const double sigma = std::max(c.blurSigma, 1e-3);
        for (int k = 0; k < count; ++k) {
            const double u = -m_halfWidth + double(k) / Oversample;
            double dark = 0;
            // A bar blurred by a Gaussian has a closed form, the difference of two error functions
            // at its edges. The bars do not overlap, so their shares can simply be added.
            for (const auto &[from, to] : bars)
                dark += 0.5 * (std::erf((to - u) / (sigma * std::sqrt(2.0))) -
                               std::erf((from - u) / (sigma * std::sqrt(2.0))));
            coverage[std::size_t(k)] = dark;
        }
        // Each pixel integrates the light over its own width.
        m_values.resize(std::size_t(count));
        for (int k = 0; k < count; ++k) {
            double sum = 0;
            int n = 0;
            for (int j = k - Oversample / 2; j < k + Oversample / 2; ++j) {
                // At the ends of the array the eight-sample window is cut short, and dividing by
                // the samples really used keeps the average right.
                if (j >= 0 && j < count) {
                    sum += coverage[std::size_t(j)];
                    ++n;
                }
            }
            m_values[std::size_t(k)] = n ? sum / n : 0;
        }
    }

    // How much of the light the bars take at distance u from the centre (0 … 1).
    double darkness(double u) const
    {
        const double position = (u + m_halfWidth) * Oversample;
        // Beyond the profile there is only paper. The upper limit also guarantees that the sample
        // at i + 1 read below exists.
        if (position < 0 || position >= double(m_values.size() - 1))
            return 0;
        const auto i = std::size_t(position);
        const double f = position - double(i);
        return m_values[i] * (1 - f) + m_values[i + 1] * f;
    }

private:
    double m_halfWidth;
    std::vector<double> m_values;
};

std::uint8_t toByte(double value)
{
    // Rounds before clamping, so noise that pushes a value out of range saturates, 260.3 to 255
    // and -3 to 0, instead of wrapping round.
    return std::uint8_t(std::clamp(std::lround(value), 0L, 255L));
}

// Standard normal values, drawn once; frames read them from random places, which is noise enough and fast.
const std::vector<float> &noiseTable()
{
    static const std::vector<float> table = [] {
        // The fixed seed gives the same table in each run, so a frame depends on nothing but its
        // scene and its own seed.
        std::mt19937 random(12345);
        std::normal_distribution<float> normal;
        // 65536 values, matching the 0xffff mask with which frame() indexes the table.
        std::vector<float> values(1 << 16);
        for (float &value : values)
            value = normal(random);
        return values;
    }();
    return table;
}

// Blurs a width × height field in place by a Gaussian of `sigma` pixels, rows then columns, edges repeated.
void gaussianBlur(std::vector<float> &field, int width, int height, double sigma)
{
    // Written this way round so that a NaN returns here as well as zero and negative values.
    if (!(sigma > 0))
        return;
    // Three sigmas to each side: a sigma of 1.2 gives a radius of 4 and a kernel of 9 weights.
    const int radius = int(std::ceil(3 * sigma));
    std::vector<float> kernel(std::size_t(2 * radius + 1));
    float sum = 0;
    for (int i = -radius; i <= radius; ++i)
        sum += kernel[std::size_t(i + radius)] = float(std::exp(-0.5 * i * i / (sigma * sigma)));
    // Makes the weights add up to 1, so evenly lit areas keep their brightness.
    for (float &weight : kernel)
        weight /= sum;
    const auto pass = [&](const std::vector<float> &from, std::vector<float> &to, int step, int length) {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const int along = step == 1 ? x : y;
                float value = 0;
                for (int i = -radius; i <= radius; ++i) {
                    // The clamped position turns into a distance from the current pixel, so reads
                    // beyond an edge fall on the edge pixel: at 0 with i = -2 the offset is 0, not
                    // -2.
                    const int offset = std::clamp(along + i, 0, length - 1) - along;
                    value += kernel[std::size_t(i + radius)] * from[std::size_t(y * width + x + offset * step)];
                }
                to[std::size_t(y * width + x)] = value;
            }
    };
    // A second buffer is needed because each pass reads neighbours that it would already have
    // overwritten in place.
    std::vector<float> rows(field.size());
    pass(field, rows, 1, width);
    pass(rows, field, width, height);
}

} // namespace

// Places a picture centred on the given point over mid-grey. The field first holds plain
// brightness from 0 to 1, then is blurred, and only at the end is scaled to the black and white
// levels and lit.
Scene::Scene(const QImage &picture, const FrameConditions &c, int width, int height)
    : m_conditions(c), m_width(width), m_height(height), m_luma(std::size_t(width) * std::size_t(height), 0.5f)
{
    const QImage grey = picture.convertToFormat(QImage::Format_Grayscale8);
    const int left = int(std::lround(c.centreX - grey.width() / 2.0));
    const int top = int(std::lround(c.centreY - grey.height() / 2.0));
    // The bounds are clipped to the frame, so a picture that reaches over the edge is cut off and
    // one that lies wholly outside leaves just the grey.
    for (int y = std::max(0, top); y < std::min(height, top + grey.height()); ++y)
        for (int x = std::max(0, left); x < std::min(width, left + grey.width()); ++x)
            m_luma[std::size_t(y * width + x)] = grey.constScanLine(y - top)[x - left] / 255.0f;
    // Done before the light is applied, so the blur softens the picture and its border but not the
    // brightness gradient.
    gaussianBlur(m_luma, width, height, c.blurSigma);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double light = c.lightLeft + (c.lightRight - c.lightLeft) * (x + 0.5) / width;
            float &luma = m_luma[std::size_t(y * width + x)];
            luma = float((c.black + (c.white - c.black) * luma) * light);
        }
}

// Draws a symbol from its digits, or, when there are none, stripes that look like print but hold
// no code. The blur is already in the profile, so no separate blurring pass follows.
Scene::Scene(const QString &digits, const FrameConditions &c, int width, int height)
    : m_conditions(c), m_width(width), m_height(height), m_luma(std::size_t(width) * std::size_t(height))
{
    const double angle = c.rotationDegrees * M_PI / 180.0;
    const double cosA = std::cos(angle), sinA = std::sin(angle);
    std::optional<Profile> profile;
    if (!digits.isEmpty())
        profile.emplace(ean13Modules(digits), c);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double dx = x + 0.5 - c.centreX, dy = y + 0.5 - c.centreY;
            // Turns the pixel's offset back by the rotation angle, giving u across the bars and v
            // along them. The one-dimensional profile thus serves any angle.
            const double u = dx * cosA + dy * sinA;
            const double v = -dx * sinA + dy * cosA;
            double darkness = 0;
            // The bars end abruptly at half their height above and below the centre; the blur acts
            // only across them.
            if (profile && std::abs(v) <= c.barHeight / 2)
                darkness = profile->darkness(u);
            else if (!profile && (y / 24) % 3 == 1 && std::abs(x - width / 2) < width / 3)
                darkness = ((x / 5) % 3 == 0) ? 0.8 : 0.0; // lines of "text"
            // The light runs in a straight line from left to right and is taken at the pixel's
            // centre.
            const double light = c.lightLeft + (c.lightRight - c.lightLeft) * (x + 0.5) / width;
            m_luma[std::size_t(y) * std::size_t(width) + std::size_t(x)] =
                float((c.white - (c.white - c.black) * darkness) * light);
        }
    }
}

// Makes one noisy frame from the stored brightness without altering the scene, so it can be called
// repeatedly with different seeds. The same seed gives the same noise.
barcode::PixelBuffer Scene::frame(std::uint32_t seed) const
{
    barcode::PixelBuffer frame = barcode::PixelBuffer::allocate(
        std::size_t(m_width), std::size_t(m_height), barcode::PixelBuffer::Format422YpCbCr8, std::size_t(2 * m_width));
    std::uint8_t *bytes = frame.mutableBaseAddress();
    const std::vector<float> &noise = noiseTable();
    std::mt19937 random(seed);
    const float sigma = float(m_conditions.noiseSigma);
    for (int y = 0; y < m_height; ++y) {
        std::uint8_t *row = bytes + std::size_t(y) * std::size_t(2 * m_width);
        const float *luma = m_luma.data() + std::size_t(y) * std::size_t(m_width);
        // Each row starts at a random place in the table, which keeps the noise from lining up
        // between rows.
        std::size_t n = random() & 0xffff;
        // The step is odd and the table size a power of two, so the index would pass through all
        // 65536 values before repeating.
        for (int x = 0; x < m_width; ++x, n = (n + 7919) & 0xffff) {
            // Two bytes per pixel: the even one is colour, held at the neutral 128, and the odd
            // one is brightness, the part that gets the noise.
            row[2 * x] = 128;
            row[2 * x + 1] = toByte(double(luma[x] + sigma * noise[n]));
        }
    }
    return frame;
}

// Expects at least 13 decimal digits and does not check them. The last one is drawn as given, so
// the caller supplies a valid check digit. The result has 3 + 42 + 5 + 42 + 3 = 95 modules, the
// number that Profile reads.
std::vector<bool> ean13Modules(const QString &digits)
{
    std::vector<bool> modules;
    const int first = digits.at(0).digitValue();
    append(modules, "101");
    for (int i = 1; i <= 6; ++i) {
        const int d = digits.at(i).digitValue();
        append(modules, FirstDigitPattern[first][i - 1] == 'L' ? LeftOdd[d] : LeftEven[d]);
    }
    append(modules, "01010");
    for (int i = 7; i <= 12; ++i)
        append(modules, Right[digits.at(i).digitValue()]);
    append(modules, "101");
    return modules;
}

// Draws the whole scene for one frame. To get several frames of the same view it is cheaper to
// keep a Scene and call its frame() with new seeds.
barcode::PixelBuffer drawFrame(const QString &digits, const FrameConditions &conditions, std::uint32_t seed, int width,
                               int height)
{
    return Scene(digits, conditions, width, height).frame(seed);
}

// Passing no digits makes the scene draw its print-like stripes, so a reader can be tested for
// false finds.
barcode::PixelBuffer drawEmptyFrame(const FrameConditions &conditions, std::uint32_t seed, int width, int height)
{
    return Scene(QString(), conditions, width, height).frame(seed);
}

std::vector<std::uint8_t> drawLine(const QString &digits, const FrameConditions &conditions, int width)
{
    FrameConditions c = conditions;
    c.rotationDegrees = 0;
    // In a frame one row high the pixel centres lie at 0.5. With the symbol centred there and
    // unrotated, v is 0 and the row runs through the middle of the bars.
    c.centreY = 0.5;
    const barcode::PixelBuffer frame = drawFrame(digits, c, 1, width, 1);
    std::vector<std::uint8_t> line(static_cast<std::size_t>(width));
    for (int x = 0; x < width; ++x)
        line[std::size_t(x)] = frame.baseAddress()[2 * x + 1];
    return line;
}

} // namespace synthetic
