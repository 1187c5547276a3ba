#pragma once
// Start-up and shutdown in their fixed order: display question, timer, log,
// video, data files, sound, textures, frame loop, then the teardown.
#include <cstdint>
#include <string>

#include "app/video/surface.h"
#include "platform/display.h"

class hirestimer;
class logfile;
class sound_system;
class system_services;
class videowin;
struct program_options;

// The platform the show runs on; main picks the desktop or the headless one.
struct program_platform {
    system_services* sys;
    display* screen;
    sound_system* sound;
};

// Program-wide state of the run.
extern int32_t fullscreen_flag;
extern hirestimer* timer_pointer;
extern logfile* log_pointer;
extern videowin* video_pointer;
extern surface screen_surface;
extern window_message message_record;
extern uint32_t music_handle;

// main, once: runs the whole show and returns the exit code: 0 when the user
// or the show ended it, 1 when a set-up step failed (no video output, a data
// file missing, no sound device, an unusable dump directory) or a capture
// could not be made (no module, no ffmpeg, a write that failed), 128 + the
// signal's number when SIGINT, SIGTERM or SIGHUP ended it (in order, at any
// point, message boxes included; the log closed with its last line once the
// video output was set up).
int run_program(const program_options& options, const program_platform& platform);

// Start-up: reads up to `size` bytes of DIR/name into the zeroed buffer (a
// short file leaves the rest zero, the bytes past `size` of a long one are not
// read). False, with the buffer all zero and the reason in `reason` (when not
// null), if it is not a regular file that can be read: missing, unreadable, a
// directory, a FIFO, a device. Never blocks on a FIFO.
bool read_data_file(const char* path, uint8_t* buffer, int32_t size, std::string* reason = nullptr);
