// Which desktop program shows a start-up problem, and when none is used.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <optional>

#include "OsEnv.h"
#include "StartupMessageBox.h"
#include "launcher_test_support.h"

namespace {

using launcher_test::TempDirectory;
using launcher_test::WriteFile;

// Sets the variables for the test's lifetime and puts the old values back afterwards.
class ScopedEnvironment {
  public:
    // Only the first Set of a name records its old value, so a later Set cannot overwrite what the
    // destructor restores. An empty value unsets the variable rather than setting it to empty.
    void Set(const std::string& name, const std::string& value) {
        if (!m_saved.count(name)) {
            std::string old;
            m_saved[name] =
                HY_OS::GetEnv(name, old) ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value.empty())
            HY_OS::UnsetEnv(name);
        else
            HY_OS::SetEnv(name, value);
    }
    ~ScopedEnvironment() {
        for (const auto& [name, value] : m_saved) {
            if (value)
                HY_OS::SetEnv(name, *value);
            else
                HY_OS::UnsetEnv(name);
        }
    }

  private:
    std::map<std::string, std::optional<std::string>> m_saved;
};

// PATH holds only the temporary directory, so the only programs that can be found are the scripts
// written there.
TEST(StartupMessageBox, ZenityFirstThenXmessageOnlyWithADisplayAndNeverWhenRefused) {
    TempDirectory dir;
    std::string xmessage = dir.Path() + "/xmessage";
    WriteFile(xmessage, "#!/bin/sh\n");
    ::chmod(xmessage.c_str(), 0755);
    ScopedEnvironment environment;
    environment.Set("PATH", dir.Path());
    environment.Set("DISPLAY", "");
    environment.Set("WAYLAND_DISPLAY", "");
    environment.Set("LARK_NO_MESSAGE_BOX", "");
    // xmessage is present, but with neither DISPLAY nor WAYLAND_DISPLAY set no command is chosen.
    EXPECT_TRUE(StartupMessageBoxCommand("Larkspur launcher", "broken").empty());

    environment.Set("WAYLAND_DISPLAY", "wayland-0");
    std::vector<std::string> command = StartupMessageBoxCommand("Larkspur launcher", "broken");
    ASSERT_FALSE(command.empty());
    EXPECT_EQ(command.front(), xmessage);
    EXPECT_EQ(command.back(), "broken");

    std::string zenity = dir.Path() + "/zenity";
    WriteFile(zenity, "#!/bin/sh\n");
    ::chmod(zenity.c_str(), 0755);
    // Once zenity exists it is chosen over xmessage. The text travels as one --text= argument, and
    // --no-markup among the arguments keeps the tags from being read as markup.
    command = StartupMessageBoxCommand("Larkspur launcher", "<b>not markup</b>");
    ASSERT_FALSE(command.empty());
    EXPECT_EQ(command.front(), zenity);
    EXPECT_EQ(command.back(), "--text=<b>not markup</b>");
    EXPECT_NE(std::find(command.begin(), command.end(), "--no-markup"), command.end());

    // With LARK_NO_MESSAGE_BOX at 1, neither a command nor a box is given, even with a display and
    // zenity present.
    environment.Set("LARK_NO_MESSAGE_BOX", "1");
    EXPECT_TRUE(StartupMessageBoxCommand("Larkspur launcher", "broken").empty());
    EXPECT_FALSE(ShowStartupMessageBox("Larkspur launcher", "broken"));
}

}  // namespace
