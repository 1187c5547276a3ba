#include "music_score.h"

#include <algorithm>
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

// Drum bars, one character a row. Kick: x hit. Snare: x accent, m medium,
// o ghost. Hats: x closed, o soft closed, O open. Toms: h high, m mid, l low.
// An order names one bar each for its four bars; "-" leaves a bar empty.
struct drum_bar {
    const char* name;
    const char* kick;
    const char* snare;
    const char* hats;
    const char* toms;
};

const char* const rest = "................";

const drum_bar drum_bars[] = {
    // The first groove: four on the floor, backbeat, eighth hats.
    {"four",    "x...x...x...x...", "....x.......x...", "o.x.o.x.o.x.o.x.", rest},
    {"four_g",  "x...x...x...x...", "....x..o....x.o.", "o.x.o.x.o.x.o.xo", rest},
    {"four_O",  "x...x...x...x...", "....x.......x...", "o.x.o.x.o.x.o.O.", rest},
    {"four_f",  "x...x...x...x...", "....x.....x.xmxx", "o.x.o.x.o.x.....", rest},
    // Kick and hats under the snare build.
    {"kick",    "x...x...x...x...", rest,               rest,               rest},
    {"pulse",   "x...x...x...x...", rest,               "o.x.o.x.o.x.o.x.", rest},
    // The driving groove: sixteenth hats, ghosted snare pickups.
    {"drive",   "x...x...x...x...", "....x..o....x..o", "ooxoooxoooxoooOo", rest},
    {"drive_g", "x...x...x...x.x.", "....x..o.o..x..o", "ooxoooxoooxooOxo", rest},
    {"drive_O", "x...x...x...x...", "....x..o....x..o", "o.O.o.O.o.O.o.O.", rest},
    {"drive_f", "x...x...x...x...", "....x..o..x.xmxx", "ooxoooxoooxo....", rest},
    // Half time: snare on beat 3 only.
    {"half",    "x.........x.....", "........x.......", "x.o.x.o.x.o.xoo.", rest},
    {"half_g",  "x.........x..x..", "........x..o...o", "x.o.x.o.x.o.xoO.", rest},
    {"half_f",  "x.........x.....", "........x...mmxx", "x.o.x.o.x.o.....", rest},
    // Tom run down the kit over half-note kicks.
    {"toms",    "x.......x.......", rest,               rest,               "hh.hm.m.ml.l.ll."},
    // A break: the kit stops for a bar but for a snare pickup into the next.
    {"break",   rest,               "............mmxx", rest,               rest},
};

// Bass bars, one character a row: r root, R root an octave up.
struct bass_bar {
    const char* name;
    const char* steps;
    uint8_t voice;
    int volume;
};

const bass_bar bass_bars[] = {
    {"pulse", "..R...R...R...R.", ins_bass, 46},      // offbeat eighths
    {"roll",  ".RRR.RRR.RRR.RRR", ins_bass, 40},      // sixteenths around the kick
    {"drive", "r.R.r.R.r.R.r.RR", ins_bass, 40},      // octave bounce
    {"deep",  "r...............", ins_sub_bass, 38},  // one long note a bar
    {"tie",   "................", ins_sub_bass, 38},  // the note before it held on
};

// Arpeggio bars: digits 0-3 pick the chord's arpeggio tones, 4-7 the same
// an octave up.
struct arp_bar {
    const char* name;
    const char* steps;
    uint8_t voice;
    int volume;
};

const arp_bar arp_bars[] = {
    {"rise",    "0...1...2...3...", ins_bell, 34},
    {"eighths", "0.1.2.3.4.3.2.1.", ins_bell, 30},
    {"pulse8",  "0.2.1.3.0.2.1.3.", ins_pluck, 24},
    {"trance",  "0232523202325232", ins_pluck, 24},
    {"bells",   "0.2.4.2.1.3.5.3.", ins_bell, 32},
};

