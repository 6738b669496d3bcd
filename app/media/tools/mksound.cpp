// Writes the exit soundtrack: a calm eight-second chime as an MPEG-1 Layer I
// audio stream (48 kHz, mono, 192 kbit/s), which every MPEG audio player
// plays. The notes are put straight into the lowest sub-band of the format's
// filter bank (0-750 Hz), where a sub-band sinusoid of frequency f comes out
// as a tone of frequency f, so no analysis filter is needed.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kSubbandRate = 48000 / 32; // one sample of each sub-band per 32 output samples
constexpr int kFrameSamples = 12;        // sub-band samples per Layer I frame
constexpr int kFrameBytes = 192;         // 12 * 192000 / 48000 * 4
constexpr int kBits = 15;                // allocation 14: 15-bit samples

class BitWriter {
public:
    explicit BitWriter(std::vector<uint8_t>& out) : m_out(out) {}
    void put(uint32_t value, int bits) {
        for (int i = bits - 1; i >= 0; --i) {
            m_acc = uint8_t((m_acc << 1) | ((value >> i) & 1u));
            if (++m_count == 8) {
                m_out.push_back(m_acc);
                m_acc = 0;
                m_count = 0;
            }
        }
    }

private:
    std::vector<uint8_t>& m_out;
    uint8_t m_acc = 0;
    int m_count = 0;
};

// The chime: a pentatonic figure, each note ringing on under the next.
std::vector<double> subbandZero(double seconds) {
    const double notes[] = {261.63, 329.63, 392.00, 440.00, 523.25, 440.00, 392.00, 329.63,
                            293.66, 349.23, 440.00, 523.25, 587.33, 523.25, 440.00, 392.00};
    const int n = int(seconds * kSubbandRate);
    std::vector<double> s(size_t(n), 0.0);
    const double step = seconds / 16.0;
    for (int k = 0; k < 16; ++k) {
        const int start = int(k * step * kSubbandRate);
        for (int i = start; i < n; ++i) {
            const double t = double(i - start) / kSubbandRate;
            const double attack = std::min(1.0, t / 0.02);
            const double env = attack * std::exp(-2.2 * t);
            if (env < 1e-4 && t > 0.1) break;
            s[size_t(i)] += 0.16 * env * std::sin(2 * kPi * notes[k] * t);
        }
    }
    // Fade the last half second so the loop joins without a click.
    const int fade = kSubbandRate / 2;
    for (int i = 0; i < fade; ++i)
        s[size_t(n - 1 - i)] *= double(i) / fade;
    return s;
}

uint32_t quantize(double x, double scale) {
    const int levels = (1 << kBits) - 1; // codes -(N-1)..(N-1) around zero
    const int half = (1 << (kBits - 1)) - 1;
    int q = int(std::lround(x / scale * levels / 2.0));
    if (q > half) q = half;
    if (q < -half) q = -half;
    const uint32_t v = uint32_t(q - 1) & ((1u << kBits) - 1);
    return v ^ (1u << (kBits - 1)); // the format stores the sign bit inverted
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s output-file\n", argv[0]);
        return 2;
    }
    const std::vector<double> s = subbandZero(8.0);
    std::vector<uint8_t> out;
    for (size_t f = 0; f + kFrameSamples <= s.size(); f += kFrameSamples) {
        const size_t begin = out.size();
        BitWriter w(out);
        // Header: sync, MPEG-1, Layer I, no CRC, 192 kbit/s, 48 kHz, no padding, mono.
        w.put(0xFFF, 12);
        w.put(1, 1);
        w.put(3, 2);
        w.put(1, 1);
        w.put(6, 4);
        w.put(1, 2);
        w.put(0, 1);
        w.put(0, 1);
        w.put(3, 2);
        w.put(0, 2);
        w.put(0, 1);
        w.put(1, 1);
        w.put(0, 2);
        double peak = 0;
        for (int i = 0; i < kFrameSamples; ++i)
            peak = std::max(peak, std::fabs(s[f + size_t(i)]));
        // Bit allocation: sub-band 0 only.
        w.put(kBits - 1, 4);
        for (int sb = 1; sb < 32; ++sb)
            w.put(0, 4);
        // Scale factor 2^(1 - i/3): the smallest one that still covers the peak.
        int sf = 0;
        while (sf < 62 && std::pow(2.0, 1.0 - (sf + 1) / 3.0) >= peak)
            ++sf;
        w.put(uint32_t(sf), 6);
        const double scale = std::pow(2.0, 1.0 - sf / 3.0);
        for (int i = 0; i < kFrameSamples; ++i)
            w.put(quantize(s[f + size_t(i)], scale), kBits);
        while (out.size() - begin < size_t(kFrameBytes))
            w.put(0, 8);
    }
    std::FILE* file = std::fopen(argv[1], "wb");
    if (!file || std::fwrite(out.data(), 1, out.size(), file) != out.size() || std::fclose(file) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
