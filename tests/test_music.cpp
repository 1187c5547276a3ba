// The music module: the XM writer as libxmp reads it back, the module's
// structure and key, and the audio libxmp renders from it.
#include <gtest/gtest.h>
#include <xmp.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "fnv.h"
#include "music.h"
#include "music_meter.h"
#include "music_score.h"
#include "music_xm_writer.h"

namespace {

// libxmp numbers notes 12 above the file (its C-0 is the file's C-1).
constexpr int xmp_note_offset = 12;

struct loaded_module {
    xmp_context ctx = xmp_create_context();
    int load_result = -1;
    explicit loaded_module(const std::vector<uint8_t>& bytes) {
        load_result = xmp_load_module_from_memory(ctx, bytes.data(), long(bytes.size()));
    }
    ~loaded_module() {
        if (load_result == 0) xmp_release_module(ctx);
        xmp_free_context(ctx);
    }
    const xmp_module& mod() {
        xmp_module_info info;
        xmp_get_module_info(ctx, &info);
        return *info.mod;
    }
    const xmp_event& event(int pattern, int channel, int row) {
        const xmp_module& m = mod();
        return m.xxt[m.xxp[pattern]->index[channel]]->event[row];
    }
};

// A small module that uses every field the writer packs: a cell with all
// five fields (stored unpacked), cells with some fields, empty cells, a key
// off, patterns of different lengths, an envelope with sustain, a loop.
xm_module writer_fixture() {
    xm_module m;
    m.name = "fixture";
    m.channels = 2;
    m.speed = 5;
    m.bpm = 140;
    m.restart = 1;
    m.orders = {1, 0, 1};
    xm_pattern a;
    a.rows = 4;
    a.cells.resize(8);
    a.cells[0] = {49, 1, xm_set_volume(40), 0x8, 0x30};  // all five fields
    a.cells[3] = {0, 0, 0, 0xE, 0x93};                    // effect only
    a.cells[6] = {xm_key_off, 0, 0, 0, 0};
    xm_pattern b;
    b.rows = 2;
    b.cells.resize(4);
    b.cells[1] = {58, 1, 0, 0, 0};                        // note and instrument
    b.cells[2] = {0, 0, xm_set_volume(64), 0, 0x47};      // volume, arpeggio 0x47
    m.patterns = {a, b};
    xm_instrument ins;
    ins.name = "tone";
    ins.sample.name = "tone";
    ins.sample.data = {0, 12000, -32768, 32767, -5, 7, 0, 100};
    ins.sample.loop = xm_loop::forward;
    ins.sample.loop_start = 2;
    ins.sample.loop_length = 6;
    ins.sample.volume = 50;
    ins.sample.finetune = -16;
    ins.sample.relative_note = 24;
    ins.volume_envelope.points = {{0, 0}, {5, 64}, {20, 32}};
    ins.volume_envelope.sustain = 1;
    ins.fadeout = 700;
    ins.vibrato_depth = 3;
    ins.vibrato_rate = 22;
    m.instruments = {ins};
    return m;
}

TEST(XmWriter, LibxmpReadsBackEveryField) {
    std::vector<uint8_t> bytes = xm_write(writer_fixture());
    loaded_module lm(bytes);
    ASSERT_EQ(lm.load_result, 0);
    const xmp_module& m = lm.mod();
    EXPECT_EQ(m.chn, 2);
    EXPECT_GE(m.pat, 2);  // libxmp adds a spare empty pattern
    EXPECT_EQ(m.len, 3);
    EXPECT_EQ(m.rst, 1);
    EXPECT_EQ(m.spd, 5);
    EXPECT_EQ(m.bpm, 140);
    EXPECT_EQ(m.xxo[0], 1);
    EXPECT_EQ(m.xxo[1], 0);
    EXPECT_EQ(m.xxp[0]->rows, 4);
    EXPECT_EQ(m.xxp[1]->rows, 2);

    struct cell_case { int pattern, channel, row, note, ins, vol, fxt, fxp; const char* what; };
    const cell_case cases[] = {
        {0, 0, 0, 49 + xmp_note_offset, 1, 41, 0x8, 0x30, "all five fields, unpacked form"},
        {0, 1, 0, 0, 0, 0, 0, 0, "empty cell after an unpacked one"},
        {0, 1, 1, 0, 0, 0, 0xE, 0x93, "effect without note"},
        {0, 0, 3, XMP_KEY_OFF, 0, 0, 0, 0, "key off"},
        {1, 1, 0, 58 + xmp_note_offset, 1, 0, 0, 0, "note in the second pattern"},
        {1, 0, 1, 0, 0, 65, 0, 0x47, "volume and a parameter with effect 0"},
        {1, 1, 1, 0, 0, 0, 0, 0, "last cell empty"},
    };
    for (const cell_case& c : cases) {
        const xmp_event& e = lm.event(c.pattern, c.channel, c.row);
        EXPECT_EQ(e.note, c.note) << c.what;
        EXPECT_EQ(e.ins, c.ins) << c.what;
        EXPECT_EQ(e.vol, c.vol) << c.what;
        EXPECT_EQ(e.fxt, c.fxt) << c.what;
        EXPECT_EQ(e.fxp, c.fxp) << c.what;
    }

    ASSERT_EQ(m.ins, 1);
    const xmp_instrument& ins = m.xxi[0];
    EXPECT_STREQ(ins.name, "tone");
    ASSERT_EQ(ins.nsm, 1);
    EXPECT_EQ(ins.sub[0].vol, 50);
    EXPECT_EQ(ins.sub[0].xpo, 24);
    EXPECT_EQ(ins.sub[0].fin, -16);
    EXPECT_GT(ins.sub[0].vde, 0);
    EXPECT_GT(ins.sub[0].vra, 0);
    EXPECT_EQ(ins.aei.npt, 3);
    EXPECT_TRUE(ins.aei.flg & XMP_ENVELOPE_ON);
    EXPECT_TRUE(ins.aei.flg & XMP_ENVELOPE_SUS);
    EXPECT_EQ(ins.aei.sus, 1);
    EXPECT_EQ(ins.aei.data[2], 5);
    EXPECT_EQ(ins.aei.data[3], 64);
    EXPECT_EQ(ins.aei.data[5], 32);
    EXPECT_FALSE(ins.pei.flg & XMP_ENVELOPE_ON);

    const xmp_sample& s = m.xxs[ins.sub[0].sid];
    EXPECT_EQ(s.len, 8);
    EXPECT_EQ(s.lps, 2);
    EXPECT_EQ(s.lpe, 8);
    EXPECT_TRUE(s.flg & XMP_SAMPLE_16BIT);
    EXPECT_TRUE(s.flg & XMP_SAMPLE_LOOP);
    EXPECT_FALSE(s.flg & XMP_SAMPLE_LOOP_BIDIR);
    // Delta coding must wrap in 16 bits: -32768 after 12000 and back up.
    const int16_t* pcm = reinterpret_cast<const int16_t*>(s.data);
    const int16_t want[] = {0, 12000, -32768, 32767, -5, 7, 0, 100};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(pcm[i], want[i]) << "sample frame " << i;
}

TEST(MakeModule, SameBytesOnEveryCall) {
    std::vector<uint8_t> first = make_module();
    ASSERT_FALSE(first.empty());
    EXPECT_TRUE(first == make_module());
}

// The same bytes on every machine and libm version, not just on every call:
// the checksum of the module as reviewed. After a deliberate change to the
// music, render and review it, then update the figures here.
TEST(MakeModule, BytesMatchTheReviewedModule) {
    std::vector<uint8_t> b = make_module();
    EXPECT_EQ(b.size(), 646944u);
    EXPECT_EQ(fnv1a(b.data(), b.size()), 0xa4e2ebb26ed782c6ull);
}

TEST(MakeModule, HeaderIsVersion104WithLinearFrequencies) {
    std::vector<uint8_t> b = make_module();
    ASSERT_GT(b.size(), 80u);
    EXPECT_EQ(std::memcmp(b.data(), "Extended Module: ", 17), 0);
    EXPECT_EQ(b[58] | b[59] << 8, 0x0104);
    EXPECT_EQ((b[74] | b[75] << 8) & 1, 1) << "linear frequency table flag";
}

// The show's clock counts 64 rows an order at a fixed tempo and maps order i
// to row 64 i, so every pattern has 64 rows and nothing changes speed or BPM
// or jumps, breaks or loops.
TEST(MakeModule, ShapeTheShowClockRelies) {
    loaded_module lm(make_module());
    ASSERT_EQ(lm.load_result, 0);
    const xmp_module& m = lm.mod();
    EXPECT_GE(m.len, 26);
    EXPECT_EQ(m.spd, 6);
    EXPECT_EQ(m.bpm, 125);
    auto moves_the_clock = [](int type, int param) {
        return type == 0x0F || type == 0x0B || type == 0x0D || (type == 0x0E && (param >> 4) == 0x6);
    };
    for (int pos = 0; pos < m.len; ++pos) {
        int pattern = m.xxo[pos];
        ASSERT_LT(pattern, m.pat);
        EXPECT_EQ(m.xxp[pattern]->rows, 64) << "order " << pos;
        for (int ch = 0; ch < m.chn; ++ch)
            for (int row = 0; row < 64; ++row) {
                const xmp_event& e = lm.event(pattern, ch, row);
                EXPECT_FALSE(moves_the_clock(e.fxt, e.fxp) || moves_the_clock(e.f2t, e.f2p))
                    << "tempo change, jump, break or loop at order " << pos << " row " << row << " channel " << ch;
            }
    }
}


// Every pitched note is in A minor (natural, plus the G sharp of E major).
TEST(MakeModule, PitchedNotesStayInKey) {
    loaded_module lm(make_module());
    ASSERT_EQ(lm.load_result, 0);
    const xmp_module& m = lm.mod();
    const std::set<int> unpitched = {ins_kick, ins_snare, ins_closed_hat, ins_open_hat,
                                     ins_crash, ins_swell, ins_tom, ins_noise};
    const std::set<int> a_minor = {9, 11, 0, 2, 4, 5, 7, 8};  // A B C D E F G G#
    const char* names[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    int pitched = 0;
    for (int pat = 0; pat < m.pat; ++pat)
        for (int ch = 0; ch < m.chn; ++ch) {
            int ins = 0;
            for (int row = 0; row < m.xxp[pat]->rows; ++row) {
                const xmp_event& e = lm.event(pat, ch, row);
                if (e.ins) ins = e.ins;
                if (e.note == 0 || e.note == XMP_KEY_OFF || unpitched.count(ins)) continue;
                ++pitched;
                int pc = (e.note - 1) % 12;
                EXPECT_TRUE(a_minor.count(pc)) << names[pc] << " at pattern " << pat << " row " << row
                                               << " channel " << ch;
            }
        }
    EXPECT_GT(pitched, 1000);
}

// ---------------------------------------------------------------- the parts

// One bar of the kit (kick, snare, hats, toms) as the module stores it: what
// is struck where, and how hard.
struct kit_bar {
    std::vector<int> hits;        // note << 8 | instrument per row and drum, 0 for none
    std::vector<int> velocities;  // volume column of each hit, in the same order
    bool empty() const { return velocities.empty(); }
};

std::vector<kit_bar> kit_bars(loaded_module& lm) {
    const xmp_module& m = lm.mod();
    std::vector<kit_bar> bars;
    for (int pos = 0; pos < 26; ++pos)
        for (int bar = 0; bar < 4; ++bar) {
            kit_bar b;
            for (int ch : {ch_kick, ch_snare, ch_hats, ch_toms})
                for (int row = bar * 16; row < bar * 16 + 16; ++row) {
                    const xmp_event& e = lm.event(m.xxo[pos], ch, row);
                    bool drum = e.note && e.ins != ins_bell;  // the logo chime borrows the tom channel
                    b.hits.push_back(drum ? e.note << 8 | e.ins : 0);
                    if (drum) b.velocities.push_back(e.vol);
                }
            bars.push_back(b);
        }
    return bars;
}

// The kit never plays one rhythm more than three times running, so every
// phrase ends on a fill, a break or a variation, and any four orders of
// groove hold at least three different bars.
TEST(MakeModule, DrumsChangeAtEveryPhrase) {
    loaded_module lm(make_module());
    ASSERT_EQ(lm.load_result, 0);
    std::vector<kit_bar> bars = kit_bars(lm);
    int run = 0;
    for (size_t i = 0; i < bars.size(); ++i) {
        run = !bars[i].empty() && i > 0 && bars[i].hits == bars[i - 1].hits ? run + 1 : 1;
        if (run == 4) ADD_FAILURE() << "the same drum bar four times running, up to bar " << i % 4 << " of order " << i / 4;
    }
    for (size_t first = 0; first + 16 <= bars.size(); first += 4) {
        std::set<std::vector<int>> distinct;
        int playing = 0;
        for (size_t i = first; i < first + 16; ++i)
            if (!bars[i].empty()) {
                distinct.insert(bars[i].hits);
                ++playing;
            }
        if (playing >= 8) {
            EXPECT_GE(distinct.size(), 3u) << "orders " << first / 4 << "-" << first / 4 + 3;
        }
    }
}

// A player, not a machine: no two bars of the kit in a row strike with the
// same velocities, even where the rhythm repeats; the accents span a real
// range, and the snare's ghost notes wander instead of sitting on one level.
TEST(MakeModule, DrumVelocitiesVaryBarByBar) {
    loaded_module lm(make_module());
    ASSERT_EQ(lm.load_result, 0);
    std::vector<kit_bar> bars = kit_bars(lm);
    for (size_t i = 1; i < bars.size(); ++i)
        if (!bars[i].empty() && bars[i].hits == bars[i - 1].hits) {
            EXPECT_NE(bars[i].velocities, bars[i - 1].velocities)
                << "bar " << i % 4 << " of order " << i / 4 << " repeats the bar before it velocity for velocity";
        }

    // Ghost notes against the backbeat of their own bar, so that the gain
    // curves do not count as variation: in grooves (kick and an accented
    // snare) every hit under half the accent is a ghost.
    const xmp_module& m = lm.mod();
    double softest = 1.0, loudest = 0.0;
    int kick_lo = 64, kick_hi = 0;
    for (int pos = 0; pos < 26; ++pos)
        for (int bar = 0; bar < 4; ++bar) {
            std::vector<int> snare;
            bool kick = false;
            for (int row = bar * 16; row < bar * 16 + 16; ++row) {
                const xmp_event& k = lm.event(m.xxo[pos], ch_kick, row);
                if (k.ins == ins_kick) {
                    kick = true;
                    kick_lo = std::min(kick_lo, k.vol - 1);
                    kick_hi = std::max(kick_hi, k.vol - 1);
                }
                const xmp_event& e = lm.event(m.xxo[pos], ch_snare, row);
                if (e.ins == ins_snare) snare.push_back(e.vol - 1);  // libxmp stores volume + 1
            }
            if (!kick || snare.empty()) continue;
            int accent = *std::max_element(snare.begin(), snare.end());
            for (int v : snare)
                if (accent > 30 && 2 * v < accent) {
                    softest = std::min(softest, double(v) / accent);
                    loudest = std::max(loudest, double(v) / accent);
                }
        }
    EXPECT_GE(loudest - softest, 0.15) << "ghost notes from " << softest << " to " << loudest << " of their backbeat";
    EXPECT_GE(kick_hi - kick_lo, 10) << "kick accents too even";
}

// Chords as the pad voices and the bass hold them, bar by bar: pitch
// classes of the pad notes sounding at the bar's first row and of the bass
// notes struck in it (or held into it).
std::vector<std::set<int>> bar_chords(loaded_module& lm) {
    const xmp_module& m = lm.mod();
    std::vector<std::set<int>> chords;
    int held[3] = {0, 0, 0}, bass = 0;
    for (int pos = 0; pos < 26; ++pos)
        for (int bar = 0; bar < 4; ++bar) {
            std::set<int> pcs;
            bool bass_struck = false;
            for (int row = bar * 16; row < bar * 16 + 16; ++row) {
                for (int v = 0; v < 3; ++v) {
                    const xmp_event& e = lm.event(m.xxo[pos], ch_pad_low + v, row);
                    if (e.note == XMP_KEY_OFF) held[v] = 0;
                    else if (e.note) held[v] = e.note;
                    if (row == bar * 16 && held[v]) pcs.insert((held[v] - 1) % 12);
                }
                const xmp_event& b = lm.event(m.xxo[pos], ch_bass, row);
                if (b.note == XMP_KEY_OFF) bass = 0;
                else if (b.note) {
                    bass = b.note;
                    bass_struck = true;
                    pcs.insert((bass - 1) % 12);
                }
            }
            if (!bass_struck && bass) pcs.insert((bass - 1) % 12);
            chords.push_back(pcs);
        }
    return chords;
}

// At least three progressions, and the harmony turns where the music
// changes character: the groove, the second theme, the half-time section,
// the re-entry and the finale each start on a progression other than the
// one before them.
TEST(MakeModule, ChordProgressionsChangeWithTheSections) {
    loaded_module lm(make_module());
    ASSERT_EQ(lm.load_result, 0);
    std::vector<std::set<int>> chords = bar_chords(lm);
    auto progression = [&](int order) {
        return std::vector<std::set<int>>(chords.begin() + order * 4, chords.begin() + order * 4 + 4);
    };
    std::set<std::vector<std::set<int>>> distinct;
    for (int order = 0; order < 25; ++order) distinct.insert(progression(order));
    EXPECT_GE(distinct.size(), 3u);
    for (int row : {128, 448, 960, 1152, 1280}) {
        int order = row / 64;
        EXPECT_NE(progression(order), progression(order - 1)) << "the same chords on both sides of row " << row;
    }
    // Fmaj7 over F in the bass, not Am: the bass is what tells them apart.
    EXPECT_EQ(chords[15 * 4], (std::set<int>{5, 9, 0, 4})) << "first chord of the half-time section";
}

// Both basses carry their octave and the harmonics above it, so that the
// line is heard on speakers that cannot play 40-60 Hz: in one cycle of each
// loop the octave is within 8 dB of the fundamental and harmonics 2-8
// together within 6 dB.
TEST(MakeModule, BassCarriesItsUpperHarmonics) {
    loaded_module lm(make_module());
    ASSERT_EQ(lm.load_result, 0);
    const xmp_module& m = lm.mod();
    for (int ins : {ins_bass, ins_sub_bass}) {
        const xmp_sample& s = m.xxs[m.xxi[ins - 1].sub[0].sid];
        ASSERT_TRUE(s.flg & XMP_SAMPLE_LOOP) << m.xxi[ins - 1].name;
        ASSERT_EQ(s.lpe - s.lps, 128) << "one C-4 cycle a loop";
        const int16_t* pcm = reinterpret_cast<const int16_t*>(s.data) + s.lps;
        double power[9] = {};
        for (int h = 1; h <= 8; ++h) {
            double re = 0.0, im = 0.0;
            for (int n = 0; n < 128; ++n) {
                re += pcm[n] * std::cos(2.0 * M_PI * h * n / 128.0);
                im += pcm[n] * std::sin(2.0 * M_PI * h * n / 128.0);
            }
            power[h] = re * re + im * im;
        }
        double upper = 0.0;
        for (int h = 2; h <= 8; ++h) upper += power[h];
        EXPECT_GT(10.0 * std::log10(power[2] / power[1]), -8.0) << m.xxi[ins - 1].name << ": octave";
        EXPECT_GT(10.0 * std::log10(upper / power[1]), -6.0) << m.xxi[ins - 1].name << ": harmonics 2-8";
    }
}

// Each section of the music starts on the row where its scene starts: the
// kick is silent for the bar before and strikes on the first row, with a
// crash where the groove returns at full strength.
TEST(MakeModule, SectionsStartOnTheSceneRows) {
    loaded_module lm(make_module());
    ASSERT_EQ(lm.load_result, 0);
    const xmp_module& m = lm.mod();
    auto at = [&](int ch, int row) -> const xmp_event& { return lm.event(m.xxo[row / 64], ch, row % 64); };
    struct section { int row; bool crash; };
    for (section s : {section{128, true}, section{448, true}, section{960, false}, section{1280, true}}) {
        for (int row = s.row - 16; row < s.row; ++row)
            EXPECT_EQ(at(ch_kick, row).note, 0) << "kick at row " << row << ", before the section at " << s.row;
        EXPECT_EQ(at(ch_kick, s.row).ins, ins_kick) << "no kick on row " << s.row;
        if (s.crash) {
            EXPECT_EQ(at(ch_cymbal, s.row).ins, ins_crash) << "no crash on row " << s.row;
        }
    }
}

// ---------------------------------------------------------------- the sound

constexpr int show_rows = 26 * 64;
constexpr size_t row_frames = 44100 * 12 / 100;  // 0.12 s at 44.1 kHz
constexpr double silence_db = -60.0;  // peak below this counts as silence

struct level_sum {
    double sum_squares = 0.0;
    long samples = 0;
    int peak = 0;
    double rms_db() const {
        double rms = samples ? std::sqrt(sum_squares / double(samples)) : 0.0;
        return rms > 0.0 ? 20.0 * std::log10(rms / 32768.0) : -200.0;
    }
    double peak_db() const { return peak > 0 ? 20.0 * std::log10(peak / 32768.0) : -200.0; }
};

// The first 26 orders rendered once by libxmp at 44100 Hz with default
// settings, as the program plays them, and measured.
class RenderedMusic : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        loaded_module lm(make_module());
        ASSERT_EQ(lm.load_result, 0);
        ASSERT_EQ(xmp_start_player(lm.ctx, 44100, 0), 0);
        audio_ = stereo_audio{};
        for (;;) {
            if (xmp_play_frame(lm.ctx) != 0) break;
            xmp_frame_info fi;
            xmp_get_frame_info(lm.ctx, &fi);
            if (fi.loop_count > 0 || fi.pos >= 26) break;
            const int16_t* pcm = static_cast<const int16_t*>(fi.buffer);
            audio_.samples.insert(audio_.samples.end(), pcm, pcm + fi.buffer_size / 2);
        }
        xmp_end_player(lm.ctx);
        meter_ = std::make_unique<music_meter>(audio_);
    }
    static void TearDownTestSuite() { meter_.reset(); }