// Bar `index` (0-3) of an order's part: four names separated by single
// spaces. Anything but exactly four throws, so a typo cannot shift a part.
std::string_view word(std::string_view words, int index) {
    if (std::count(words.begin(), words.end(), ' ') != 3)
        throw std::invalid_argument("not four bars: " + std::string(words));
    for (int i = 0; i < index; ++i) words.remove_prefix(words.find(' ') + 1);
    return words.substr(0, words.find(' '));
}

template <class bar, size_t n>
const bar* bar_named(const bar (&table)[n], std::string_view name) {
    if (name == "-") return nullptr;
    for (const bar& b : table)
        if (name == b.name) return &b;
    throw std::invalid_argument("unknown bar " + std::string(name));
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
    // The finale's peak, climbing over F G E to the tonic.
    {"f",     "A5:4 C6:4 A5:2 G5:2 F5:2 A5:2 | B5:4 D6:4 B5:2 A5:2 G5:2 B5:2 |"
              "G#5:4 B5:4 D6:4 B5:2 G#5:2 | C6:6 B5:2 A5:8"},
    // Counter-melodies for the bells. Under "d": contrary motion in the
    // tenor, rising through the break into the build.
    {"k_d",   "F4:8 E4:4 D4:4 | C4:8 E4:8 | E4:4 D4:4 B3:4 G#3:4 | A3:8 C4:4 E4:4"},
    // A descant over the finale's Am F C G, moving where the lead holds.
    {"k_a",   "E6:8 C6:4 B5:4 | A5:12 C6:4 | G5:8 E5:4 G5:4 | B5:8 D6:8"},
    {"k_b",   "C6:8 B5:4 A5:4 | A5:8 C6:8 | G5:4 E5:4 G5:4 C6:4 | B5:12 G5:4"},
};

const phrase& phrase_named(std::string_view name) {
    for (const phrase& p : phrases)
        if (name == p.name) return p;
    throw std::invalid_argument("unknown phrase " + std::string(name));
}

// ---------------------------------------------------------------- arrangement

// One row per order position: what each part plays. Drums, bass and
// arpeggio name one bar each; lead and counter "-" are silence.
struct order_plan {
    const char* chords;  // four chord names, one a bar
    const char* drums;
    const char* bass;
    const char* arpeggio;
    const char* lead;
    uint8_t lead_voice;
    bool echo;            // dotted-eighth echo of the lead on its own channel
    bool harmony;         // a second voice on chord tones below the lead
    const char* counter;  // a bell counter-melody
    bool high_pad;        // the pad's open voicing, an inversion up
};

constexpr bool yes = true, no = false;

