// The set-up entry points (tools/install-deps, `make demo`), run against
// stand-ins for apt-get, dpkg-query, cmake and the program, so that no test
// installs or builds anything for real.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "run_program.h"

namespace brinvel {
namespace {

namespace fs = std::filesystem;
using testing::run_program;
using testing::RunResult;
using testing::slurp;

const fs::path kSource = BRINVEL_SOURCE_DIR;

class SetupTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = testing::make_temp_dir("brinvel-setup");
        fs::create_directories(dir / "bin");
    }
    void TearDown() override { fs::remove_all(dir); }

    // An executable shell script in the stand-in folder, first on PATH.
    void stub(const std::string& name, const std::string& body) {
        const fs::path path = dir / "bin" / name;
        std::ofstream(path) << "#!/bin/sh\n" << body;
        ::chmod(path.c_str(), 0755);
    }

    // Runs a shell command with the stand-ins first on PATH.
    RunResult shell(const std::string& command) {
        const std::string script = "PATH=\"$0/bin:$PATH\"; export PATH; " + command;
        return run_program({"/bin/sh", "-c", script, dir.string()});
    }

    std::vector<std::string> lines(const fs::path& path) {
        std::vector<std::string> out;
        std::ifstream in(path);
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }

    // Every package reads as missing, so the script goes on to apt-get. The
    // stand-in for apt-get logs its arguments; its update fails as a held lock
    // does for the first `locked` tries (all of them when negative), or with
    // another error when `other` is set.
    void fake_apt(int locked, bool other = false) {
        stub("dpkg-query", "exit 1\n");
        const std::string log = "'" + (dir / "apt.log").string() + "'";
        std::string apt = "echo \"$*\" >> " + log + "\n";
        apt += "case \"$*\" in *update*) ;; *) exit 0 ;; esac\n";
        if (other) apt += "echo 'E: Failed to fetch http://deb.debian.org' >&2; exit 100\n";
        apt += "n=$(grep -c update " + log + ")\n";
        apt += "if [ " + std::to_string(locked) + " -lt 0 ] || [ \"$n\" -le " + std::to_string(locked) + " ]; then\n";
        apt += "  echo 'E: Could not get lock /var/lib/apt/lists/lock. It is held by process 7 (apt-get)' >&2\n";
        apt += "  exit 100\nfi\n";
        stub("apt-get", apt);
    }

    fs::path dir;
};

TEST_F(SetupTest, InstallDepsWaitsForAnotherPackageManagersLock) {
    fake_apt(2);
    const RunResult r = shell("exec \"" + (kSource / "tools" / "install-deps").string() + "\"");
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    const auto calls = lines(dir / "apt.log");
    ASSERT_EQ(calls.size(), 4u) << r.out << r.err;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(calls[i], "-o DPkg::Lock::Timeout=900 update -qq");
    // The installation itself waits for dpkg's lock through apt's own timeout.
    EXPECT_TRUE(calls[3].starts_with("-o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends "))
        << calls[3];
    EXPECT_NE((calls[3] + " ").find(" cmake "), std::string::npos) << calls[3];
    EXPECT_NE(r.out.find("Waiting for another package manager to release its lock..."), std::string::npos) << r.out;
}

TEST_F(SetupTest, InstallDepsFailsAtOnceForOtherErrorsAndAfterItsTimeout) {
    fake_apt(0, true);
    RunResult r = shell("exec \"" + (kSource / "tools" / "install-deps").string() + "\"");
    EXPECT_NE(r.exit_code, 0);
    EXPECT_EQ(lines(dir / "apt.log").size(), 1u);
    EXPECT_NE(r.err.find("Failed to fetch"), std::string::npos) << r.err;

    fs::remove(dir / "apt.log");
    fake_apt(-1);
    r = shell("BRINVEL_APT_LOCK_TIMEOUT=2 exec \"" + (kSource / "tools" / "install-deps").string() + "\"");
    EXPECT_NE(r.exit_code, 0);
    const auto calls = lines(dir / "apt.log");
    EXPECT_GE(calls.size(), 2u);
    for (const std::string& call : calls) EXPECT_EQ(call, "-o DPkg::Lock::Timeout=2 update -qq");
    EXPECT_NE(r.err.find("Could not get lock"), std::string::npos) << r.err;
}

// `make demo` builds the program alone and writes into its own folder under
// the build directory; a folder named out, where a user may keep
// conversions, is left alone.
TEST_F(SetupTest, MakeDemoBuildsOnlyTheProgramAndDeletesNothingElse) {
    const fs::path work = dir / "work";
    fs::create_directories(work / "out");
    fs::create_directories(work / "build");
    fs::create_directory_symlink(kSource / "tools", work / "tools");
    fs::create_directory_symlink(kSource / "examples", work / "examples");
    std::ofstream(work / "out" / "mine.csv") << "a user's conversion";
    std::ofstream(work / "build" / "keep.txt") << "kept";
    stub("dpkg-query", "printf 'install ok installed'\n");
    const std::string log = (dir / "calls.log").string();
    // The build writes a stand-in program that logs how the demo runs it.
    stub("cmake", "echo \"cmake $*\" >> '" + log + "'\n" +
                      "if [ \"$1\" = --build ]; then\n"
                      "  printf '#!/bin/sh\\necho \"brinvel $*\" >> \"" + log + "\"\\nmkdir -p \"$3\"\\n' > \"$2/brinvel\"\n"
                      "  chmod +x \"$2/brinvel\"\n"
                      "fi\n");
    const RunResult r = shell("cd \"$0/work\" && exec make -f \"" + (kSource / "Makefile").string() + "\" demo JOBS=2");
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    const auto calls = lines(log);
    ASSERT_EQ(calls.size(), 3u) << r.out << r.err;
    EXPECT_EQ(calls[1], "cmake --build build -j 2 --target brinvel");
    EXPECT_EQ(calls[2], "brinvel --rescue-run examples build/demo");
    EXPECT_EQ(slurp(work / "out" / "mine.csv"), "a user's conversion");
    EXPECT_EQ(slurp(work / "build" / "keep.txt"), "kept");
    EXPECT_TRUE(fs::is_directory(work / "build" / "demo"));
}

}  // namespace
}  // namespace brinvel