    static size_t frame(int row) { return size_t(row) * row_frames; }
    // Rows [first, last) taken together.
    static level_sum rows(int first, int last) {
        level_sum sum;
        for (size_t i = frame(first) * 2; i < std::min(frame(last) * 2, audio_.samples.size()); ++i) {
            int v = audio_.samples[i];
            sum.peak = std::max(sum.peak, v < 0 ? -v : v);
            sum.sum_squares += double(v) * double(v);
            ++sum.samples;
        }
        return sum;
    }
    static double level(int first, int last) { return rows(first, last).rms_db(); }
    static double lufs(int first, int last) { return meter_->integrated_lufs(frame(first), frame(last)); }

    static stereo_audio audio_;
    static std::unique_ptr<music_meter> meter_;
};

stereo_audio RenderedMusic::audio_;
std::unique_ptr<music_meter> RenderedMusic::meter_;

// The stretches of the show as the director's brief lays them out.
struct section {
    int first, last;
    const char* what;
};
const section sections[] = {
    {0, 128, "intro"},           {128, 384, "groove, first theme"}, {384, 448, "breakdown"},
    {448, 640, "second theme"},  {640, 704, "build"},               {704, 832, "climax"},
    {832, 960, "thin out"},      {960, 1120, "half time"},          {1120, 1152, "strip down"},
    {1152, 1248, "re-entry"},    {1248, 1280, "drop"},              {1280, 1472, "finale"},
    {1472, 1536, "finale peak"}, {1536, 1600, "outro"},
};