const order_plan plan[score_orders] = {
    // chords           drums                               bass                        arpeggio                          lead     voice     echo harm counter high
    {"Am Am F F",      "- - - -",                          "- - - -",                   "rise rise rise rise",            "-",     ins_lead, no,  no,  "-",   no },  //  0 pad rises out of silence
    {"Dm Dm E E",      "- - - -",                          "deep deep deep deep",       "eighths eighths eighths eighths","-",     ins_lead, no,  no,  "-",   no },  //  1 logo chime, swell into 128
    {"Am F C G",       "four four four four_f",            "pulse pulse pulse pulse",   "- - - -",                        "-",     ins_lead, no,  no,  "-",   no },  //  2 groove enters
    {"Am F C G",       "four four four_g four_O",          "pulse pulse pulse pulse",   "- - - -",                        "a",     ins_lead, yes, no,  "-",   no },  //  3 first theme
    {"Am F C G",       "four_g four four_g four_O",        "pulse pulse pulse pulse",   "pulse8 pulse8 pulse8 pulse8",    "a2",    ins_lead, yes, no,  "-",   no },  //  4
    {"Am F C G",       "four four_g four four_f",          "pulse pulse pulse pulse",   "pulse8 pulse8 pulse8 pulse8",    "b",     ins_lead, yes, no,  "-",   no },  //  5 answer
    {"Am F C G",       "- - - -",                          "deep deep deep deep",       "- - - -",                        "a",     ins_bell, yes, no,  "-",   no },  //  6 breakdown, fill into 448
    {"Dm Am E Am",     "drive drive drive_g drive_O",      "roll roll roll roll",       "trance trance trance trance",    "c",     ins_lead, yes, no,  "-",   no },  //  7 second theme
    {"Dm Am E Am",     "drive drive_g drive half",         "roll roll roll deep",       "trance trance trance trance",    "c2",    ins_lead, yes, no,  "-",   no },  //  8 a half-time bar
    {"Dm Am E Am",     "drive_O drive drive_g break",      "roll roll roll -",          "trance trance trance -",             "d",     ins_lead, yes, no,  "k_d", no },  //  9 counter-line, break
    {"Dm Am E E",      "kick kick pulse pulse",            "- - pulse roll",            "- pulse8 trance trance",             "-",     ins_lead, no,  no,  "-",   no },  // 10 snare build and riser
    {"Dm Am F E",      "drive drive_g drive_O drive_f",    "roll roll roll roll",       "trance trance trance trance",    "e",     ins_lead, yes, yes, "-",   yes},  // 11 climax, open voicing
    {"Dm Am E Am",     "drive_g drive drive_O toms",       "roll roll roll roll",       "trance trance trance trance",    "e2",    ins_lead, yes, yes, "-",   yes},  // 12 camera drop, tom fill
    {"Dm Am E Am",     "- - - -",                          "deep deep deep deep",       "pulse8 pulse8 pulse8 pulse8",    "-",     ins_lead, no,  no,  "-",   no },  // 13 thins to bass, pad, plucks
    {"Dm Am E Am",     "- - - -",                          "deep deep deep deep",       "- - - -",                        "-",     ins_lead, no,  no,  "-",   no },  // 14 fades out by 956
    {"Fmaj7 G Em7 Am", "half half half half_g",            "deep deep deep deep",       "bells bells bells bells",        "-",     ins_lead, no,  no,  "-",   no },  // 15 half time, bells
    {"Fmaj7 G Em7 Am", "half half_g half half_f",          "deep deep deep deep",       "bells bells bells bells",        "s1",    ins_lead, yes, no,  "-",   no },  // 16
    {"Fmaj7 G Em7 Am", "half_g half half half",            "deep deep deep deep",       "bells bells bells bells",        "s2",    ins_lead, yes, no,  "-",   no },  // 17 strips down from 1120
    {"Am F G E",       "drive drive_g drive drive_f",      "drive drive drive drive",   "trance trance trance trance",    "riff",  ins_lead, yes, no,  "-",   no },  // 18 re-entry
    {"Am F G E",       "drive_O drive drive drive",        "drive drive drive drive",   "trance trance trance trance",    "riff2", ins_lead, yes, no,  "-",   no },  // 19 drop at 1248
    {"Am F C G",       "drive drive_g drive drive_O",      "drive drive drive drive",   "trance trance trance trance",    "a",     ins_lead, yes, yes, "-",   yes},  // 20 finale: first theme
    {"Am F C G",       "drive_g drive drive_O break",      "drive drive drive -",       "trance trance trance -",             "a2",    ins_lead, yes, yes, "k_a", yes},  // 21 descant, break
    {"Am F C G",       "drive drive_g drive toms",         "drive drive drive drive",   "trance trance trance trance",    "b",     ins_lead, yes, yes, "k_b", yes},  // 22
    {"F G E Am",       "drive_O drive_g drive_O drive_f",  "drive drive drive drive",   "trance trance trance trance",    "f",     ins_lead, yes, yes, "-",   yes},  // 23 peak, fade from 1504
    {"Am Am Am Am",    "- - - -",                          "deep tie tie tie",          "bells bells bells bells",        "-",     ins_lead, no,  no,  "-",   no },  // 24 last chord fades out
    {"Am Am Am Am",    "- - - -",                          "- - - -",                   "- - - -",                        "-",     ins_lead, no,  no,  "-",   no },  // 25 silent: the show has ended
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
    {640,  cue::crash,   0,  34},   // out of the break into the build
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
    {1408, cue::crash,   0,  40},   // out of the finale's break
    {1472, cue::crash,   0,  50},   // highest point
    {1536, cue::crash,   0,  30},   // the last chord
    {1536, cue::chime,   0,  40},
    {1568, cue::release, 0,  0},    // fades out by 1584, silent to the show's end
};

