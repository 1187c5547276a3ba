#pragma once
// Start-up and shutdown in their fixed order: display question, timer, log,
// video, data files, sound, textures, frame loop, then the teardown.
#include <cstdint>
#include <string>

class sound_system;
class system_services;
class display;
struct program_options;
struct texture;

// The platform the show runs on; main picks the desktop or the headless one.
struct program_platform {
    system_services* sys;
    display* screen;
    sound_system* sound;
};

// main, once: runs the whole show and returns the exit code: 0 when the user
// or the show ended it, 1 when a set-up step failed (no video output, a data
// file missing, no sound device, an unusable dump directory) or a capture
// could not be made (no module, no ffmpeg, a write that failed), 128 + the
// signal's number when SIGINT, SIGTERM or SIGHUP ended it (in order, at any
// point, message boxes included; the log closed with its last line once the
// video output was set up).
int run_program(const program_options& options, const program_platform& platform);

// Start-up's steps 8 to 12, once the sound device is up: the module loaded,
// the output started, the position scaler set to 256, the two textures made
// from their sources, the module played. The music handle (0 if the module
// did not load).
uint32_t start_music_and_textures(sound_system& sound, const char* module_path, const uint8_t* clif_source,
                                  const uint8_t* worms_source, texture& clif_texture, texture& worms_texture);

// Start-up: reads up to `size` bytes of DIR/name into the zeroed buffer (a
// short file leaves the rest zero, the bytes past `size` of a long one are not
// read). False, with the buffer all zero and the reason in `reason` (when not
// null), if it is not a regular file that can be read: missing, unreadable, a
// directory, a FIFO, a device. Never blocks on a FIFO.
bool read_data_file(const char* path, uint8_t* buffer, int32_t size, std::string* reason = nullptr);
