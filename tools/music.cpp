// The show's music module: our own composition and synthesised instruments,
// written as an XM file.
#include "music.h"

#include "music_score.h"
#include "music_synth.h"
#include "music_xm_writer.h"

std::vector<uint8_t> make_module() {
    xm_module m;
    m.name = "raydemo";
    m.channels = score_channels;
    m.speed = score_speed;
    m.bpm = score_bpm;
    m.restart = 0;
    m.linear_frequencies = true;
    m.patterns = compose_score();
    for (int i = 0; i < score_orders; ++i) m.orders.push_back(uint8_t(i));
    // In score_instrument order.
    m.instruments = {
        synth_kick(),     synth_snare(), synth_closed_hat(), synth_open_hat(), synth_crash(),
        synth_swell(),    synth_tom(),   synth_bass(),       synth_sub_bass(), synth_pad(),
        synth_lead(),     synth_pluck(), synth_bell(),       synth_noise(),
        synth_lead_double(),
    };
    return xm_write(m);
}
