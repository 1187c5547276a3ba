#pragma once
// What the engine's support objects need from the machine: message boxes, the
// mouse cursor and the high-resolution counter. The platform implements it;
// start-up, the timer and the video output call it.
#include <cstdint>
#include <string>

enum class message_buttons { ok, yes_no };
enum class message_answer { ok, yes, no, not_shown };

class system_services {
public:
    virtual ~system_services() = default;

    // Modal message box without owner window. A box that is closed answers no
    // (yes_no) or ok. One that cannot be shown answers not_shown, and
    // box_failure() tells why: the caller of a yes_no box says on the terminal
    // what it does instead; an ok box's text is on the terminal already, and
    // the platform adds there that its box is missing.
    virtual message_answer message_box(const char* text, const char* caption, message_buttons buttons) = 0;
    virtual std::string box_failure() const = 0;

    // Whether a box can appear at all (there is a display to show it on).
    virtual bool boxes_shown() const { return true; }

    // Start-up hides the cursor in full screen and shows it again at shutdown.
    virtual void show_cursor(bool visible) = 0;

    // The monotonic high-resolution counter; false when the platform has none.
    virtual bool counter_frequency(int64_t* ticks_per_second) = 0;
    virtual bool counter_read(int64_t* ticks) = 0;
};
