// The music module: the XM writer as libxmp reads it back, the module's
// structure and key, and the audio libxmp renders from it.
#include <gtest/gtest.h>
#include <xmp.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <vector>

#include "fnv.h"
#include "music.h"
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
    EXPECT_EQ(b.size(), 602318u);
    EXPECT_EQ(fnv1a(b.data(), b.size()), 0x15f808177e02eadbull);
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

// ---------------------------------------------------------------- the sound


// One bar of the kit (kick, snare, hats, toms) as the module stores it.
using drum_bar = std::vector<int>;

std::vector<drum_bar> drum_bars(loaded_module& lm) {
    const xmp_module& m = lm.mod();
    std::vector<drum_bar> bars;
    for (int pos = 0; pos < 26; ++pos)
        for (int bar = 0; bar < 4; ++bar) {
            drum_bar b;
            for (int ch : {ch_kick, ch_snare, ch_hats, ch_toms})
                for (int row = bar * 16; row < bar * 16 + 16; ++row) {
                    const xmp_event& e = lm.event(m.xxo[pos], ch, row);
                    bool drum = e.note && e.ins != ins_bell;  // the logo chime borrows the tom channel
                    b.push_back(drum ? e.note << 16 | e.ins << 8 | e.vol : 0);
                }
            bool empty = std::all_of(b.begin(), b.end(), [](int v) { return v == 0; });
            bars.push_back(empty ? drum_bar{} : b);
        }
    return bars;
}

// The kit never plays one bar more than three times running, so every
// phrase ends on a fill, a break or a variation, and any four orders of
// groove hold at least three different bars.
TEST(MakeModule, DrumsChangeAtEveryPhrase) {
    loaded_module lm(make_module());
    ASSERT_EQ(lm.load_result, 0);
    std::vector<drum_bar> bars = drum_bars(lm);
    int run = 0;
    for (size_t i = 0; i < bars.size(); ++i) {
        run = !bars[i].empty() && i > 0 && bars[i] == bars[i - 1] ? run + 1 : 1;
        if (run == 4) ADD_FAILURE() << "the same drum bar four times running, up to bar " << i % 4 << " of order " << i / 4;
    }
    for (size_t first = 0; first + 16 <= bars.size(); first += 4) {
        std::set<drum_bar> distinct;
        int playing = 0;
        for (size_t i = first; i < first + 16; ++i)
            if (!bars[i].empty()) {
                distinct.insert(bars[i]);
                ++playing;
            }
        if (playing >= 8) {
            EXPECT_GE(distinct.size(), 3u) << "orders " << first / 4 << "-" << first / 4 + 3;
        }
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
constexpr double silence_db = -60.0;  // peak below this counts as silence

struct level_sum {
    double sum_squares = 0.0;
    long samples = 0;
    int peak = 0;
    void add(const level_sum& o) {
        sum_squares += o.sum_squares;
        samples += o.samples;
        peak = std::max(peak, o.peak);
    }
    double rms_db() const {
        double rms = samples ? std::sqrt(sum_squares / double(samples)) : 0.0;
        return rms > 0.0 ? 20.0 * std::log10(rms / 32768.0) : -200.0;
    }
    double peak_db() const { return peak > 0 ? 20.0 * std::log10(peak / 32768.0) : -200.0; }
};

// The first 26 orders rendered once by libxmp at 44100 Hz with default
// settings, as levels per row.
class RenderedMusic : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        loaded_module lm(make_module());
        ASSERT_EQ(lm.load_result, 0);
        ASSERT_EQ(xmp_start_player(lm.ctx, 44100, 0), 0);
        rows_ = std::vector<level_sum>(show_rows);
        for (;;) {
            if (xmp_play_frame(lm.ctx) != 0) break;
            xmp_frame_info fi;
            xmp_get_frame_info(lm.ctx, &fi);
            if (fi.loop_count > 0 || fi.pos >= 26) break;
            level_sum& r = rows_[size_t(fi.pos * 64 + fi.row)];
            const int16_t* pcm = static_cast<const int16_t*>(fi.buffer);
            for (int i = 0; i < fi.buffer_size / 2; ++i) {
                int v = pcm[i];
                r.peak = std::max(r.peak, v < 0 ? -v : v);
                r.sum_squares += double(v) * double(v);
                ++r.samples;
            }
        }
        xmp_end_player(lm.ctx);
    }

    // Rows [first, last) taken together.
    static level_sum rows(int first, int last) {
        level_sum sum;
        for (int row = first; row < last; ++row) sum.add(rows_[size_t(row)]);
        return sum;
    }
    static double level(int first, int last) { return rows(first, last).rms_db(); }

    static std::vector<level_sum> rows_;
};

std::vector<level_sum> RenderedMusic::rows_;

TEST_F(RenderedMusic, PlaysAllOrdersWithHeadroom) {
    level_sum all = rows(0, show_rows);
    EXPECT_EQ(all.samples, long(show_rows) * 44100 * 12 / 100 * 2) << "26 orders of 0.12 s rows, stereo";
    EXPECT_LT(all.peak_db(), -1.0) << "the mix comes within 1 dB of full scale";
    EXPECT_GT(all.peak_db(), -12.0) << "the mix uses less than a quarter of the range";
    EXPECT_GT(all.rms_db(), -24.0);
    EXPECT_LT(all.rms_db(), -12.0);
}

// Quiet only where intended: the rise out of silence, the fade into row 960
// and the end. Everything else stays above -40 dBFS.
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
