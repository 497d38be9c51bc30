// The log file and its directory are the user's alone, and a link or other
// file planted at the log's name is refused instead of followed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <string>

#include "support/temp_dir.hpp"
#include "tessary/guiutil.hpp"
#include "tessary/logging.hpp"

namespace {

namespace fs = std::filesystem;
using tessary::logging::FileLogger;
using tessary::logging::Level;

// Gives each test its own temporary tree. Member order matters: root is initialised from tmp, so
// tmp must be declared first.
class LogFilePrivacy : public testing::Test {
protected:
    void SetUp() override {
        // Only the path is set here. None of the three levels exists yet, so a test either creates
        // them or leaves that to the code under test.
        dir = root / "share" / "quenlor" / "velmont";
        // The usual umask: without care, new files would be readable by all.
        old_umask = umask(022);
    }
    // The umask belongs to the whole process, so it is put back for the tests that follow.
    void TearDown() override { umask(old_umask); }

    // Uses lstat, so a link is reported as itself and not as its target. The mask keeps the set-id
    // and sticky bits, which makes any of them fail the comparison.
    static unsigned mode_of(const fs::path& p) {
        struct stat st {};
        EXPECT_EQ(lstat(p.c_str(), &st), 0) << p;
        return st.st_mode & 07777;
    }
    static std::string contents(const fs::path& p) {
        std::ifstream in(p);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    void write(const fs::path& p, const std::string& text) const { std::ofstream(p) << text; }

    support::TempDir tmp{"velmont-logpriv"};
    fs::path root = tmp.path(), dir;
    mode_t old_umask = 0;
};

TEST_F(LogFilePrivacy, NewDirectoriesAndFileAreTheUsersAlone) {
    testing::internal::CaptureStdout();
    auto path = tessary::guiutil::log_file_name_in(dir);
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(path.has_value());
    // Parents created on the way must be private too, not just the last directory.
    for (const fs::path& d : {root / "share", root / "share" / "quenlor", dir}) EXPECT_EQ(mode_of(d), 0700u) << d;
    auto logger = FileLogger::create(*path, Level::Warn);
    ASSERT_TRUE(logger.has_value()) << logger.error();
    EXPECT_EQ(mode_of(*path), 0600u);
}

TEST_F(LogFilePrivacy, AnEarlierOpenDirectoryAndFileAreNarrowedAndTheFileEmptied) {
    fs::create_directories(dir);
    // Set with chmod so that the starting modes do not depend on the umask.
    chmod(dir.c_str(), 0755);
    write(dir / "log.txt", "old lines\n");
    chmod((dir / "log.txt").c_str(), 0644);
    testing::internal::CaptureStdout();
    auto path = tessary::guiutil::log_file_name_in(dir);
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(path.has_value());
    // Checked before the logger exists: the directory is narrowed while the name is worked out,
    // the file only when it is opened.
    EXPECT_EQ(mode_of(dir), 0700u);
    auto logger = FileLogger::create(*path, Level::Warn);
    ASSERT_TRUE(logger.has_value()) << logger.error();
    EXPECT_EQ(mode_of(*path), 0600u);
    EXPECT_EQ(contents(*path), "");
}

TEST_F(LogFilePrivacy, SomethingPlantedAtTheNameIsRefusedAndLeftAlone) {
    fs::create_directories(dir);
    const fs::path victim = root / "victim.txt";
    const fs::path log = dir / "log.txt";
    struct Case {
        const char* what;
        std::function<void()> plant;
        const char* error;
    };
    // The texts are the system's own messages. Opening a symbolic link without following it fails
    // with the first, and opening a pipe for writing without waiting, while nobody reads, fails
    // with the last. A hard link looks like a plain file, and only its link count of two gives it
    // away.
    const Case cases[] = {
        {"symbolic link to a file", [&] { fs::create_symlink(victim, log); }, "Too many levels of symbolic links"},
        {"dangling symbolic link", [&] { fs::create_symlink(root / "absent.txt", log); },
         "Too many levels of symbolic links"},
        {"second name of another file", [&] { fs::create_hard_link(victim, log); }, "Too many links"},
        {"named pipe", [&] { ASSERT_EQ(mkfifo(log.c_str(), 0600), 0); }, "No such device or address"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write(victim, "precious\n");
        chmod(victim.c_str(), 0644);
        c.plant();
        // A pipe must not make the start wait for a reader.
        auto logger = FileLogger::create(log, Level::Warn);
        ASSERT_FALSE(logger.has_value());
        EXPECT_NE(logger.error().find(c.error), std::string::npos) << logger.error();
        // A hard link shares contents and mode with the victim, so emptying or narrowing the log
        // before the refusal would show here.
        EXPECT_EQ(contents(victim), "precious\n");
        EXPECT_EQ(mode_of(victim), 0644u);
        // Creating a file through the dangling link would have made its target.
        EXPECT_FALSE(fs::exists(root / "absent.txt"));
        // Removes just the planted name, leaving the victim in place and the name free for the
        // next case.
        fs::remove(log);
    }
}

}  // namespace
