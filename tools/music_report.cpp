// music_report: renders the show's module with libxmp at 44.1 kHz, as the
// program plays it, or reads a capture's audio.wav, and prints the figures
// the music is mixed to, for the whole show and for each of its sections.
//
//   music_report                 the module make_module builds now
//   music_report --wav FILE      a 16-bit stereo WAV, e.g. DIR/audio.wav of --capture
//   music_report --write FILE    also writes the render as a WAV (for sox, ffmpeg)
#include <xmp.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "music.h"
#include "music_meter.h"

namespace {

// The sections table ends at this same row; change the two together.
constexpr int show_rows = 1600;

// Appends the module's first pass to out, whose rate must stay at its default of 44100 to match
// the player's.
bool render_module(stereo_audio* out) {
    std::vector<uint8_t> module = make_module();
    xmp_context ctx = xmp_create_context();
    if (xmp_load_module_from_memory(ctx, module.data(), long(module.size())) != 0) return false;
    xmp_start_player(ctx, 44100, 0);
    for (;;) {
        if (xmp_play_frame(ctx) != 0) break;
        xmp_frame_info fi;
        xmp_get_frame_info(ctx, &fi);
        // Checked before the copy, so the first buffer after the song wraps round is left out.
        if (fi.loop_count > 0) break;
        const int16_t* pcm = static_cast<const int16_t*>(fi.buffer);
        // buffer_size counts bytes, hence the halving to 16-bit samples. The buffer belongs to
        // libxmp, so its contents are copied out before the next frame is played.
        out->samples.insert(out->samples.end(), pcm, pcm + fi.buffer_size / 2);
    }
    xmp_end_player(ctx);
    xmp_release_module(ctx);
    xmp_free_context(ctx);
    return true;
}

// Reads four bytes, lowest first; the caller makes sure they exist. The casts through uint8_t stop
// a negative char from filling the upper bits with ones. Bytes 44 AC 00 00 in hex give 44100.
uint32_t le32(const std::string& b, size_t at) {
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
           uint32_t(uint8_t(b[at + 3])) << 24;
}

// A canonical PCM WAV: 16-bit stereo, the data chunk found by walking the chunks.
bool read_wav(const char* path, stereo_audio* out) {
    std::ifstream in(path, std::ios::binary);
    std::string b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (b.size() < 12 || b.compare(0, 4, "RIFF") != 0 || b.compare(8, 4, "WAVE") != 0) return false;
    bool format_ok = false;
    // Here at points to a chunk's header: four bytes of name, four of size, then the body. The
    // format fields below therefore sit 8 bytes further on than their place in the body.
    for (size_t at = 12; at + 8 <= b.size();) {
        uint32_t size = le32(b, at + 4);
        std::string id = b.substr(at, 4);
        if (id == "fmt " && size >= 16) {
            int channels = uint8_t(b[at + 10]) | uint8_t(b[at + 11]) << 8;
            int bits = uint8_t(b[at + 22]) | uint8_t(b[at + 23]) << 8;
            out->rate = int(le32(b, at + 12));
            format_ok = channels == 2 && bits == 16;
        }
        if (id == "data") {
            // The format chunk has to come before the data, otherwise the samples could not be
            // interpreted.
            if (!format_ok) return false;
            // A header may promise more than the file holds, as in a cut-off capture, so the size
            // is limited to the bytes present. An odd last byte is dropped.
            size_t n = std::min<size_t>(size, b.size() - at - 8) / 2;
            out->samples.resize(n);
            std::memcpy(out->samples.data(), b.data() + at + 8, n * 2);
            return true;
        }
        // Chunks are padded to an even length: a body of 27 bytes moves at by 8 + 27 + 1 = 36.
        at += 8 + size + (size & 1);
    }
    return false;
}

void put32(std::string& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(char(v >> (8 * i)));
}

bool write_wav(const char* path, const stereo_audio& a) {
    std::string b = "RIFF";
    uint32_t data = uint32_t(a.samples.size() * 2);
    // The RIFF size leaves out its own first 8 bytes: the header is 44 bytes long, so 36 of them
    // count, plus the data.
    put32(b, 36 + data);
    b += "WAVEfmt ";
    put32(b, 16);
    // Two 16-bit fields in one little-endian word: the low half is written first, giving bytes 01
    // 00 02 00.
    put32(b, 1 | 2u << 16);  // PCM, two channels
    put32(b, uint32_t(a.rate));
    put32(b, uint32_t(a.rate) * 4);
    put32(b, 4 | 16u << 16);  // block align, bits
    b += "data";
    put32(b, data);
    b.append(reinterpret_cast<const char*>(a.samples.data()), data);
    std::ofstream out(path, std::ios::binary);
    out.write(b.data(), std::streamsize(b.size()));
    // A file that could not be opened is caught here too, as the stream stays failed.
    return bool(out);
}

struct section {
    int first, last;
    const char* what;
};

// Rows run from first up to but not including last, and each section starts where the one before
// it ends, so together they cover the show without gaps.
const section sections[] = {
    {0, 128, "intro"},           {128, 384, "groove, first theme"}, {384, 448, "breakdown"},
    {448, 640, "second theme"},  {640, 704, "build"},               {704, 832, "climax"},
    {832, 960, "thin out"},      {960, 1120, "half time"},          {1120, 1152, "strip down"},
    {1152, 1248, "re-entry"},    {1248, 1280, "drop"},              {1280, 1472, "finale"},
    {1472, 1536, "finale peak"}, {1536, 1600, "outro"},
};

}  // namespace

