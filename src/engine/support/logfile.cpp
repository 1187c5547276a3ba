#include "engine/support/logfile.h"

#include "engine/support/hirestimer.h"

logfile::logfile(const char* path) : logfile(std::fopen(path, "w")) {}

logfile::logfile(std::FILE* file) : file_(file) {
    if (!file_) return;
    std::fputs("logfile starts.\n", file_);
    std::fflush(file_);
}

logfile::~logfile() {
    if (file_) std::fclose(file_);
}

void logfile::message(const char* text) {
    if (!text || !file_) return;
    if (program_timer) std::fprintf(file_, "[%6.4f] ", program_timer->seconds());
    std::fputs(text, file_);
    std::fflush(file_);
}

void logfile::close() {
    if (!file_) return;
    std::fputs("every logfile,sadly,ends.\n", file_);
    std::fclose(file_);
    file_ = nullptr;
}
