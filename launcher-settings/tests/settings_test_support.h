// A game root for the settings program's tests: <root>/PatchClient/BankA with the sample
// configuration, and a per-user store of its own.
#pragma once

#include <string>

#include "OsFile.h"
#include "PanelSettings.h"
#include "TempDir.h"
#include "UserRegistryStore.h"

namespace settingstest {

// The sample configuration's player key.
constexpr const char* kKey = "Software\\Halcyra\\Larkspur";

// Builds the game tree in a fresh temporary directory, with the bank folder and a copy of the
// sample configuration. The store sits under "config", beside "game", so store and game files
// never share a folder. dir is constructed before the constructor body runs, so Bank() already has
// its path there.
struct GameRoot {
    GameRoot() {
        HY_OS::CreateDirectories(Bank());
        std::string config;
        HY_OS::ReadWholeFile(SAMPLE_PATCH_CONFIG, config);
        HY_OS::WriteFileAtomic(Bank() + "/PatchConfig.xml", config);
    }
    std::string Root() const { return dir.Path("game"); }
    std::string Bank() const { return dir.Path("game/PatchClient/BankA"); }
    std::string StorePath() const { return dir.Path("config/Larkspur/UserRegistry.txt"); }
    LarkSettings::PanelPlaces Places() const {
        LarkSettings::PanelPlaces places;
        places.bankDirectory = Bank();
        places.storePath = StorePath();
        return places;
    }
    UserRegistryStore Store() const { return UserRegistryStore(StorePath()); }
    std::string Stored(const std::string& name) const {
        std::string value;
        return Store().ReadString(kKey, name, value) ? value : "<none>";
    }
    void Put(const std::string& relative, const std::string& text) const {
        std::string path = Root() + "/" + relative;
        // Parent folders are made first, so any relative path can be put.
        HY_OS::CreateDirectories(HY_OS::DirectoryPart(path));
        HY_OS::WriteFileAtomic(path, text);
    }
    std::string Read(const std::string& relative) const {
        std::string text;
        // "<missing>" marks a file that could not be read.
        return HY_OS::ReadWholeFile(Root() + "/" + relative, text) ? text : "<missing>";
    }

    hytest::TempDir dir;
};

}  // namespace settingstest
