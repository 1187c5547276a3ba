#include "platform/module_decoder.h"

#include <setjmp.h>
#include <signal.h>
#include <unistd.h>
#include <xmp.h>

#include <cstring>

#include "platform/input_file.h"

namespace {

constexpr int32_t default_speed = 6;
constexpr int32_t default_bpm = 125;
constexpr int32_t rows_per_order = 64;
constexpr int64_t module_size_limit = int64_t{64} << 20;

// libxmp divides by a speed that a damaged module can set to 0 (SIGFPE in
// its player). A fault inside xmp_play_frame jumps back to the decoder on the
// thread that called it, which treats the module as ended there; anywhere
// else the signal does what it always does.
thread_local sigjmp_buf* decoder_fault_jump = nullptr;

void on_decoder_fault(int sig) {
    if (decoder_fault_jump) siglongjmp(*decoder_fault_jump, sig);
    signal(sig, SIG_DFL);
    raise(sig);
}

void catch_decoder_faults() {
    static const bool installed = [] {
        struct sigaction action {};
        action.sa_handler = on_decoder_fault;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_NODEFER;
        return sigaction(SIGFPE, &action, nullptr) == 0;
    }();
    (void)installed;
}

// xmp_play_frame; `faulted` set (and -1 returned) when it faulted.
int guarded_play_frame(xmp_context ctx, bool* faulted) {
    sigjmp_buf jump;
    if (sigsetjmp(jump, 1) != 0) {
        decoder_fault_jump = nullptr;
        *faulted = true;
        return -1;
    }
    decoder_fault_jump = &jump;
    const int result = xmp_play_frame(ctx);
    decoder_fault_jump = nullptr;
    return result;
}

// A tick lasts 2.5 / bpm seconds.
int32_t tick_samples(int32_t rate, int32_t bpm) {
    if (bpm <= 0) bpm = default_bpm;
    return static_cast<int32_t>(static_cast<int64_t>(rate) * 5 / (2 * bpm));
}

}  // namespace

module_decoder::module_decoder() : context_(xmp_create_context()) { catch_decoder_faults(); }

module_decoder::~module_decoder() {
    auto ctx = static_cast<xmp_context>(context_);
    if (!ctx) return;
    if (playing_module_) xmp_end_player(ctx);
    if (loaded_) xmp_release_module(ctx);
    xmp_free_context(ctx);
}

bool module_decoder::load(const char* path) {
    auto ctx = static_cast<xmp_context>(context_);
    if (!ctx) {
        error_ = "no decoder";
        return false;
    }
    if (loaded_) {
        if (playing_module_) xmp_end_player(ctx);
        xmp_release_module(ctx);
        loaded_ = playing_module_ = false;
    }
    // libxmp would open a FIFO and wait for a writer: only a regular file
    // reaches it, and through the descriptor that was checked, so that the
    // name cannot be swapped for something else in between.
    std::string reason;
    int64_t size = 0;
    int fd = open_regular_file(path, &reason, &size);
    if (fd < 0) {
        error_ = reason;
        return false;
    }
    // libxmp's time to look at a file grows with its size (3 GB took 10 s);
    // no module of a show comes near this.
    if (size > module_size_limit) {
        close(fd);
        error_ = "it is larger than 64 MiB, which no module of a show is";
        return false;
    }
    std::string checked = "/proc/self/fd/" + std::to_string(fd);
    int result = xmp_load_module(ctx, access(checked.c_str(), R_OK) == 0 ? checked.c_str() : path);
    close(fd);
    if (result == 0) {
        loaded_ = true;
        error_.clear();
        return true;
    }
    switch (-result) {
    case XMP_ERROR_FORMAT: error_ = "not a module in a known format"; break;
    case XMP_ERROR_LOAD: error_ = "the module is damaged"; break;
    case XMP_ERROR_SYSTEM: error_ = "cannot read the file"; break;
    default: error_ = "cannot load the module"; break;
    }
    return false;
}

void module_decoder::start(int32_t sample_rate) {
    auto ctx = static_cast<xmp_context>(context_);
    rate_ = sample_rate;
    next_sample_ = 0;
    last_ = {0, 0, 0, 0, 0, default_speed};
    bpm_ = default_bpm;
    started_silence_ = false;
    held_frame_ = false;
    failed_ = false;
    if (playing_module_) xmp_end_player(ctx);
    playing_module_ = loaded_ && xmp_start_player(ctx, sample_rate, 0) == 0;
}

void module_decoder::advance_silent(tick_entry* t) {
    tick_entry next = last_;
    if (started_silence_) {
        if (++next.tick >= next.speed) {
            next.tick = 0;
            if (++next.row >= rows_per_order) {
                next.row = 0;
                ++next.order;
            }
        }
    }
    started_silence_ = true;
    next.samples = tick_samples(rate_, bpm_);
    last_ = next;
    *t = next;
}

bool module_decoder::play_frame() {
    auto ctx = static_cast<xmp_context>(context_);
    xmp_frame_info fi;
    bool faulted = false;
    const int played = guarded_play_frame(ctx, &faulted);
    if (faulted) {
        failed_ = true;
        error_ = "libxmp failed while playing the module (it is damaged)";
    }
    if (played != 0) return false;
    xmp_get_frame_info(ctx, &fi);
    // A loop back to the start is the module's end: keep the clock going instead.
    if (fi.loop_count != 0 || fi.buffer_size <= 0) return false;
    frame_ = {static_cast<const int16_t*>(fi.buffer), fi.buffer_size / 4, fi.pos, fi.row, fi.frame,
              fi.speed > 0 ? fi.speed : 1, fi.bpm};
    return true;
}

void module_decoder::seek(int32_t order, int32_t row) {
    auto ctx = static_cast<xmp_context>(context_);
    next_sample_ = 0;
    held_frame_ = false;
    // Past the module's end (or without one) the silent ticks go on from here.
    last_ = {0, 0, order, row, 0, last_.speed > 0 ? last_.speed : default_speed};
    started_silence_ = false;
    if (!loaded_ || failed_) return;
    if (playing_module_) xmp_end_player(ctx);  // a fresh player: no loop counted yet
    playing_module_ = xmp_start_player(ctx, rate_, 0) == 0;
    if (!playing_module_) return;
    if (order > 0 && xmp_set_position(ctx, order) < 0) {
        xmp_end_player(ctx);
        playing_module_ = false;
        return;
    }
    // Through the pattern to the row, unheard; the tick that starts it is the next one.
    for (int32_t ticks = 0; ticks < 64 * 256; ++ticks) {
        if (!play_frame()) {
            xmp_end_player(ctx);
            playing_module_ = false;
            return;
        }
        if (frame_.order != order || frame_.row >= row) break;
    }
    held_frame_ = true;
}

const int16_t* module_decoder::next_tick(tick_entry* t) {
    auto ctx = static_cast<xmp_context>(context_);
    if (playing_module_) {
        if (held_frame_ || play_frame()) {
            held_frame_ = false;
            *t = {next_sample_, frame_.frames, frame_.order, frame_.row, frame_.tick, frame_.speed};
            last_ = *t;
            bpm_ = frame_.bpm;
            started_silence_ = true;
            next_sample_ += t->samples;
            return frame_.samples;
        }
        xmp_end_player(ctx);
        playing_module_ = false;
    }
    advance_silent(t);
    t->first_sample = next_sample_;
    next_sample_ += t->samples;
    if (silence_.size() < static_cast<size_t>(t->samples) * 2) silence_.assign(static_cast<size_t>(t->samples) * 2, 0);
    return silence_.data();
}
