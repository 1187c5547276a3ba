#pragma once
// The composition: 26 orders of 64 rows in A minor at speed 6, 125 BPM
// (16 rows a bar, 4 bars an order), laid out to follow the show's scenes.
#include <cstdint>
#include <vector>

#include "music_xm_writer.h"

// Instrument numbers as the patterns use them; make_module must put the
// synthesised instruments in this order.
enum score_instrument : uint8_t {
    ins_kick = 1,
    ins_snare,
    ins_closed_hat,
    ins_open_hat,
    ins_crash,
    ins_swell,
    ins_tom,
    ins_bass,
    ins_sub_bass,
    ins_pad,
    ins_lead,
    ins_pluck,
    ins_bell,
    ins_noise,
    ins_lead_double,
    score_instrument_count = ins_lead_double
};

// Channels of the score, one part each: a part keeps its own channel so
// that echoes, doubles and second voices never cut the notes they follow.
enum score_channel : int {
    ch_kick, ch_snare, ch_hats, ch_bass,
    ch_pad_low, ch_pad_mid, ch_pad_high,
    ch_lead, ch_echo, ch_arp, ch_cymbal, ch_toms, ch_harmony, ch_riser, ch_counter,
    ch_double, ch_echo_far, ch_arp_echo,
    score_channels
};

constexpr int score_orders = 26;
constexpr int rows_per_order = 64;
constexpr int score_speed = 6;
constexpr int score_bpm = 125;

// One 64-row pattern per order position (pattern i plays at order i).
// Called by make_module; throws std::invalid_argument if a phrase in the
// score's tables does not fill its bars or an order's part does not name
// four bars, so a typo cannot shift the music.
std::vector<xm_pattern> compose_score();