TEST_F(RenderedMusic, PlaysAllOrdersWithHeadroom) {
    level_sum all = rows(0, show_rows);
    EXPECT_EQ(all.samples, long(show_rows) * long(row_frames) * 2) << "26 orders of 0.12 s rows, stereo";
    EXPECT_EQ(meter_->railed_samples(0, frame(show_rows)), 0u) << "libxmp's mix clipped";
    EXPECT_GT(all.peak_db(), -6.0) << "the mix leaves most of its range unused";
}

// The figures the mix is made to, measured as a mastering engineer would:
// loudness after ITU-R BS.1770 and true peak (ffmpeg's ebur128 agrees to
// 0.1 dB), left/right correlation, power in bands.
TEST_F(RenderedMusic, MixMeetsItsFigures) {
    const size_t show = frame(1600);
    std::vector<music_meter::spectrum> spectra;
    music_meter::spectrum all;
    for (const section& s : sections) {
        spectra.push_back(meter_->power_spectrum(frame(s.first), frame(s.last)));
        if (all.power.empty()) all = spectra.back();
        else
            for (size_t k = 0; k < all.power.size(); ++k) all.power[k] += spectra.back().power[k];
    }
    struct figure { const char* what; double value, lo, hi; };
    std::vector<figure> figures = {
        {"integrated loudness of the show, LUFS", meter_->integrated_lufs(0, show), -15.0, -13.0},
        {"true peak, dBTP", meter_->true_peak_db(0, show), -20.0, -1.0},
        {"left/right correlation of the show", meter_->correlation(0, show), 0.5, 0.8},
        {"2-6 kHz against 200-500 Hz, dB", power_db(all.band(2000, 6000) / all.band(200, 500)), -6.0, 6.0},
    };
    std::vector<std::string> names;  // the figures keep pointers into it
    for (const section& s : sections) names.push_back(std::string("% of the power below 60 Hz: ") + s.what);
    for (size_t i = 0; i < std::size(sections); ++i)
        figures.push_back({names[i].c_str(), 100.0 * spectra[i].band(0, 60) / spectra[i].total(), 0.0, 30.0});
    const size_t printed = figures.size();
    for (int row = 0; row + 16 <= 1600; row += 16) {
        double stereo = meter_->block_lufs(frame(row), frame(row + 16));
        if (stereo > -60.0) figures.push_back({"mono sum's loss in a 16-row window, dB",
                                               stereo - meter_->mono_block_lufs(frame(row), frame(row + 16)), -1.0, 3.0});
    }
    for (const figure& f : figures) {
        EXPECT_GE(f.value, f.lo) << f.what;
        EXPECT_LE(f.value, f.hi) << f.what;
    }
    for (size_t i = 0; i < printed; ++i) std::printf("  %-56s %7.2f\n", figures[i].what, figures[i].value);
}

