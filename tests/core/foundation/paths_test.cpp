#include "core/foundation/paths.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;
using namespace talvern;

namespace {

// Scratch folders of the capture mode and the admin tool: a new folder each
// time, never one that someone made in advance under a name they could guess.
TEST(UniqueTempDir, EachCallMakesANewPrivateFolder) {
    const fs::path a = paths::make_unique_temp_dir("talvern_paths_test_");
    const fs::path b = paths::make_unique_temp_dir("talvern_paths_test_");
    EXPECT_NE(a, b);
    for (const auto& dir : {a, b}) {
        EXPECT_EQ(dir.parent_path(), fs::temp_directory_path());
        EXPECT_EQ(paths::to_utf8(dir.filename()).rfind("talvern_paths_test_", 0), 0u);
        EXPECT_TRUE(fs::is_directory(dir));
        EXPECT_TRUE(fs::is_empty(dir));
        EXPECT_EQ(fs::status(dir).permissions() & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
    }
    fs::remove_all(a);
    fs::remove_all(b);
}

}  // namespace
