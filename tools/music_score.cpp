#include "music_score.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

namespace {

constexpr int total_rows = score_orders * rows_per_order;
constexpr int rows_per_bar = 16;

// ---------------------------------------------------------------- notes

// "A4", "C#5" -> format note number (C-0 = 1).
int note_number(std::string_view name) {
    static const int semitone_of[7] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
    if (name.size() < 2 || name[0] < 'A' || name[0] > 'G')
        throw std::invalid_argument("bad note name " + std::string(name));
    int semitone = semitone_of[name[0] - 'A'];
    size_t i = 1;
    if (name[i] == '#') { ++semitone; ++i; }
    if (i + 1 != name.size() || name[i] < '0' || name[i] > '7')
        throw std::invalid_argument("bad note name " + std::string(name));
    return (name[i] - '0') * 12 + semitone + 1;
}

// ---------------------------------------------------------------- chords

// A chord as the parts play it: the bass root (octave 1-2), a close pad
// voicing around middle C that moves little from chord to chord, and four
// arpeggio tones from the root upwards.
struct chord {
    const char* name;
    const char* bass;
    const char* pad[3];
    const char* arp[4];
};

const chord chord_table[] = {
    //  name     bass   pad (low, mid, high)     arpeggio tones
    {"Am",    "A1", {"A3", "C4", "E4"},  {"A4", "C5", "E5", "A5"}},
    {"F",     "F1", {"A3", "C4", "F4"},  {"F4", "A4", "C5", "F5"}},
    {"C",     "C2", {"G3", "C4", "E4"},  {"G4", "C5", "E5", "G5"}},
    {"G",     "G1", {"G3", "B3", "D4"},  {"G4", "B4", "D5", "G5"}},
    {"Dm",    "D2", {"A3", "D4", "F4"},  {"A4", "D5", "F5", "A5"}},
    {"E",     "E1", {"G#3", "B3", "E4"}, {"G#4", "B4", "E5", "G#5"}},
    {"Fmaj7", "F1", {"A3", "C4", "E4"},  {"F4", "A4", "C5", "E5"}},
    {"Em7",   "E1", {"G3", "B3", "D4"},  {"E4", "G4", "B4", "D5"}},
};

const chord& chord_named(std::string_view name) {
    for (const chord& c : chord_table)
        if (name == c.name) return c;
    throw std::invalid_argument("unknown chord " + std::string(name));
}

// ---------------------------------------------------------------- parts

enum class drums { none, four, pulse, drive, half };
enum class fill { none, snare, toms };
enum class bass { none, pulse, roll, drive, deep };
enum class arp { none, rise, eighths, pulse8, trance, bells };

// Per bar, one character a row. Kick and snare: x hit, o ghost. Hats: x
// closed, o soft closed, O open.
struct drum_style {
    drums id;
    const char* kick;
    const char* snare;
    const char* hats;
};

const drum_style drum_styles[] = {
    {drums::four,  "x...x...x...x...", "....x.......x...", "o.x.o.x.o.x.o.x."},
    {drums::pulse, "x...x...x...x...", "................", "o.x.o.x.o.x.o.x."},
    {drums::drive, "x...x...x...x...", "....x..o....x..o", "ooxoooxoooxoooOo"},
    {drums::half,  "x.........x.....", "........x.......", "x.o.x.o.x.o.xoo."},
};

// Fourth-bar fills: the snare run replaces the snare line; the tom run
// replaces snare and hats and thins the kick to half notes.
const char* const snare_fill = "....x.....x.xxxx";
const char* const tom_fill = "hh.hm.m.ml.l.ll.";
const char* const tom_fill_kick = "x.......x.......";

// Bass, per bar: r root, R root an octave up, - key off.
struct bass_style {
    bass id;
    const char* steps;
    uint8_t voice;
    int volume;
};

const bass_style bass_styles[] = {
    {bass::pulse, "..R...R...R...R.", ins_bass, 46},      // offbeat eighths
    {bass::roll,  ".RRR.RRR.RRR.RRR", ins_bass, 40},      // sixteenths around the kick
    {bass::drive, "r.R.r.R.r.R.r.RR", ins_bass, 40},      // octave bounce
    {bass::deep,  "r...............", ins_sub_bass, 38},  // one long note a bar
};

// Arpeggios, per bar: digits 0-3 pick the chord's arpeggio tones, 4-7 the
// same an octave up.
struct arp_style {
    arp id;
    const char* steps;
    uint8_t voice;
    int volume;
};

const arp_style arp_styles[] = {
    {arp::rise,    "0...1...2...3...", ins_bell, 34},
    {arp::eighths, "0.1.2.3.4.3.2.1.", ins_bell, 30},
    {arp::pulse8,  "0.2.1.3.0.2.1.3.", ins_pluck, 24},
    {arp::trance,  "0232523202325232", ins_pluck, 24},
    {arp::bells,   "0.2.4.2.1.3.5.3.", ins_bell, 32},
};

template <class style, size_t n, class id>
const style& find_style(const style (&table)[n], id want) {
    for (const style& s : table)
        if (s.id == want) return s;
    throw std::invalid_argument("missing style");
}

// ---------------------------------------------------------------- melodies

// Phrases: note:rows, r:rows for a rest (key off). | separates bars of 16
// rows; a phrase is four bars.
struct phrase {
    const char* name;
    const char* notes;
};

const phrase phrases[] = {
    // First theme over Am F C G (section 2, finale).
    {"a",     "A4:2 C5:2 E5:4 D5:2 C5:2 D5:2 E5:2 | F5:6 E5:2 C5:4 A4:4 |"
              "G4:2 C5:2 E5:4 D5:2 C5:2 E5:2 G5:2 | D5:8 B4:4 r:4"},
    {"a2",    "A4:2 C5:2 E5:4 D5:2 C5:2 D5:2 E5:2 | F5:6 E5:2 C5:4 A4:4 |"
              "G4:2 C5:2 E5:4 D5:2 C5:2 E5:2 G5:2 | B4:2 D5:2 G5:6 F5:2 E5:2 D5:2"},
    {"b",     "E5:2 A5:6 G5:2 E5:2 C5:2 E5:2 | F5:4 E5:2 F5:2 A5:4 G5:2 F5:2 |"
              "E5:4 G5:4 E5:2 D5:2 C5:4 | D5:6 E5:2 B4:4 G4:4"},
    // Second theme over Dm Am E Am (section 3).
    {"c",     "D5:3 F5:3 A5:2 G5:2 F5:2 E5:2 D5:2 | E5:3 C5:3 A4:2 C5:4 E5:4 |"
              "B4:3 D5:3 E5:2 G#4:4 B4:4 | A4:6 C5:2 E5:4 r:4"},
    {"c2",    "D5:3 F5:3 A5:2 G5:2 F5:2 E5:2 D5:2 | E5:3 C5:3 A4:2 C5:4 E5:4 |"
              "B4:3 D5:3 E5:2 G#4:4 B4:4 | A4:4 B4:2 C5:2 D5:2 E5:2 F5:2 G#5:2"},
    {"d",     "A5:6 G5:2 F5:4 D5:4 | E5:6 D5:2 C5:4 A4:4 | B4:4 D5:4 G#5:4 E5:4 | A5:8 r:8"},
    // Climax of section 3, over Dm Am F E and Dm Am E Am.
    {"e",     "A5:4 F5:2 A5:2 C6:4 A5:2 F5:2 | E5:2 A5:2 C6:4 B5:2 A5:2 E5:4 |"
              "F5:2 A5:2 C6:4 A5:2 F5:2 A5:4 | G#5:6 B5:2 E5:4 G#5:4"},
    {"e2",    "A5:4 F5:2 A5:2 D6:4 C6:2 A5:2 | C6:6 B5:2 A5:4 E5:4 |"
              "G#5:4 B5:4 D6:4 B5:4 | A5:12 r:4"},
    // Long notes over the half-time section, Fmaj7 G Em7 Am.
    {"s1",    "E5:12 D5:4 | D5:8 B4:8 | B4:12 A4:4 | A4:16"},
    {"s2",    "C5:12 B4:4 | D5:16 | r:16 | r:16"},
    // The re-entry riff over Am F G E.
    {"riff",  "E5:2 A5:2 r:2 A5:2 G5:2 E5:2 r:2 C5:2 | F5:2 A5:2 r:2 A5:2 G5:2 F5:2 r:2 C5:2 |"
              "G5:2 B5:2 r:2 B5:2 A5:2 G5:2 r:2 D5:2 | G#5:2 B5:2 r:2 B5:2 A5:2 G#5:2 r:2 B4:2"},
    {"riff2", "E5:2 A5:2 r:2 A5:2 G5:2 E5:2 r:2 C5:2 | F5:2 A5:2 r:2 A5:2 G5:2 F5:2 r:2 C5:2 |"
              "r:16 | r:16"},
    // The finale's peak over Am F C G.
    {"f",     "A5:4 C6:4 B5:2 A5:2 G5:2 E5:2 | F5:2 A5:2 C6:8 A5:4 | G5:8 E5:8 | D5:16"},
};

const phrase& phrase_named(std::string_view name) {
    for (const phrase& p : phrases)
        if (name == p.name) return p;
    throw std::invalid_argument("unknown phrase " + std::string(name));
}

// ---------------------------------------------------------------- arrangement

// One row per order position: what each part plays. Lead "-" is silence.
struct order_plan {
    const char* chords;  // four chord names, one a bar
    drums drum;
    fill bar4_fill;
    bass bassline;
    arp arpeggio;
    const char* lead;
    uint8_t lead_voice;
    bool echo;     // dotted-eighth echo of the lead on its own channel
    bool harmony;  // a second voice on chord tones below the lead
};

constexpr bool yes = true, no = false;

const order_plan plan[score_orders] = {
    // chords            drum          bar-4 fill   bass         arpeggio      lead     voice     echo harmony
    {"Am F C G",         drums::none,  fill::none,  bass::none,  arp::rise,    "-",     ins_lead, no,  no },  //  0 pad rises out of silence
    {"Am F C G",         drums::none,  fill::none,  bass::deep,  arp::eighths, "-",     ins_lead, no,  no },  //  1 logo chime, swell into 128
    {"Am F C G",         drums::four,  fill::snare, bass::pulse, arp::none,    "-",     ins_lead, no,  no },  //  2 groove enters
    {"Am F C G",         drums::four,  fill::none,  bass::pulse, arp::none,    "a",     ins_lead, yes, no },  //  3 first theme
    {"Am F C G",         drums::four,  fill::none,  bass::pulse, arp::pulse8,  "a2",    ins_lead, yes, no },  //  4
    {"Am F C G",         drums::four,  fill::snare, bass::pulse, arp::pulse8,  "b",     ins_lead, yes, no },  //  5 answer
    {"Am F C G",         drums::none,  fill::none,  bass::deep,  arp::none,    "a",     ins_bell, yes, no },  //  6 breakdown, fill into 448
    {"Dm Am E Am",       drums::drive, fill::none,  bass::roll,  arp::trance,  "c",     ins_lead, yes, no },  //  7 second theme
    {"Dm Am E Am",       drums::drive, fill::none,  bass::roll,  arp::trance,  "c2",    ins_lead, yes, no },  //  8
    {"Dm Am E Am",       drums::drive, fill::snare, bass::roll,  arp::trance,  "d",     ins_lead, yes, no },  //  9
    {"Dm Am E E",        drums::pulse, fill::none,  bass::pulse, arp::trance,  "-",     ins_lead, no,  no },  // 10 snare build and riser
    {"Dm Am F E",        drums::drive, fill::none,  bass::roll,  arp::trance,  "e",     ins_lead, yes, no },  // 11 climax
    {"Dm Am E Am",       drums::drive, fill::toms,  bass::roll,  arp::trance,  "e2",    ins_lead, yes, no },  // 12 camera drop, tom fill
    {"Dm Am E Am",       drums::none,  fill::none,  bass::deep,  arp::pulse8,  "-",     ins_lead, no,  no },  // 13 thins to bass, pad, plucks
    {"Dm Am E Am",       drums::none,  fill::none,  bass::deep,  arp::none,    "-",     ins_lead, no,  no },  // 14 fades out by 956
    {"Fmaj7 G Em7 Am",   drums::half,  fill::none,  bass::deep,  arp::bells,   "-",     ins_lead, no,  no },  // 15 half time, bells
    {"Fmaj7 G Em7 Am",   drums::half,  fill::none,  bass::deep,  arp::bells,   "s1",    ins_lead, yes, no },  // 16
    {"Fmaj7 G Em7 Am",   drums::half,  fill::none,  bass::deep,  arp::bells,   "s2",    ins_lead, yes, no },  // 17 strips down from 1120
    {"Am F G E",         drums::drive, fill::none,  bass::drive, arp::trance,  "riff",  ins_lead, yes, no },  // 18 re-entry
    {"Am F G E",         drums::drive, fill::none,  bass::drive, arp::trance,  "riff2", ins_lead, yes, no },  // 19 drop at 1248
    {"Am F C G",         drums::drive, fill::none,  bass::drive, arp::trance,  "a",     ins_lead, yes, yes},  // 20 finale: first theme
    {"Am F C G",         drums::drive, fill::none,  bass::drive, arp::trance,  "a2",    ins_lead, yes, yes},  // 21
    {"Am F C G",         drums::drive, fill::toms,  bass::drive, arp::trance,  "b",     ins_lead, yes, yes},  // 22
    {"Am F C G",         drums::drive, fill::none,  bass::drive, arp::trance,  "f",     ins_lead, yes, yes},  // 23 peak, fade from 1504
    {"Am F G E",         drums::none,  fill::none,  bass::none,  arp::bells,   "-",     ins_lead, no,  no },  // 24 outro
    {"Am Am Am Am",      drums::none,  fill::none,  bass::deep,  arp::none,    "-",     ins_lead, no,  no },  // 25 last chord rings out
};

// Single events on top of the plan, at absolute rows.
enum class cue {
    crash,     // cymbal
    swell,     // reversed cymbal peaking `length` (16) rows later
    riser,     // noise sliding up for `length` rows, growing louder
    roll,      // snare on every row, doubling in the second half, crescendo
    build,     // snare in quarters, eighths, sixteenths, thirty-seconds
    chime,     // bell dyad on the root and fifth of the chord
    strip,     // drums and bass silent for `length` rows
    drop,      // drums, bass, arpeggio and lead silent for `length` rows
    release,   // key off every sounding part; nothing more is struck after it
};

struct cue_event {
    int row;
    cue what;
    int length;
    int volume;
};

const cue_event cues[] = {
    {64,   cue::chime,   0,  40},   // the logo flash
    {96,   cue::riser,   32, 30},
    {112,  cue::swell,   16, 40},
    {128,  cue::crash,   0,  44},
    {384,  cue::crash,   0,  30},   // lights fade: breakdown
    {416,  cue::riser,   32, 34},
    {432,  cue::roll,    16, 50},
    {448,  cue::crash,   0,  44},
    {640,  cue::riser,   64, 38},
    {640,  cue::build,   64, 52},
    {704,  cue::crash,   0,  48},
    {768,  cue::crash,   0,  36},   // camera drops
    {832,  cue::crash,   0,  40},
    {1120, cue::strip,   32, 0},    // lights fade: strip down
    {1136, cue::swell,   16, 40},
    {1152, cue::crash,   0,  42},   // big re-entry
    {1248, cue::drop,    32, 0},    // the drop
    {1248, cue::crash,   0,  36},
    {1248, cue::riser,   32, 34},
    {1264, cue::roll,    16, 48},
    {1280, cue::crash,   0,  46},
    {1472, cue::crash,   0,  50},   // highest point
    {1600, cue::chime,   0,  40},
    {1616, cue::release, 0,  0},
};

// Gain curves: (row, gain) points, linear between them, held after the last.
struct gain_point {
    int row;
    double gain;
};

// Everything: the section 3 fade-out and the final fade.
const gain_point master_curve[] = {
    {0, 1.0}, {896, 1.0}, {956, 0.0}, {959, 0.0}, {960, 1.0},
    {1504, 1.0}, {1568, 0.55},
};
// The pad swells out of silence in the intro; the bass joins it softly.
const gain_point pad_curve[] = {{0, 0.12}, {96, 1.0}, {128, 0.8}};
const gain_point bass_curve[] = {{0, 0.45}, {64, 0.45}, {128, 1.0}};
// Arpeggios grow through the intro and die away in the outro.
const gain_point arp_curve[] = {{0, 0.5}, {128, 1.0}, {1536, 1.0}, {1600, 0.25}};

template <size_t n>
double curve_at(const gain_point (&curve)[n], int row) {
    for (size_t i = 0; i + 1 < n; ++i) {
        const gain_point& a = curve[i];
        const gain_point& b = curve[i + 1];
        if (row >= a.row && row < b.row)
            return a.gain + (b.gain - a.gain) * double(row - a.row) / double(b.row - a.row);
    }
    return row < curve[0].row ? curve[0].gain : curve[n - 1].gain;
}

// Stereo placement per channel (0 left .. 255 right), set with each note.
const int channel_pan[score_channels] = {
    128, 128, 156, 128,  // kick, snare, hats, bass
    72, 128, 184,        // pad
    116, 188, 76, 150,   // lead, echo, arp, cymbal
    128, 164, 128,       // toms, harmony, riser
};

// Parts that hold notes: their volume follows the gain curves row by row.
bool sustained(int ch) {
    return ch == ch_bass || (ch >= ch_pad_low && ch <= ch_pad_high) || ch == ch_lead ||
           ch == ch_echo || ch == ch_arp || ch == ch_harmony || ch == ch_riser;
}

double gain_at(int ch, int row) {
    double g = curve_at(master_curve, row);
    if (ch >= ch_pad_low && ch <= ch_pad_high) g *= curve_at(pad_curve, row);
    if (ch == ch_arp) g *= curve_at(arp_curve, row);
    if (ch == ch_bass) g *= curve_at(bass_curve, row);
    return g;
}

// ---------------------------------------------------------------- the sheet

// The whole song before it is cut into patterns. vol is the part's own
// level 0..64 before the gain curves, -1 when the cell sets none.
struct sheet_cell {
    int note = 0;
    int ins = 0;
    int vol = -1;
    int fx = 0;
    int param = 0;
};

struct sheet {
    std::vector<sheet_cell> cells = std::vector<sheet_cell>(size_t(total_rows) * score_channels);

