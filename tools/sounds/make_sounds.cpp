// vorantis-make-sounds FOLDER
// Writes the three alert sounds (16-bit PCM mono WAV, 44.1 kHz) into FOLDER. They are
// synthesised here so the build owns them: buy rises, sell falls, near-limit is a quiet
// two-note warning (A5 then D6).
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

namespace {

constexpr int RATE = 44100;

struct Note {
    double hz_from;
    double hz_to;  // a glide when it differs from hz_from
    double seconds;
    double gap_after;
};

// Notes one after another, each with a 4 ms attack and an exponential decay, a touch of
// the second and third harmonics for a bell-like edge, normalised to `peak`.
std::vector<double> render(const std::vector<Note>& notes, double decay_per_s, double peak) {
    std::vector<double> out;
    for (const auto& n : notes) {
        const int count = static_cast<int>(n.seconds * RATE);
        double phase = 0.0;
        for (int i = 0; i < count; ++i) {
            const double t = static_cast<double>(i) / RATE;
            const double hz = n.hz_from + (n.hz_to - n.hz_from) * (t / n.seconds);
            phase += 2.0 * std::numbers::pi * hz / RATE;
            const double attack = std::min(1.0, t / 0.004);
            const double release = std::min(1.0, (n.seconds - t) / 0.012);  // no click at the end
            const double env = attack * release * std::exp(-decay_per_s * t);
            out.push_back(env * (std::sin(phase) + 0.30 * std::sin(2 * phase) + 0.12 * std::sin(3 * phase)));
        }
        out.insert(out.end(), static_cast<std::size_t>(n.gap_after * RATE), 0.0);
    }
    double max = 0.0;
    for (double s : out) max = std::max(max, std::abs(s));
    for (double& s : out) s = s / max * peak;
    return out;
}

void put16(std::ofstream& f, std::uint16_t v) {
    const char b[2] = {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
    f.write(b, 2);
}
void put32(std::ofstream& f, std::uint32_t v) {
    put16(f, static_cast<std::uint16_t>(v & 0xFFFF));
    put16(f, static_cast<std::uint16_t>(v >> 16));
}

bool write_wav(const std::filesystem::path& path, const std::vector<double>& samples) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    const auto data_bytes = static_cast<std::uint32_t>(samples.size() * 2);
    f.write("RIFF", 4);
    put32(f, 36 + data_bytes);
    f.write("WAVEfmt ", 8);
    put32(f, 16);         // PCM header size
    put16(f, 1);          // PCM
    put16(f, 1);          // mono
    put32(f, RATE);
    put32(f, RATE * 2);   // bytes per second
    put16(f, 2);          // block align
    put16(f, 16);         // bits per sample
    f.write("data", 4);
    put32(f, data_bytes);
    for (double s : samples) put16(f, static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(s * 32767.0))));
    return static_cast<bool>(f);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: vorantis-make-sounds FOLDER\n");
        return 2;
    }
    const std::filesystem::path dir(argv[1]);
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);

    // Buy: an order placed, two quick notes rising a fifth (E6, B6) with an upward glide.
    const auto buy = render({{1318.5, 1318.5, 0.09, 0.02}, {1975.5, 2093.0, 0.22, 0.0}}, 6.0, 0.85);
    // Sell: a deal, three notes falling (C6, G5, C5), the last ringing out; the loudest.
    const auto sell =
        render({{1046.5, 1046.5, 0.16, 0.02}, {784.0, 784.0, 0.16, 0.02}, {523.3, 500.0, 0.50, 0.0}}, 3.5, 0.95);
    // Near limit-up: a warning, A5 then D6, at about 55 % of the others' level.
    const auto near = render({{880.0, 880.0, 0.16, 0.06}, {1174.7, 1174.7, 0.24, 0.0}}, 5.0, 0.50);

    bool ok = write_wav(dir / "buy.wav", buy);
    ok = write_wav(dir / "sell.wav", sell) && ok;
    ok = write_wav(dir / "near.wav", near) && ok;
    if (!ok) {
        std::fprintf(stderr, "cannot write the sounds into %s\n", argv[1]);
        return 1;
    }
    return 0;
}