// The arc, section against section in integrated loudness: the finale's
// peak is the loudest stretch of the show and clearly above the climax of
// scene 3; the re-entry lands well above the half-time section before it;
// the quiet stretches sit well under the show's loudness.
TEST_F(RenderedMusic, LoudnessFollowsTheArc) {
    const double peak = lufs(1472, 1536);
    for (const section& s : sections)
        if (s.first != 1472) {
            EXPECT_GT(peak, lufs(s.first, s.last) + 0.5) << "the finale's peak is not above the " << s.what;
        }
    EXPECT_GE(peak - lufs(704, 832), 1.0) << "finale's peak against the climax of scene 3";
    EXPECT_GE(lufs(1152, 1248) - lufs(960, 1120), 3.0) << "re-entry against the half-time section";
    const double show = lufs(0, 1600);
    struct quiet { int first, last; double under; };
    for (quiet q : {quiet{0, 128, 5.0}, quiet{384, 448, 3.0}, quiet{832, 960, 4.0}, quiet{1120, 1152, 6.0},
                    quiet{1248, 1280, 5.0}, quiet{1536, 1600, 8.0}}) {
        EXPECT_GE(show - lufs(q.first, q.last), q.under) << "rows " << q.first << "-" << q.last << " are not quiet";
    }
}

