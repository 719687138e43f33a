// How a preview build's end is read: sitro's own exit status, or what kept
// it from ending on its own.

#include <gtest/gtest.h>

#include "serve/build.h"
#include "support.h"

namespace {

using serve_test::ScratchSite;

// The scripts are written and run by relative path, so this relies on ScratchSite making its
// folder the working directory.
TEST(ServeBuild, ExitStatusIsPassedOnAndOtherEndsAreErrors) {
    ScratchSite site;
    site.write("succeeds", "#!/bin/sh\nexit 0\n");
    site.write("fails", "#!/bin/sh\nexit 1\n");
    // The shell sends SIGKILL to its own process id, so there is no exit status to pass on.
    site.write("killed", "#!/bin/sh\nkill -KILL $$\n");
    for (const char* script : {"succeeds", "fails", "killed"})
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);

    const BuildOutcome succeeds = runBuild("./succeeds");
    EXPECT_EQ(succeeds.exitStatus, 0);
    EXPECT_FALSE(succeeds.error);
    const BuildOutcome fails = runBuild("./fails");
    EXPECT_EQ(fails.exitStatus, 1);
    EXPECT_FALSE(fails.error) << "failure records are sitro's to report";
    const BuildOutcome killed = runBuild("./killed");
    ASSERT_TRUE(killed.error);
    EXPECT_NE(killed.error->message.find("signal"), std::string::npos) << killed.error->message;
    // No script of this name was written, so starting it fails, and the message carries the path
    // exactly as it was given.
    const BuildOutcome missing = runBuild("./missing");
    ASSERT_TRUE(missing.error);
    EXPECT_EQ(missing.error->message, "start ./missing: no such file or directory");
}

}  // namespace