int main(int argc, char** argv) {
    const char* wav = nullptr;
    const char* write = nullptr;
    for (int i = 1; i < argc; ++i) {
        // An option without a value falls through to the usage message. Both options may be given
        // together, and then the WAV that was read is written out again.
        if (!std::strcmp(argv[i], "--wav") && i + 1 < argc) wav = argv[++i];
        else if (!std::strcmp(argv[i], "--write") && i + 1 < argc) write = argv[++i];
        else {
            std::fprintf(stderr, "usage: music_report [--wav FILE] [--write FILE]\n");
            return 2;
        }
    }
    stereo_audio audio;
    if (wav ? !read_wav(wav, &audio) : !render_module(&audio)) {
        std::fprintf(stderr, "music_report: cannot %s\n", wav ? "read the WAV file" : "render the module");
        return 1;
    }
    if (write && !write_wav(write, audio)) {
        std::fprintf(stderr, "music_report: cannot write %s\n", write);
        return 1;
    }
    music_meter m(audio);
    // A row lasts 0.12 s, which is 5292 frames at 44100 Hz, and the 1600 rows last 192 s. The same
    // row length is applied to a capture, at the rate its header gives.
    const size_t row = size_t(audio.rate) * 12 / 100;
    const size_t show = size_t(show_rows) * row;

    std::printf("whole show (rows 0-1600, %.1f s)\n", double(show) / audio.rate);
    std::printf("  integrated  %6.2f LUFS\n", m.integrated_lufs(0, show));
    // Clipping is counted over the whole buffer, including what follows row 1600, while the peaks
    // stop at the show's end.
    std::printf("  true peak   %6.2f dBTP   sample peak %6.2f dBFS   samples at the rails %zu\n",
                m.true_peak_db(0, show), m.sample_peak_db(0, show), m.railed_samples(0, m.frames()));
    std::printf("  correlation %6.3f\n", m.correlation(0, show));
    // The top band's limit of 30000 Hz lies above half of 44100, so it simply takes every bin from
    // 12000 Hz up.
    music_meter::spectrum all = m.power_spectrum(0, show);
    std::printf("  below 60 Hz %5.1f %%   2-6 kHz against 200-500 Hz %+5.1f dB   above 12 kHz %+5.1f dB of all\n",
                100.0 * all.band(0, 60) / all.total(), power_db(all.band(2000, 6000) / all.band(200, 500)),
                power_db(all.band(12000, 30000) / all.total()));
    double worst_loss = -100.0;
    int worst_row = 0;
    for (int r = 0; r + 16 <= show_rows; r += 16) {
        size_t a = size_t(r) * row, b = a + 16 * row;
        // Near-silent windows are passed over, so that a loss nobody would hear cannot become the
        // worst case.
        if (m.block_lufs(a, b) < -60.0) continue;
        // Identical channels lose 0 dB, and equally loud but uncorrelated ones about 3 dB.
        // Opposite channels cancel, which drops the mono figure to its -200 floor and makes the
        // loss huge.
        double loss = m.block_lufs(a, b) - m.mono_block_lufs(a, b);
        if (loss > worst_loss) {
            worst_loss = loss;
            worst_row = r;
        }
    }
    std::printf("  mono sum    loses at most %.2f dB in a 16-row window (rows %d-%d)\n\n", worst_loss, worst_row,
                worst_row + 16);

    std::printf("  rows        section               LUFS  peak dBTP  corr  <60Hz  hi-mid dB\n");
    // Each section gets its own spectrum. The columns print ratios within it, so long and short
    // sections can be compared.
    for (const section& s : sections) {
        size_t a = size_t(s.first) * row, b = size_t(s.last) * row;
        music_meter::spectrum sp = m.power_spectrum(a, b);
        std::printf("  %4d-%-4d   %-20s %6.2f  %6.2f    %5.2f  %4.1f%%  %+5.1f\n", s.first, s.last, s.what,
                    m.integrated_lufs(a, b), m.true_peak_db(a, b), m.correlation(a, b),
                    100.0 * sp.band(0, 60) / sp.total(), power_db(sp.band(2000, 6000) / sp.band(200, 500)));
    }
    return 0;
}