// Gain curves: (row, gain) points, linear between them, held after the last.
struct gain_point {
    int row;
    double gain;
};

// Everything: the section 3 fade-out, the half-time section held back so
// that the re-entry lands, a crescendo through the finale, and the last
// chord fading; after its release at 1568 the instruments' own fade-outs
// take it to silence.
const gain_point master_curve[] = {
    {0, 1.0},     {128, 1.0},   {128, 0.92},  {384, 0.92},  {384, 0.8},   {448, 0.8},    // intro, groove, breakdown
    {448, 0.9},   {704, 0.9},   {704, 0.93},  {832, 0.93},  {832, 1.0},   {896, 1.0},    // second theme, climax
    {956, 0.0},   {959, 0.0},   {960, 0.82},  {1151, 0.82}, {1152, 1.0},  {1280, 0.78},  // fade, half time, re-entry
    {1472, 1.0},  {1504, 1.0},  {1536, 0.75}, {1552, 0.4},  {1568, 0.2},                 // finale, its peak, the end
};
// The tonal parts over the drums: held back where the drums strip down and
// drop out, lifted for the re-entry, and growing through the finale (but
// for its break) to its peak, where the whole band plays out.
const gain_point lift_curve[] = {
    {0, 1.0},     {1120, 1.0},   {1120, 0.8},  {1152, 0.8},   // strip down
    {1152, 1.15}, {1248, 1.15},  {1248, 0.75}, {1280, 0.75},  // re-entry, drop
    {1280, 1.0},  {1392, 1.175}, {1392, 0.95}, {1408, 0.95},  // finale, its break
    {1408, 1.2},  {1472, 1.32},  {1504, 1.32}, {1536, 1.0},   // its peak
};
// The pad swells out of digital silence at row 0 into the downbeat at 128;
// the bass joins it softly.
const gain_point pad_curve[] = {{0, 0.0}, {16, 0.05}, {48, 0.3}, {112, 0.8}, {128, 1.0}, {128, 0.8}};
const gain_point bass_curve[] = {{0, 0.45}, {64, 0.45}, {128, 1.0}};
// Arpeggios grow out of silence through the intro and die away in the outro.
const gain_point arp_curve[] = {{0, 0.0}, {32, 0.25}, {128, 1.0}, {1536, 1.0}, {1568, 0.5}};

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
// Kick, snare and bass hold the middle; the pad voices, the echoes and the
// doubles sit wide and against each other.
const int channel_pan[score_channels] = {
    128, 124, 176, 128,  // kick, snare, hats, bass
    32, 224, 160,        // pad
    100, 36, 56, 172,    // lead, echo, arp, cymbal
    128, 64, 128, 196,   // toms, harmony, riser, counter
    212, 220, 204,       // lead double, far echo, arpeggio echo
};

// Parts that hold notes: their volume follows the gain curves row by row.
bool sustained(int ch) {
    return ch == ch_bass || (ch >= ch_pad_low && ch <= ch_pad_high) || ch == ch_lead ||
           ch == ch_echo || ch == ch_arp || ch == ch_harmony || ch == ch_riser || ch == ch_counter ||
           ch == ch_double || ch == ch_echo_far || ch == ch_arp_echo;
}

// Parts that make room for the kick: on its row they drop and on the next
// they come back, the pumping of a side-chained compressor, which also keeps
// the kick's attack from stacking on theirs.
bool ducks(int ch) {
    return ch == ch_bass || (ch >= ch_pad_low && ch <= ch_pad_high) || ch == ch_arp || ch == ch_arp_echo ||
           ch == ch_echo || ch == ch_echo_far;
}
constexpr double duck_on_kick = 0.55, duck_after_kick = 0.8;

bool tonal(int ch) {
    return (ch >= ch_pad_low && ch <= ch_pad_high) || ch == ch_lead || ch == ch_echo || ch == ch_arp ||
           ch == ch_harmony || ch == ch_counter || ch == ch_double || ch == ch_echo_far || ch == ch_arp_echo;
}

