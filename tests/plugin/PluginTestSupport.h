// Shared by the plug-in tests: a fixture that gives every test a fresh HOME,
// XDG_CONFIG_HOME and XDG_DATA_HOME before anything is loaded, and runs
// without a display (processing must not need one).
#pragma once

#include "VstHost.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace plugin_tests {

class FreshHomeTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "lyrant-plugin-test-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root = pattern;
        home = root / "home";
        std::filesystem::create_directories(home / ".config");
        std::filesystem::create_directories(home / ".local" / "share");
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "DISPLAY"}) {
            const char* value = std::getenv(name);
            saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        }
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
        setenv("XDG_DATA_HOME", (home / ".local" / "share").c_str(), 1);
        unsetenv("DISPLAY");
    }

    void TearDown() override {
        for (const auto& [name, value] : saved) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }

    std::filesystem::path root, home;

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

inline bool fileExists(const char* path) { return std::filesystem::exists(path); }

inline std::string asText(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

}  // namespace plugin_tests