TEST_F(RenderedMusic, NoSilenceOutsideTheIntendedPlaces) {
    for (int row = 0; row < show_rows; row += 16) {
        bool intended = row < 32 || (row >= 928 && row < 960) || row >= 1568;
        if (!intended) {
            EXPECT_GT(level(row, row + 16), -40.0) << "rows " << row << "-" << row + 16;
        }
    }
}

// The music breathes with the picture: each dark or stripped stretch is
// clearly quieter than the music just before it.
TEST_F(RenderedMusic, QuietensWhereThePictureFades) {
    struct fade_case { int before_first, dark_first, dark_last; double min_drop_db; const char* what; };
    const fade_case cases[] = {
        {320, 384, 448, 2.5, "breakdown while both lights fade"},
        {768, 912, 960, 8.0, "section 3 fades out"},
        {1024, 1120, 1152, 5.0, "strip down before the re-entry"},
        {1184, 1248, 1280, 6.0, "the drop before the finale"},
        {1440, 1536, 1600, 9.0, "outro after the last fade"},
    };
    for (const fade_case& c : cases) {
        double before = level(c.before_first, c.dark_first);
        double dark = level(c.dark_first, c.dark_last);
        EXPECT_GT(before - dark, c.min_drop_db) << c.what << ": " << before << " dB then " << dark << " dB";
    }
}