// The level of the whole mix, set so that the loudest stretch, the finale's
// peak, stays under -1 dB true peak when libxmp plays it.
constexpr double mix_level = 0.87;

double gain_at(int ch, int row) {
    double g = mix_level * curve_at(master_curve, row);
    if (tonal(ch)) g *= curve_at(lift_curve, row);
    if (ch >= ch_pad_low && ch <= ch_pad_high) g *= curve_at(pad_curve, row);
    if (ch == ch_arp || ch == ch_arp_echo) g *= curve_at(arp_curve, row);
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
    int pan = -1;  // -1: the channel's own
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
    return chord_named(word(p.chords, (row % rows_per_order) / rows_per_bar));
}

bool active(const char* part) { return std::strcmp(part, "-") != 0; }
bool lead_active(int order) { return order >= 0 && order < score_orders && active(plan[order].lead); }
bool counter_active(int order) { return order >= 0 && order < score_orders && active(plan[order].counter); }

// ---------------------------------------------------------------- builders

// A player's unevenness: a fixed offset in [-spread, spread] for the hit on
// `row` of channel `ch`, from a hash of the two, so every run is the same.
int jitter(int row, int ch, int spread) {
    uint32_t h = uint32_t(row) * 0x9E3779B1u ^ uint32_t(ch + 1) * 0x85EBCA77u;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    return int(h % uint32_t(2 * spread + 1)) - spread;
}

// Velocities follow the beat: the kick strongest on the downbeat and
// softest under the snare's backbeat (so the two attacks do not stack into
// a peak), offbeat hats above the on-beat ones. They lift through the last
// bar of a phrase and waver a little hit by hit; ghost notes wander over a
// wide soft range.
void put_drums(sheet& s, int order) {
    const int middle_c = note_number("C4");
    for (int bar = 0; bar < 4; ++bar) {
        const drum_bar* d = bar_named(drum_bars, word(plan[order].drums, bar));
        if (!d) continue;
        const int lift = bar == 3 ? 3 : 0;
        for (int i = 0; i < rows_per_bar; ++i) {
            int row = order * rows_per_order + bar * rows_per_bar + i;
            const int kick = i == 0 ? 54 : i == 8 ? 50 : i % 8 == 4 ? 43 : 47;
            if (d->kick[i] == 'x') s.note(ch_kick, row, middle_c, ins_kick, kick + jitter(row, ch_kick, 2));
            switch (d->snare[i]) {
            case 'x': s.note(ch_snare, row, middle_c, ins_snare, 59 + lift + jitter(row, ch_snare, 3)); break;
            case 'm': s.note(ch_snare, row, middle_c, ins_snare, 40 + lift + jitter(row, ch_snare, 5)); break;
            case 'o': s.note(ch_snare, row, middle_c, ins_snare, 18 + jitter(row, ch_snare, 7)); break;
            }
            int beat_lift = i % 4 == 2 ? 6 : 0;
            switch (d->hats[i]) {
            case 'x': s.note(ch_hats, row, middle_c, ins_closed_hat, 50 + beat_lift + lift + jitter(row, ch_hats, 4)); break;
            case 'o': s.note(ch_hats, row, middle_c, ins_closed_hat, 30 + beat_lift + jitter(row, ch_hats, 6)); break;
            case 'O': s.note(ch_hats, row, middle_c, ins_open_hat, 46 + lift + jitter(row, ch_hats, 3)); break;
            }
            char t = d->toms[i];
            if (t != '.') {
                // High toms on the right, low ones on the left, as a kit is heard.
                const char* pitch = t == 'h' ? "G4" : t == 'm' ? "D4" : "A3";
                s.note(ch_toms, row, note_number(pitch), ins_tom, 40 + i + jitter(row, ch_toms, 2));
                s.at(ch_toms, row).pan = t == 'h' ? 188 : t == 'm' ? 128 : 68;
            }
        }
    }
}

