/*
 * Writes lines to a C stream that the object owns, flushing after the first line and each message;
 * a null stream turns every call into a no-op.
 */
#include "engine/support/logfile.h"

#include "engine/support/hirestimer.h"

logfile::logfile(const char* path, const hirestimer* timer) : logfile(std::fopen(path, "w"), timer) {}

logfile::logfile(std::FILE* file, const hirestimer* timer) : file_(file), timer_(timer) {
    if (!file_) return;
    std::fputs("logfile starts.\n", file_);
    std::fflush(file_);
}

logfile::~logfile() {
    if (file_) std::fclose(file_);
}

void logfile::message(const char* text) {
    if (!text || !file_) return;
    if (timer_) std::fprintf(file_, "[%6.4f] ", timer_->seconds());
    std::fputs(text, file_);
    std::fflush(file_);
}

void logfile::close() {
    if (!file_) return;
    std::fputs("every logfile,sadly,ends.\n", file_);
    std::fclose(file_);
    // Keeps the destructor from closing the stream again, and makes later calls do nothing.
    file_ = nullptr;
}
