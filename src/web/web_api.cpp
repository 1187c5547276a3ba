// The page's entry points into the show and the music: plain C functions that
// the page's script calls through the module's exports, each on the page's
// main thread.
#include <emscripten/emscripten.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/music_clock.h"
#include "platform/input_file.h"
#include "platform/tick_log.h"
#include "web/web_music.h"
#include "web/web_show.h"

namespace {

// Where the page's files are laid out in the module's file system.
constexpr const char* data_dir = "/data/";
constexpr int32_t sample_rate = 44100;
// The decoded show is held whole: at most this much of it.
constexpr int64_t max_music_frames = int64_t(sample_rate) * 600;

struct page_state {
    std::unique_ptr<web_show> show;
    std::vector<uint16_t> picture;
    std::vector<uint8_t> rgba;
    web_music music;
    uint32_t heard = 0;      // the position last read: the clock never goes back
    bool heard_any = false;
    std::unique_ptr<virtual_row_clock> rows;
    float rows_last_row = 0.0f;
    std::string error;
};

page_state& page() {
    static page_state s;
    return s;
}

bool read_data(const char* name, uint8_t* buffer, int64_t size) {
    const std::string path = std::string(data_dir) + name;
    std::string reason;
    std::memset(buffer, 0, static_cast<size_t>(size));  // a short file leaves the rest zero
    if (read_regular_file(path.c_str(), buffer, size, &reason) >= 0) return true;
    page().error = std::string("cannot open the data file \"") + name + "\": " + reason;
    return false;
}

void fit_buffers(page_state& p) {
    const size_t count = size_t(p.show->width()) * p.show->height();
    p.picture.assign(count, 0);
    p.rgba.assign(count * 4, 0);
}

const uint8_t* draw(page_state& p, float row) {
    p.show->frame(row, p.picture.data(), p.rgba.data());
    return p.rgba.data();
}

}  // namespace

extern "C" {

// Start-up: the data files, the textures, the show at 320 x 200 on `threads`
// threads, splitting frames of `split_from` pixels and more among them
// (negative: from 640 x 400, as natively). 0 on success, else -1 with the
// reason in raydemo_error().
EMSCRIPTEN_KEEPALIVE int raydemo_start(int threads, double split_from) {
    page_state& p = page();
    static uint8_t clif[2048], worms[2048], mask[64000];
    if (!read_data("clif.16", clif, sizeof clif) || !read_data("worms.16", worms, sizeof worms) ||
        !read_data("loko.raw", mask, sizeof mask))
        return -1;
    p.show = split_from >= 0 ? std::make_unique<web_show>(clif, worms, mask, threads, int64_t(split_from))
                             : std::make_unique<web_show>(clif, worms, mask, threads);
    fit_buffers(p);
    return 0;
}

EMSCRIPTEN_KEEPALIVE const char* raydemo_error() { return page().error.c_str(); }

// The picture size of the frames after: 0, or -1 for a size the renderer
// does not take.
EMSCRIPTEN_KEEPALIVE int raydemo_set_size(int width, int height) {
    page_state& p = page();
    if (!p.show->set_size(width, height)) return -1;
    fit_buffers(p);
    return 0;
}

// The next frame of the show at the row given: the picture, width x height
// RGBA bytes, valid until the next call.
EMSCRIPTEN_KEEPALIVE const uint8_t* raydemo_frame(float row) { return draw(page(), row); }

// 1 once the show has ended.
EMSCRIPTEN_KEEPALIVE int raydemo_ended() { return page().show->ended() ? 1 : 0; }

// The show and its clock from the beginning.
EMSCRIPTEN_KEEPALIVE void raydemo_restart() {
    page_state& p = page();
    p.show->restart();
    p.heard = 0;
    p.heard_any = false;
}

// The music: the module loaded for decoding at 44.1 kHz. 0, or -1 with the
// reason in raydemo_error() (the clock then runs on silent ticks).
EMSCRIPTEN_KEEPALIVE int raydemo_music_load(int keep_samples16) {
    page_state& p = page();
    p.music.keep_samples16(keep_samples16 != 0);
    const std::string path = std::string(data_dir) + "testrmxb.xm";
    if (p.music.load(path.c_str(), sample_rate)) return 0;
    p.error = "cannot load the music \"testrmxb.xm\" (" + p.music.error() + ")";
    return -1;
}

// Decodes about `frames` more sample frames: how many came (0 when the show's
// music is all decoded); raydemo_music_left/right hold them.
EMSCRIPTEN_KEEPALIVE int raydemo_music_decode(int frames) {
    page_state& p = page();
    return p.music.decode(frames, web_show::end_row(), max_music_frames) ? p.music.decoded() : 0;
}
EMSCRIPTEN_KEEPALIVE const float* raydemo_music_left() { return page().music.left(); }
EMSCRIPTEN_KEEPALIVE const float* raydemo_music_right() { return page().music.right(); }
EMSCRIPTEN_KEEPALIVE int raydemo_sample_rate() { return sample_rate; }

// The row the listener hears at a sample of the music (its index in the
// stream, fractions dropped), as the native clock gives it: the module
// position in 1/256 rows, never going back, as row_time.
EMSCRIPTEN_KEEPALIVE float raydemo_row_at_sample(double sample) {
    page_state& p = page();
    const int64_t s = sample > 0 ? int64_t(sample) : 0;
    const uint32_t now = p.music.position(s, 256);
    if (!p.heard_any || music_position_after(now, p.heard)) p.heard = now;
    p.heard_any = true;
    return row_time_from_position(p.heard);
}

// Tests: the 16-bit samples decoded (loaded with keep_samples16),
// interleaved stereo, and how many sample frames they hold.
EMSCRIPTEN_KEEPALIVE const int16_t* raydemo_music_samples16() { return page().music.samples16().data(); }
EMSCRIPTEN_KEEPALIVE double raydemo_music_frames16() { return double(page().music.samples16().size() / 2); }

// Tests: the show from its beginning on the virtual clock of --rows
// FIRST:LAST:STEP. raydemo_rows_next then draws frame after frame as the
// native --rows run does and returns the picture, or null when the run is
// over (the clock past LAST, or the show ended by its script).
EMSCRIPTEN_KEEPALIVE void raydemo_rows_begin(double first, double last, double step) {
    page_state& p = page();
    p.show->restart();
    p.rows = std::make_unique<virtual_row_clock>(first, last, step);
}
EMSCRIPTEN_KEEPALIVE const uint8_t* raydemo_rows_next() {
    page_state& p = page();
    float t = 0.0f;
    if (!p.rows || p.show->ended() || !p.rows->next_row_time(&t)) return nullptr;
    p.rows_last_row = t;
    return draw(p, t);
}
EMSCRIPTEN_KEEPALIVE float raydemo_rows_row() { return page().rows_last_row; }

}  // extern "C"