// A bar without bass keys off the note before it, so nothing hangs into a
// break.
void put_bass(sheet& s, int order, bool& sounding) {
    for (int bar = 0; bar < 4; ++bar) {
        const bass_bar* b = bar_named(bass_bars, word(plan[order].bass, bar));
        int first = order * rows_per_order + bar * rows_per_bar;
        if (!b) {
            if (sounding) s.key_off(ch_bass, first);
            sounding = false;
            continue;
        }
        sounding = true;
        int root = note_number(chord_at(first).bass);
        for (int i = 0; i < rows_per_bar; ++i) {
            char step = b->steps[i];
            if (step == 'r') s.note(ch_bass, first + i, root, b->voice, b->volume);
            if (step == 'R') s.note(ch_bass, first + i, root + 12, b->voice, b->volume);
        }
    }
}

// Pad voices only re-strike when their note changes, so common tones hold
// across chords the way a string section would. The open voicing lifts the
// lowest voice an octave over the other two.
void put_pad(sheet& s, int order, int held[3]) {
    for (int bar = 0; bar < 4; ++bar) {
        int row = order * rows_per_order + bar * rows_per_bar;
        const chord& c = chord_at(row);
        int voicing[3] = {note_number(c.pad[0]), note_number(c.pad[1]), note_number(c.pad[2])};
        if (plan[order].high_pad) {
            int lifted = voicing[0] + 12;
            voicing[0] = voicing[1];
            voicing[1] = voicing[2];
            voicing[2] = lifted;
        }
        for (int v = 0; v < 3; ++v) {
            if (voicing[v] != held[v]) s.note(ch_pad_low + v, row, voicing[v], ins_pad, 40);
            held[v] = voicing[v];
        }
    }
}

void put_arp(sheet& s, int order, bool& sounding) {
    for (int bar = 0; bar < 4; ++bar) {
        const arp_bar* a = bar_named(arp_bars, word(plan[order].arpeggio, bar));
        int first = order * rows_per_order + bar * rows_per_bar;
        if (!a) {
            if (sounding) s.key_off(ch_arp, first);
            sounding = false;
            continue;
        }
        sounding = true;
        const chord& c = chord_at(first);
        for (int i = 0; i < rows_per_bar; ++i) {
            char step = a->steps[i];
            if (step < '0' || step > '7') continue;
            int k = step - '0';
            s.note(ch_arp, first + i, note_number(c.arp[k % 4]) + (k >= 4 ? 12 : 0), a->voice, a->volume);
        }
    }
}

// Writes a four-bar phrase on a channel from row `first`.
void put_phrase(sheet& s, int ch, int first, const phrase& ph, uint8_t voice, int volume) {
    std::string_view text = ph.notes;
    int row = 0, bar_start = 0;
    auto bar_done = [&] {
        if (row - bar_start != rows_per_bar)
            throw std::invalid_argument(std::string("phrase ") + ph.name + ": a bar is not 16 rows");
        bar_start = row;
    };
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
        if (pitch == "r") s.key_off(ch, first + row);
        else s.note(ch, first + row, note_number(pitch), voice, volume);
        row += length;
    }
    bar_done();
    if (row != rows_per_order)
        throw std::invalid_argument(std::string("phrase ") + ph.name + ": not four bars");
}

void put_lead(sheet& s, int order) {
    const order_plan& p = plan[order];
    int first = order * rows_per_order;
    if (!lead_active(order)) {
        if (lead_active(order - 1)) s.key_off(ch_lead, first);
        return;
    }
    put_phrase(s, ch_lead, first, phrase_named(p.lead), p.lead_voice, p.lead_voice == ins_bell ? 44 : 48);
}

void put_counter(sheet& s, int order) {
    int first = order * rows_per_order;
    if (!counter_active(order)) {
        if (counter_active(order - 1)) s.key_off(ch_counter, first);
        return;
    }
    put_phrase(s, ch_counter, first, phrase_named(plan[order].counter), ins_bell, 34);
}