    sheet_cell& at(int ch, int row) { return cells[size_t(row) * score_channels + size_t(ch)]; }

    void note(int ch, int row, int note, int ins, int vol) {
        if (row < 0 || row >= total_rows) return;
        sheet_cell& c = at(ch, row);
        c.note = note;
        c.ins = ins;
        c.vol = vol;
    }

    void key_off(int ch, int row) {
        if (row < 0 || row >= total_rows) return;
        sheet_cell& c = at(ch, row);
        c = sheet_cell{};
        c.note = xm_key_off;
    }

    void clear(int ch, int row) { at(ch, row) = sheet_cell{}; }
};

const chord& chord_at(int row) {
    const order_plan& p = plan[row / rows_per_order];
    int bar = (row % rows_per_order) / rows_per_bar;
    std::string_view names = p.chords;
    for (int i = 0; i < bar; ++i) names.remove_prefix(names.find(' ') + 1);
    return chord_named(names.substr(0, names.find(' ')));
}

bool lead_active(int order) { return order >= 0 && order < score_orders && std::strcmp(plan[order].lead, "-") != 0; }

// ---------------------------------------------------------------- builders

void put_drums(sheet& s, int order) {
    const order_plan& p = plan[order];
    if (p.drum == drums::none) return;
    const drum_style& d = find_style(drum_styles, p.drum);
    for (int bar = 0; bar < 4; ++bar) {
        bool last = bar == 3;
        bool toms = last && p.bar4_fill == fill::toms;
        const char* kick = toms ? tom_fill_kick : d.kick;
        const char* snare = last && p.bar4_fill == fill::snare ? snare_fill : d.snare;
        for (int i = 0; i < rows_per_bar; ++i) {
            int row = order * rows_per_order + bar * rows_per_bar + i;
            if (kick[i] == 'x') s.note(ch_kick, row, note_number("C4"), ins_kick, 54);
            if (toms) {
                char t = tom_fill[i];
                if (t != '.') {
                    const char* pitch = t == 'h' ? "G4" : t == 'm' ? "D4" : "A3";
                    s.note(ch_toms, row, note_number(pitch), ins_tom, 40 + i);
                }
                continue;
            }
            if (snare[i] == 'x') s.note(ch_snare, row, note_number("C4"), ins_snare, 62);
            if (snare[i] == 'o') s.note(ch_snare, row, note_number("C4"), ins_snare, 26);
            char h = d.hats[i];
            if (h == 'x') s.note(ch_hats, row, note_number("C4"), ins_closed_hat, 52);
            if (h == 'o') s.note(ch_hats, row, note_number("C4"), ins_closed_hat, 30);
            if (h == 'O') s.note(ch_hats, row, note_number("C4"), ins_open_hat, 42);
        }
    }
}

void put_bass(sheet& s, int order) {
    const order_plan& p = plan[order];
    int first = order * rows_per_order;
    if (p.bassline == bass::none) {
        if (order > 0 && plan[order - 1].bassline != bass::none) s.key_off(ch_bass, first);
        return;
    }
    const bass_style& b = find_style(bass_styles, p.bassline);
    for (int row = first; row < first + rows_per_order; ++row) {
        char step = b.steps[row % rows_per_bar];
        int root = note_number(chord_at(row).bass);
        if (step == 'r') s.note(ch_bass, row, root, b.voice, b.volume);
        if (step == 'R') s.note(ch_bass, row, root + 12, b.voice, b.volume);
        if (step == '-') s.key_off(ch_bass, row);
    }
}

// Pad voices only re-strike when their note changes, so common tones hold
// across chords the way a string section would.
void put_pad(sheet& s, int order, int held[3]) {
    for (int bar = 0; bar < 4; ++bar) {
        int row = order * rows_per_order + bar * rows_per_bar;
        const chord& c = chord_at(row);
        for (int v = 0; v < 3; ++v) {
            int n = note_number(c.pad[v]);
            if (n != held[v]) s.note(ch_pad_low + v, row, n, ins_pad, 30);
            held[v] = n;
        }
    }
}

void put_arp(sheet& s, int order) {
    const order_plan& p = plan[order];
    int first = order * rows_per_order;
    if (p.arpeggio == arp::none) {
        if (order > 0 && plan[order - 1].arpeggio != arp::none) s.key_off(ch_arp, first);
        return;
    }
    const arp_style& a = find_style(arp_styles, p.arpeggio);
    for (int row = first; row < first + rows_per_order; ++row) {
        char step = a.steps[row % rows_per_bar];
        if (step < '0' || step > '7') continue;
        int k = step - '0';
        int n = note_number(chord_at(row).arp[k % 4]) + (k >= 4 ? 12 : 0);
        s.note(ch_arp, row, n, a.voice, a.volume);
    }
}

void put_lead(sheet& s, int order) {
    const order_plan& p = plan[order];
    int first = order * rows_per_order;
    if (!lead_active(order)) {
        if (lead_active(order - 1)) s.key_off(ch_lead, first);
        return;
    }
    const phrase& ph = phrase_named(p.lead);
    std::string_view text = ph.notes;
    int row = 0, bar_start = 0;
    auto bar_done = [&] {
        if (row - bar_start != rows_per_bar)
            throw std::invalid_argument(std::string("phrase ") + ph.name + ": a bar is not 16 rows");
        bar_start = row;
    };
    int volume = p.lead_voice == ins_bell ? 44 : 48;
    while (!text.empty()) {
        size_t skip = text.find_first_not_of(' ');
        if (skip == std::string_view::npos) break;
        text.remove_prefix(skip);
        if (text[0] == '|') {
            bar_done();
            text.remove_prefix(1);
            continue;
        }
        std::string_view token = text.substr(0, text.find_first_of(" |"));
        text.remove_prefix(token.size());
        size_t colon = token.find(':');
        if (colon == std::string_view::npos)
            throw std::invalid_argument(std::string("phrase ") + ph.name + ": token without length");
        std::string_view pitch = token.substr(0, colon);
        int length = std::stoi(std::string(token.substr(colon + 1)));
        if (pitch == "r") s.key_off(ch_lead, first + row);
        else s.note(ch_lead, first + row, note_number(pitch), p.lead_voice, volume);
        row += length;
    }
    bar_done();
    if (row != rows_per_order)
        throw std::invalid_argument(std::string("phrase ") + ph.name + ": not four bars");
}

// The nearest chord tone at least a minor third below the melody note, so
// the second voice always sits inside the harmony.
int harmony_below(int note, const chord& c) {
    for (int n = note - 3; n > note - 12; --n)
        for (const char* tone : c.arp)
            if ((note_number(tone) - n) % 12 == 0) return n;
    return note - 12;
}

// Echo and second voice follow the lead; key offs always pass on, so a part
// never hangs when the lead stops at the end of a section.
void put_echo_and_harmony(sheet& s) {
    const int delay = 3;  // a dotted eighth
    for (int row = 0; row < total_rows; ++row) {
        const order_plan& p = plan[row / rows_per_order];
        sheet_cell src = s.at(ch_lead, row);
        if (src.note == 0) continue;
        if (src.note == xm_key_off) {
            s.key_off(ch_echo, row + delay);
            s.key_off(ch_harmony, row);
            continue;
        }
        if (p.echo) s.note(ch_echo, row + delay, src.note, src.ins, src.vol * 45 / 100);
        if (p.harmony) s.note(ch_harmony, row, harmony_below(src.note, chord_at(row)), src.ins, src.vol * 55 / 100);
    }
}

void put_cue(sheet& s, const cue_event& e) {
    const int middle_c = note_number("C4");
    switch (e.what) {
    case cue::crash:
        s.note(ch_cymbal, e.row, middle_c, ins_crash, e.volume);
        break;
    case cue::swell:
        s.note(ch_cymbal, e.row, middle_c, ins_swell, e.volume);
        break;
    case cue::riser: {
        // A slide of 1.25 semitones a row over 32 rows, 0.625 over 64.
        int speed = e.length >= 64 ? 1 : 2;
        s.note(ch_riser, e.row, note_number(e.length >= 64 ? "A2" : "C3"), ins_noise, 2);
        for (int i = 0; i < e.length; ++i) {
            sheet_cell& c = s.at(ch_riser, e.row + i);
            double t = double(i + 1) / double(e.length);
            c.vol = int(std::floor(2.0 + double(e.volume - 2) * t * t + 0.5));
            c.fx = 0x1;
            c.param = speed;
        }
        s.key_off(ch_riser, e.row + e.length);
        break;
    }
    case cue::roll:
        for (int i = 0; i < e.length; ++i) {
            int row = e.row + i;
            s.note(ch_snare, row, middle_c, ins_snare, 14 + (e.volume - 14) * i / (e.length - 1));
            if (i >= e.length / 2) {
                s.at(ch_snare, row).fx = 0xE;
                s.at(ch_snare, row).param = 0x93;  // retrigger every 3 ticks
            }
        }
        break;
    case cue::build:
        // Four bars that double their pace each bar.
        for (int i = 0; i < e.length; ++i) {
            int bar = i / rows_per_bar;
            int step = bar == 0 ? 4 : bar == 1 ? 2 : 1;
            if (i % step) continue;
            int row = e.row + i;
            s.note(ch_snare, row, middle_c, ins_snare, 16 + (e.volume - 16) * i / (e.length - 1));
            if (bar == 3) {
                s.at(ch_snare, row).fx = 0xE;
                s.at(ch_snare, row).param = 0x93;
            }
        }
        break;
    case cue::chime: {
        const chord& c = chord_at(e.row);
        s.note(ch_toms, e.row, note_number(c.arp[0]), ins_bell, e.volume);
        s.note(ch_harmony, e.row, note_number(c.arp[2]), ins_bell, e.volume * 3 / 4);
        break;
    }
    case cue::strip:
    case cue::drop: {
        const int parts[] = {ch_kick, ch_snare, ch_hats, ch_bass, ch_arp, ch_lead};
        int count = e.what == cue::strip ? 4 : 6;
        for (int k = 0; k < count; ++k) {
            int ch = parts[k];
            for (int i = 0; i < e.length; ++i) s.clear(ch, e.row + i);
            if (sustained(ch)) s.key_off(ch, e.row);
        }
        break;
    }
    case cue::release:
        for (int ch = 0; ch < score_channels; ++ch) {
            for (int row = e.row; row < total_rows; ++row) s.clear(ch, row);
            s.key_off(ch, e.row);
        }
        break;
    }
}

// Turns part levels into volume column values under the gain curves, and
// adds each channel's panning to its notes.
std::vector<xm_pattern> cut_patterns(sheet& s) {
    std::vector<xm_pattern> patterns(score_orders);
    for (xm_pattern& p : patterns) {
        p.rows = rows_per_order;
        p.cells.resize(size_t(rows_per_order) * score_channels);
    }
    for (int ch = 0; ch < score_channels; ++ch) {
        bool sounding = false;
        int level = 0, written = -1;
        for (int row = 0; row < total_rows; ++row) {
            const sheet_cell& c = s.at(ch, row);
            xm_cell& out = patterns[size_t(row / rows_per_order)].cells[size_t(row % rows_per_order) * score_channels + size_t(ch)];
            out.note = uint8_t(c.note);
            out.instrument = uint8_t(c.ins);
            out.effect = uint8_t(c.fx);
            out.param = uint8_t(c.param);
            bool struck = c.note > 0 && c.note < xm_key_off;
            if (c.note == xm_key_off) sounding = false;
            if (struck) sounding = true;
            if (c.vol >= 0) level = c.vol;
            else if (struck) level = 64;
            int v = int(std::floor(double(level) * gain_at(ch, row) + 0.5));
            bool restate = sustained(ch) && sounding && v != written;
            if (struck || c.vol >= 0 || restate) {
                out.volume = xm_set_volume(v);
                written = v;
            }
            if (c.ins && !c.fx && !c.param) {
                out.effect = 0x8;
                out.param = uint8_t(channel_pan[ch]);
            }
        }
    }
    return patterns;
}

}  // namespace

std::vector<xm_pattern> compose_score() {
    sheet s;
    int held[3] = {0, 0, 0};
    for (int order = 0; order < score_orders; ++order) {
        // After a fade to silence the pad strikes afresh rather than jumping
        // back in mid-note.
        int first = order * rows_per_order;
        if (first > 0 && curve_at(master_curve, first - 1) == 0.0) held[0] = held[1] = held[2] = 0;
        put_drums(s, order);
        put_bass(s, order);
        put_pad(s, order, held);
        put_arp(s, order);
        put_lead(s, order);
    }
    for (const cue_event& e : cues) put_cue(s, e);
    put_echo_and_harmony(s);
    return cut_patterns(s);
}
