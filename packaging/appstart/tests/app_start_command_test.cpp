/*
 * Tests ParseAppStartCommand and WindowsPath. The accepted texts are forms the launcher writes,
 * including Windows separators and an editor's line end; each gives a program joined with '/' and
 * its options in order. The refused texts cover paths that leave or skip the game folder and words
 * that are not plain options. Each refused text must fail with a reason and an empty program.
 */
#include <gtest/gtest.h>

#include "AppStartCommand.h"

using appstart::AppStartCommand;
using appstart::ParseAppStartCommand;

TEST(AppStartCommand, TheLaunchersOwnTextsAreRunAsWritten) {
    struct Case {
        const char* text;
        const char* program;
        std::vector<std::string> options;
    };
    // The last case has no options and is accepted with an empty list.
    for (const Case& c : {
             Case{"./PatchClient/BankB/LarkLauncher.exe -r",
                  "PatchClient/BankB/LarkLauncher.exe",
                  {"-r"}},
             Case{"./PatchClient/BankA/LarkLauncher -r -1 -s",
                  "PatchClient/BankA/LarkLauncher",
                  {"-r", "-1", "-s"}},
             // A line end from an editor, and Windows separators.
             Case{".\\PatchClient\\BankB\\LarkLauncher.exe -r\r\n",
                  "PatchClient/BankB/LarkLauncher.exe",
                  {"-r"}},
             Case{"./PatchClient/BankB/LarkLauncher.exe", "PatchClient/BankB/LarkLauncher.exe", {}},
         }) {
        AppStartCommand command;
        std::string reason;
        ASSERT_TRUE(ParseAppStartCommand(c.text, command, reason)) << c.text << ": " << reason;
        EXPECT_EQ(command.program, c.program);
        EXPECT_EQ(command.options, c.options);
    }
    EXPECT_EQ(appstart::WindowsPath("PatchClient/BankB/LarkLauncher.exe"),
              "PatchClient\\BankB\\LarkLauncher.exe");
}

TEST(AppStartCommand, AnythingThatLeavesTheGameFolderOrIsNotAnOptionIsRefused) {
    // Each text fails at a different check. Empty or blank text has no program. A missing "./", an
    // absolute path or a drive fails the prefix test. "..", ".", "//" and ':' fail in
    // SplitInsideRoot. Quotes, ';', '&', '|' and a lone '-' fail IsOption.
    for (const char* text : {
             "",
             "   \r\n",
             "PatchClient/BankB/LarkLauncher.exe -r",  // no "./"
             "/bin/sh -c id",
             "C:\\Windows\\System32\\cmd.exe /c del",
             "./C:/Windows/notepad.exe -r",
             "./../../outside.exe -r",
             "./PatchClient/../../outside.exe -r",
             "./PatchClient//BankB/LarkLauncher.exe -r",
             "./PatchClient/./BankB/LarkLauncher.exe -r",
             "./PatchClient/BankB/LarkLauncher.exe -r;calc",
             "./PatchClient/BankB/LarkLauncher.exe -r & calc",
             "./PatchClient/BankB/LarkLauncher.exe \"-r\"",
             "./PatchClient/BankB/LarkLauncher.exe -",
             "./PatchClient/BankB/LarkLauncher.exe -r|more",
         }) {
        AppStartCommand command;
        std::string reason;
        EXPECT_FALSE(ParseAppStartCommand(text, command, reason)) << text;
        EXPECT_FALSE(reason.empty()) << text;
        // The program must be empty even when the path itself was accepted and only an option
        // failed.
        EXPECT_TRUE(command.program.empty()) << text;
    }
}
