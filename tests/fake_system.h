#pragma once
// A scripted stand-in for the platform's message boxes, cursor and counter.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/system.h"

struct fake_system : system_services {
    bool frequency_ok = true;
    bool first_read_ok = true;
    int64_t frequency = 10'000'000;
    int64_t counter = 1'000;          // value of the next read
    int64_t step_per_read = 0;        // added after each read
    int reads = 0;
    message_answer answer = message_answer::no;  // of a yes_no box; not_shown for one that fails
    std::string failure;                          // box_failure() after a failed box
    std::vector<std::string> calls;   // "box CAPTION|TEXT", "cursor 0/1"

    message_answer message_box(const char* text, const char* caption, message_buttons buttons) override {
        calls.push_back(std::string("box ") + caption + "|" + text);
        return buttons == message_buttons::yes_no ? answer : message_answer::ok;
    }
    std::string box_failure() const override { return failure; }
    void show_cursor(bool visible) override { calls.push_back(visible ? "cursor 1" : "cursor 0"); }
    bool counter_frequency(int64_t* f) override {
        *f = frequency;
        return frequency_ok;
    }
    bool counter_read(int64_t* t) override {
        ++reads;
        if (reads == 1 && !first_read_ok) return false;
        *t = counter;
        counter += step_per_read;
        return true;
    }
};