// The intro starts from digital silence and grows in every 16-row window up
// to the downbeat at 128.
TEST_F(RenderedMusic, IntroRisesOutOfDigitalSilence) {
    EXPECT_EQ(rows(0, 1).peak, 0) << "row 0 is not silent";
    for (int row = 16; row < 128; row += 16)
        EXPECT_GT(level(row, row + 16), level(row - 16, row) + 0.5) << "no rise at row " << row;
    EXPECT_GT(level(128, 144) - level(0, 16), 30.0);
}

// The last chord is struck at 1536, fades out without being cut off while
// it can still be heard, and is silent well before the show ends at row
// 1600; order 25 stays silent.
TEST_F(RenderedMusic, LastChordDiesAwayBeforeTheShowEnds) {
    EXPECT_GT(level(1536, 1552), -32.0) << "the last chord is not heard";
    for (int row = 1537; row < 1584; ++row) {
        double before = rows(row - 1, row).peak_db(), now = rows(row, row + 1).peak_db();
        if (before < -50.0) break;  // the end of a linear fade-out falls fast in dB
        EXPECT_GT(now, before - 12.0) << "the fade is cut at row " << row;
    }
    EXPECT_LT(rows(1584, 1600).peak_db(), silence_db) << "still sounding in the last rows before the show ends";
    EXPECT_LT(rows(1600, show_rows).peak_db(), silence_db) << "still sounding after the show ends";
}

// The long stretches of groove move: 16-row windows within them differ by
// at least 3 dB between the quietest and the loudest.
TEST_F(RenderedMusic, LongStretchesHaveDynamics) {
    struct stretch { int first, last; const char* what; };
    for (stretch s : {stretch{464, 832, "second theme to the camera drop"}, stretch{1296, 1488, "finale"}}) {
        double lo = 0.0, hi = -200.0;
        for (int row = s.first; row + 16 <= s.last; row += 16) {
            lo = std::min(lo, level(row, row + 16));
            hi = std::max(hi, level(row, row + 16));
        }
        EXPECT_GE(hi - lo, 3.0) << s.what << ": 16-row windows from " << lo << " to " << hi << " dB";
    }
}

}  // namespace
