// The start-up trace: fixed first and last lines, stamped and flushed messages.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "engine/support/hirestimer.h"
#include "engine/support/logfile.h"
#include "fake_system.h"
#include "test_dir.h"

namespace {

// Checks the exact bytes a logfile leaves on disk. SetUp gives each test a directory and a path in
// it, the test body writes through a local logfile, and contents() reads the file back for
// comparison as one string. The logfile is destroyed when the body ends, before TearDown removes
// the directory.
class LogFile : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fresh_test_dir("raydemo_log_");
        path_ = (dir_ / "avri.log").string();
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    // Opens the file anew on each call, in binary so that line ends are compared untranslated.
    std::string contents() const {
        std::ifstream in(path_, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::filesystem::path dir_;
    std::string path_;
};

}  // namespace

TEST_F(LogFile, EmptyLogHoldsExactlyTheTwoFixedLines) {
    // The temporary stream closes at the end of this statement, so the old text is on disk before
    // the logfile opens.
    std::ofstream(path_) << "an older run's log\n";
    logfile log(path_.c_str());
    log.close();
    EXPECT_EQ(contents(), "logfile starts.\nevery logfile,sadly,ends.\n");
}

TEST_F(LogFile, MessagesAreStampedWithTheTimerAndWrittenVerbatim) {
    fake_system sys;
    sys.frequency = 10'000;
    sys.counter = 0;
    hirestimer timer(sys);
    logfile log(path_.c_str(), &timer);
    sys.counter = 123;  // 0.0123 s
    log.message("building LUT for 16->32bit conversion...\n");
    sys.counter = 123'456;  // 12.3456 s
    log.message("100% %s %d %n\n");  // not a format
    // Back at the starting count, so the stamp is 0.0000.
    sys.counter = 0;
    log.message("Sorry, no line end");
    // A null message adds nothing, not even a stamp.
    log.message(nullptr);
    log.close();
    EXPECT_EQ(contents(),
              "logfile starts.\n"
              "[0.0123] building LUT for 16->32bit conversion...\n"
              "[12.3456] 100% %s %d %n\n"
              "[0.0000] Sorry, no line end"
              "every logfile,sadly,ends.\n");
}

TEST_F(LogFile, WithoutTimerMessagesHaveNoStamp) {
    logfile log(path_.c_str());
    log.message("done...\n");
    log.close();
    EXPECT_EQ(contents(), "logfile starts.\ndone...\nevery logfile,sadly,ends.\n");
}

TEST_F(LogFile, EveryMessageIsOnDiskAtOnceAndAnUnclosedLogHasNoLastLine) {
    {
        logfile log(path_.c_str());
        log.message("set...\n");
        // Read while the log is still open, so text left in a buffer would fail here.
        EXPECT_EQ(contents(), "logfile starts.\nset...\n") << "a crash must not lose a message";
    }  // destroyed without close, as on the sound-failure path
    EXPECT_EQ(contents(), "logfile starts.\nset...\n");
}

TEST_F(LogFile, UnopenableFileDropsEverythingQuietly) {
    // The parent folder is not created, so the open fails.
    std::string bad = (dir_ / "missing" / "avri.log").string();
    logfile log(bad.c_str());
    EXPECT_FALSE(log.is_open());
    log.message("done...\n");
    log.close();
    EXPECT_FALSE(std::filesystem::exists(bad));
}