// The nearest chord tone at least a minor third below the melody note, so
// the second voice always sits inside the harmony.
int harmony_below(int note, const chord& c) {
    for (int n = note - 3; n > note - 12; --n)
        for (const char* tone : c.arp)
            if ((note_number(tone) - n) % 12 == 0) return n;
    return note - 12;
}

// The row of the release cue: nothing is struck from it on.
int release_row() {
    for (const cue_event& e : cues)
        if (e.what == cue::release) return e.row;
    return total_rows;
}

// Echoes, double and second voice follow the lead, and an echo follows the
// arpeggio; key offs always pass on, so a part never hangs when the lead
// stops at the end of a section. The echo is a ping-pong: the first repeat
// on the left, the second, softer, on the right.
void put_echo_and_harmony(sheet& s) {
    const int delay = 3;  // a dotted eighth
    const int last = release_row();
    for (int row = 0; row < last; ++row) {
        sheet_cell arp = s.at(ch_arp, row);
        if (row + delay < last) {
            if (arp.note == xm_key_off) s.key_off(ch_arp_echo, row + delay);
            else if (arp.note) s.note(ch_arp_echo, row + delay, arp.note, arp.ins, arp.vol * 45 / 100);
        }
    }
    for (int row = 0; row < last; ++row) {
        const order_plan& p = plan[row / rows_per_order];
        sheet_cell src = s.at(ch_lead, row);
        if (src.note == 0) continue;
        if (src.note == xm_key_off) {
            s.key_off(ch_echo, row + delay);
            s.key_off(ch_echo_far, row + 2 * delay);
            s.key_off(ch_harmony, row);
            s.key_off(ch_double, row);
            continue;
        }
        if (p.echo) {
            if (row + delay < last) s.note(ch_echo, row + delay, src.note, src.ins, src.vol * 45 / 100);
            if (row + 2 * delay < last) s.note(ch_echo_far, row + 2 * delay, src.note, src.ins, src.vol * 25 / 100);
        }
        if (p.harmony) s.note(ch_harmony, row, harmony_below(src.note, chord_at(row)), src.ins, src.vol * 55 / 100);
        if (src.ins == ins_lead) s.note(ch_double, row, src.note, ins_lead_double, src.vol * 75 / 100);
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
        s.note(ch_counter, e.row, note_number(c.arp[2]), ins_bell, e.volume * 3 / 4);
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
    std::vector<double> duck(size_t(total_rows), 1.0);
    for (int row = 0; row < total_rows; ++row)
        if (s.at(ch_kick, row).ins == ins_kick) {
            duck[size_t(row)] = duck_on_kick;
            if (row + 1 < total_rows) duck[size_t(row + 1)] = std::min(duck[size_t(row + 1)], duck_after_kick);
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
            double g = gain_at(ch, row) * (ducks(ch) ? duck[size_t(row)] : 1.0);
            int v = int(std::floor(double(level) * g + 0.5));
            bool restate = sustained(ch) && sounding && v != written;
            if (struck || c.vol >= 0 || restate) {
                out.volume = xm_set_volume(v);
                written = v;
            }
            if (c.ins && !c.fx && !c.param) {
                out.effect = 0x8;
                out.param = uint8_t(c.pan >= 0 ? c.pan : channel_pan[ch]);
            }
        }
    }
    return patterns;
}

}  // namespace

std::vector<xm_pattern> compose_score() {
    sheet s;
    int held[3] = {0, 0, 0};
    bool bass_sounding = false, arp_sounding = false;
    for (int order = 0; order < score_orders; ++order) {
        // After a fade to silence the pad strikes afresh rather than jumping
        // back in mid-note.
        int first = order * rows_per_order;
        if (first > 0 && curve_at(master_curve, first - 1) == 0.0) held[0] = held[1] = held[2] = 0;
        put_drums(s, order);
        put_bass(s, order, bass_sounding);
        put_pad(s, order, held);
        put_arp(s, order, arp_sounding);
        put_lead(s, order);
        put_counter(s, order);
    }
    for (const cue_event& e : cues) put_cue(s, e);
    put_echo_and_harmony(s);
    return cut_patterns(s);
}
