#include "core/foundation/config.h"
#include "core/foundation/path_text.h"
#include "core/foundation/paths.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include <cstdlib>

namespace fs = std::filesystem;
using namespace talvern;
using talvern::testing::TempDir;

namespace {

const char* kTypes =
    "contract_types:\n"
    "  nda: {label: NDA}\n";

struct ConfigFixture : ::testing::Test {
    TempDir dir;
    void SetUp() override {
        paths::set_program_dir(dir.path() / "prog");
        fs::create_directories(dir.path() / "prog");
        clear_config_cache();
        unsetenv("TALVERN_CAPTURE_DB");
    }
    void TearDown() override {
        paths::set_program_dir({});
        clear_config_cache();
        unsetenv("TALVERN_CAPTURE_DB");
    }
    std::string roots(bool with_users = true) const {
        return "storage_root_general: \"" + paths::to_utf8(dir / "g") + "\"\nstorage_root_legal_only: \"" +
               paths::to_utf8(dir / "l") + "\"\n" + (with_users ? "legal_users: [houmu]\n" : "");
    }
};

TEST_F(ConfigFixture, NormalisesListsAndKeepsTypeOrder) {
    AppConfig cfg = parse_config_text(roots(false) +
                                      "accepted_extensions: [PDF, .Docx]\n"
                                      "legal_users: ['  Taro.Yamada ', HANAKO]\n"
                                      "legal_groups: [' 法務部 ']\n"
                                      "extra_holidays: [2026-12-29, '2026-12-30']\n"
                                      "contract_types:\n"
                                      "  saas_review: {label: SaaS}\n"
                                      "  nda: plain\n"
                                      "  dpa:\n"
                                      "    items: [{label: 一}, {key: k2, required: no, help: h}]\n");
    EXPECT_EQ(cfg.accepted_extensions, (std::vector<std::string>{".pdf", ".docx"}));
    EXPECT_EQ(cfg.legal_users, (std::vector<std::string>{"taro.yamada", "hanako"}));
    EXPECT_EQ(cfg.legal_groups, (std::vector<std::string>{"法務部"}));
    EXPECT_EQ(cfg.extra_holidays, (std::vector<std::string>{"2026-12-29", "2026-12-30"}));
    ASSERT_EQ(cfg.contract_types.size(), 3u);
    EXPECT_EQ(cfg.contract_types[0].code, "saas_review");
    EXPECT_EQ(cfg.contract_types[1].label, "nda");  // not a mapping: label is the code
    EXPECT_TRUE(cfg.contract_types[1].items.empty());
    const auto& items = cfg.contract_types[2].items;
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].key, "item_0");
    EXPECT_EQ(items[0].label, "一");
    EXPECT_TRUE(items[0].required);
    EXPECT_EQ(items[1].key, "k2");
    EXPECT_EQ(items[1].label, "k2");
    EXPECT_FALSE(items[1].required);
    EXPECT_EQ(items[1].help, "h");
    EXPECT_EQ(cfg.contract_type_label("dpa"), "dpa");
    EXPECT_EQ(cfg.contract_type_label("unknown"), "unknown");
}

// An unquoted YAML date is a date whatever its zeros; it becomes the
// calendar's YYYY-MM-DD text. Quoted text is kept as written.
TEST_F(ConfigFixture, HolidaysBecomeFullDateText) {
    struct Case {
        const char* yaml;
        std::string expected;
    } cases[] = {
        {"2026-12-29", "2026-12-29"},
        {"2026-1-5", "2026-01-05"},
        {"2027-01-4", "2027-01-04"},
        {"'2026-12-30'", "2026-12-30"},
        {"'2026-1-5'", "2026-1-5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.yaml);
        AppConfig cfg = parse_config_text(roots() + kTypes + "extra_holidays: [" + c.yaml + "]\n");
        EXPECT_EQ(cfg.extra_holidays, std::vector<std::string>{c.expected});
    }
    EXPECT_THROW(parse_config_text(roots() + kTypes + "extra_holidays: [2026-2-30]\n"), ConfigValueError);
}

TEST_F(ConfigFixture, DefaultsWhenKeysAbsent) {
    AppConfig cfg = parse_config_text(roots() + kTypes);
    EXPECT_EQ(cfg.request_id_prefix, "KQ");
    EXPECT_EQ(cfg.sla_business_days, 5);
    EXPECT_EQ(cfg.sla_days_after_unblock, 4);
    EXPECT_EQ(cfg.accepted_extensions.size(), 15u);
    EXPECT_EQ(cfg.accepted_extensions.front(), ".pdf");
    EXPECT_EQ(cfg.accepted_extensions.back(), ".jpeg");
    EXPECT_EQ(cfg.sensitivity_keywords.size(), 10u);
    EXPECT_EQ(cfg.sensitivity_types, (std::vector<std::string>{"nda"}));
    EXPECT_EQ(cfg.max_file_size_mb, 50);
    EXPECT_EQ(cfg.retry_max_attempts, 6);
    EXPECT_DOUBLE_EQ(cfg.retry_base_wait_sec, 0.5);
    EXPECT_EQ(cfg.path_max_length, 240);
    EXPECT_EQ(cfg.idle_timeout_minutes, 15);
    EXPECT_FALSE(cfg.single_legal_mode);
}

TEST_F(ConfigFixture, DynamicDpaItemsHaveTheirOwnDefaults) {
    AppConfig cfg = parse_config_text(roots() + kTypes + "dynamic_forms:\n  dpa:\n    items: [{required: false}, {key: x, label: X}]\n  other: {items: [{key: y}]}\n");
    ASSERT_EQ(cfg.dpa_items.size(), 2u);
    EXPECT_EQ(cfg.dpa_items[0].key, "dpa_item_0");
    EXPECT_EQ(cfg.dpa_items[0].label, "");
    EXPECT_FALSE(cfg.dpa_items[0].required);
    EXPECT_EQ(cfg.dpa_items[1].label, "X");
}

TEST_F(ConfigFixture, RelativeRootResolvesAgainstProgramFolder) {
    AppConfig cfg = parse_config_text("storage_root_general: ./Data\n");
    EXPECT_EQ(fs::path(cfg.storage_root_general), fs::weakly_canonical(dir.path() / "prog" / "Data"));
    EXPECT_EQ(resolve_path(""), "");
    EXPECT_EQ(resolve_path("/a/b/../c/"), "/a/c");
}

// A root's own separator stays: "Z:" alone names the drive's current folder,
// so a mapped share's root "Z:\" would become a different folder per PC.
TEST(PathText, TrailingSeparatorsGoExceptARootsOwn) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/", "/"},
        {"/a/c/", "/a/c"},
        {"/a/c//", "/a/c"},
        {"Z:\\", "Z:\\"},
        {"z:/", "z:/"},
        {"Z:\\\\", "Z:\\"},
        {"C:\\cases\\", "C:\\cases"},
        {"\\\\server\\share\\", "\\\\server\\share"},
        {"1:\\", "1:"},
        {"", ""},
    };
    for (const auto& [raw, expected] : cases) {
        SCOPED_TRACE(raw);
        EXPECT_EQ(without_trailing_separators(raw), expected);
    }
}

// A relative path is resolved through links; an absolute one is only tidied,
// so a root reached through a link keeps the name the file gives it.
TEST_F(ConfigFixture, OnlyRelativePathsFollowLinks) {
    fs::create_directories(dir / "real");
    fs::create_directory_symlink(dir / "real", dir / "prog" / "link");
    const std::string via_link = paths::to_utf8(dir / "prog" / "link" / "cases");
    struct Case {
        const char* name;
        std::string raw;
        std::string expected;
    } cases[] = {
        {"absolute through a link", via_link, via_link},
        {"absolute with dot segments", paths::to_utf8(dir / "prog" / "." / "link" / "x" / ".." / "cases") + "/", via_link},
        {"relative through a link", "./link/cases", paths::to_utf8(fs::canonical(dir / "real") / "cases")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(resolve_path(c.raw), c.expected);
    }
}

TEST_F(ConfigFixture, DatabasePathRules) {
    AppConfig cfg;
    EXPECT_EQ(fs::path(cfg.resolved_db_path()), dir.path() / "prog" / "talvern.db");
    cfg.storage_root_general = "/share/root";
    EXPECT_EQ(cfg.resolved_db_path(), "/share/root/talvern.db");
    cfg.db_path = "/explicit/x.db";
    EXPECT_EQ(cfg.resolved_db_path(), "/explicit/x.db");
    setenv("TALVERN_CAPTURE_DB", "/tmp/capture.db", 1);
    EXPECT_EQ(cfg.resolved_db_path(), "/tmp/capture.db");
    setenv("TALVERN_CAPTURE_DB", "", 1);
    EXPECT_EQ(cfg.resolved_db_path(), "/explicit/x.db");
}

struct ValidationCase {
    const char* name;
    std::string yaml;
    std::vector<std::string> problems;
};

TEST_F(ConfigFixture, ValidationReportsEveryProblemInOrder) {
    const std::string all_missing_roots = "legal_users: [a]\n" + std::string(kTypes);
    std::vector<ValidationCase> cases = {
        {"empty file", "",
         {"storage_root_general が未設定です。", "storage_root_legal_only が未設定です。",
          "legal_users が空です。法務ユーザーを 1 名以上設定してください。",
          "contract_types が未設定です。8 類型を設定してください。"}},
        {"list at top level", "- a\n- b\n",
         {"storage_root_general が未設定です。", "storage_root_legal_only が未設定です。",
          "legal_users が空です。法務ユーザーを 1 名以上設定してください。",
          "contract_types が未設定です。8 類型を設定してください。"}},
        {"only contract types empty", roots() + "contract_types: {}\n",
         {"contract_types が未設定です。8 類型を設定してください。"}},
        {"two numbers below one", roots() + kTypes + "sla_business_days: 0\nretry_max_attempts: 0\n",
         {"sla_business_days は 1 以上にしてください。", "retry_max_attempts は 1 以上にしてください。"}},
        {"empty legal_users", roots(false) + kTypes + "legal_users: []\n",
         {"legal_users が空です。法務ユーザーを 1 名以上設定してください。"}},
        {"legal_users with no value", roots(false) + kTypes + "legal_users:\n",
         {"legal_users が空です。法務ユーザーを 1 名以上設定してください。"}},
        {"roots missing", all_missing_roots, {"storage_root_general が未設定です。", "storage_root_legal_only が未設定です。"}},
        {"idle timeout zero is valid", roots() + kTypes + "idle_timeout_minutes: 0\n", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AppConfig cfg = parse_config_text(c.yaml);
        EXPECT_EQ(validate_config(cfg), c.problems);
    }
}

// Each bounded number at its limit (accepted) and one step beyond it (its
// line), and several beyond at once in the order of the keys.
TEST_F(ConfigFixture, NumbersOutsideTheirBoundsAreReported) {
    const std::string base = roots() + kTypes;
    const std::string sla = "sla_business_days は 365 以下にしてください。";
    const std::string unblock = "sla_days_after_unblock は 365 以下にしてください。";
    const std::string size = "max_file_size_mb は 1 以上にしてください。";
    const std::string attempts = "retry_max_attempts は 20 以下にしてください。";
    const std::string wait = "retry_base_wait_sec は 0 以上 10 以下にしてください。";
    const std::string path = "path_max_length は 100 以上 32767 以下にしてください。";
    const std::string idle = "idle_timeout_minutes は 1440 以下にしてください。";
    const std::vector<ValidationCase> cases = {
        {"all at their limits",
         base + "sla_business_days: 365\nsla_days_after_unblock: 365\nmax_file_size_mb: 1\nretry_max_attempts: 20\n"
                "retry_base_wait_sec: 0\npath_max_length: 100\nidle_timeout_minutes: 1440\n",
         {}},
        {"other ends", base + "retry_base_wait_sec: 10\npath_max_length: 32767\nsla_days_after_unblock: 0\n", {}},
        {"sla_business_days", base + "sla_business_days: 366\n", {sla}},
        {"the freezing value", base + "sla_business_days: 100000000\n", {sla}},
        {"sla_days_after_unblock", base + "sla_days_after_unblock: 366\n", {unblock}},
        {"max_file_size_mb", base + "max_file_size_mb: 0\n", {size}},
        {"retry_max_attempts", base + "retry_max_attempts: 21\n", {attempts}},
        {"retry_base_wait_sec negative", base + "retry_base_wait_sec: -1\n", {wait}},
        {"retry_base_wait_sec large", base + "retry_base_wait_sec: 10.5\n", {wait}},
        {"retry_base_wait_sec not a number", base + "retry_base_wait_sec: nan\n", {wait}},
        {"path_max_length short", base + "path_max_length: 99\n", {path}},
        {"path_max_length long", base + "path_max_length: 32768\n", {path}},
        {"idle_timeout_minutes", base + "idle_timeout_minutes: 35792\n", {idle}},
        {"in order",
         roots(false) + "contract_types: {}\nidle_timeout_minutes: 1441\npath_max_length: 5\nretry_base_wait_sec: 11\n"
                        "retry_max_attempts: 99\nmax_file_size_mb: -3\nsla_days_after_unblock: 400\nsla_business_days: 400\n",
         {"legal_users が空です。法務ユーザーを 1 名以上設定してください。", sla, unblock, size, attempts, wait, path,
          "contract_types が未設定です。8 類型を設定してください。", idle}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(validate_config(parse_config_text(c.yaml)), c.problems);
    }
}

TEST_F(ConfigFixture, TruthValuesReadTheSameQuotedOrNot) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"false", false}, {"\"false\"", false}, {"'False'", false}, {"\"no\"", false}, {"NO", false},
        {"'off'", false}, {"\"0\"", false},     {"\"\"", false},     {"true", true},     {"\"true\"", true},
        {"'yes'", true},  {"\"YES\"", true},    {"on", true},         {"1", true},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        AppConfig cfg = parse_config_text(roots() + "single_legal_mode: " + text + "\n" +
                                          "contract_types:\n  nda: {items: [{key: a, required: " + text + "}]}\n");
        EXPECT_EQ(cfg.single_legal_mode, expected);
        EXPECT_EQ(cfg.contract_types.at(0).items.at(0).required, expected);
    }
}

TEST_F(ConfigFixture, EmptyListEntriesAreRefusedWithTheKeysMessage) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {roots(false) + "legal_users: [~]\n", "legal_users の要素は文字列で指定してください: (空の要素)"},
        {roots(false) + "legal_users:\n  - houmu\n  -\n", "legal_users の要素は文字列で指定してください: (空の要素)"},
        {roots() + "accepted_extensions: [.pdf, null]\n", "accepted_extensions の要素は文字列で指定してください: (空の要素)"},
        {roots() + "sensitivity_keywords: [M&A, ~]\n", "sensitivity_keywords の要素は文字列で指定してください。"},
        {roots() + "sensitivity_types: [null]\n", "sensitivity_types の要素は文字列で指定してください。"},
        {roots() + "extra_holidays: [2026-12-29, ~]\n", "extra_holidays の要素は文字列で指定してください。"},
    };
    for (const auto& [yaml, message] : cases) {
        SCOPED_TRACE(yaml);
        try {
            parse_config_text(yaml + kTypes);
            ADD_FAILURE() << "accepted";
        } catch (const ConfigValueError& e) {
            EXPECT_EQ(e.what(), message);
        }
    }
    // A quoted "None" is a word like any other.
    EXPECT_EQ(parse_config_text(roots() + "sensitivity_keywords: ['None']\n").sensitivity_keywords,
              (std::vector<std::string>{"None"}));
}

TEST_F(ConfigFixture, ALegalOnlyRootInsideTheGeneralOneIsReported) {
    fs::create_directories(dir / "share" / "general");
    fs::create_directories(dir / "elsewhere");
    fs::create_directory_symlink(dir / "share" / "general", dir / "link_to_general");
    const std::string g = paths::to_utf8(dir / "share" / "general");
    struct C {
        const char* name;
        std::string general, legal;
        bool reported;
    };
    const std::vector<C> cases = {
        {"same", g, g, true},
        {"inside", g, g + "/legal", true},
        {"deeper, not yet made", g, g + "/a/b", true},
        {"through a link", g, paths::to_utf8(dir / "link_to_general" / "legal"), true},
        {"spelled with dots", g, g + "/../general/./x", true},
        {"sibling", g, paths::to_utf8(dir / "share" / "legal"), false},
        {"name that only begins alike", g, g + "_legal", false},
        {"general inside legal", g + "/inner", g, false},
        {"separate", g, paths::to_utf8(dir / "elsewhere"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AppConfig cfg;
        cfg.storage_root_general = c.general;
        cfg.storage_root_legal_only = c.legal;
        auto lines = storage_root_warnings(cfg);
        ASSERT_EQ(lines.size(), c.reported ? 1u : 0u);
        if (c.reported) {
            EXPECT_EQ(lines[0], "storage_root_legal_only (" + c.legal + ") が storage_root_general (" + c.general +
                                    ") と同じか、その中にあります。機密案件が一般の共有フォルダから読めてしまいます。");
        }
    }
}

TEST_F(ConfigFixture, ConfigErrorTextHasHeadingOnce) {
    ConfigError e({"a", "b"});
    EXPECT_STREQ(e.what(), "設定エラー:\n  - a\n  - b");
}

TEST_F(ConfigFixture, BadValuesFailTheLoad) {
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"number that does not convert", roots() + kTypes + "sla_business_days: abc\n"},
        {"real that does not convert", roots() + kTypes + "retry_base_wait_sec: fast\n"},
        {"numeric legal user", roots(false) + kTypes + "legal_users: [houmu, 123]\n"},
        {"nested list in extensions", roots() + kTypes + "accepted_extensions: [[.pdf]]\n"},
        {"scalar instead of list", roots(false) + kTypes + "legal_users: houmu\n"},
        {"contract types as a list", roots() + "contract_types: [nda]\n"},
    };
    for (const auto& [name, yaml] : cases) {
        SCOPED_TRACE(name);
        EXPECT_THROW(parse_config_text(yaml), ConfigValueError);
    }
    EXPECT_THROW(parse_config_text("a: [unclosed\n"), YAML::Exception);
}

TEST_F(ConfigFixture, NumbersConvertLikeIntegers) {
    AppConfig cfg = parse_config_text(roots() + kTypes + "sla_business_days: '7'\nmax_file_size_mb: 10.9\nretry_base_wait_sec: 0\n");
    EXPECT_EQ(cfg.sla_business_days, 7);
    EXPECT_EQ(cfg.max_file_size_mb, 10);
    EXPECT_DOUBLE_EQ(cfg.retry_base_wait_sec, 0.0);
}

TEST_F(ConfigFixture, LoadCreatesRootsCachesAndReloads) {
    fs::path file = dir / "conf.yaml";
    talvern::testing::write_file(file, roots() + kTypes);
    ConfigPtr first = load_config(paths::to_utf8(file));
    EXPECT_TRUE(fs::is_directory(dir / "g"));
    EXPECT_TRUE(fs::is_directory(dir / "l"));
    EXPECT_EQ(load_config(paths::to_utf8(file)), first);  // cached
    talvern::testing::write_file(file, roots() + kTypes + "request_id_prefix: ZZ\n");
    EXPECT_EQ(load_config(paths::to_utf8(file))->request_id_prefix, "KQ");
    ConfigPtr second = load_config(paths::to_utf8(file), true);
    EXPECT_EQ(second->request_id_prefix, "ZZ");
    EXPECT_EQ(first->request_id_prefix, "KQ");  // holders of the old record keep it
}

TEST_F(ConfigFixture, FailedLoadCachesNothingAndCreatesNoRoot) {
    fs::path file = dir / "conf.yaml";
    talvern::testing::write_file(file, roots() + "contract_types: {}\n");
    EXPECT_THROW(load_config(paths::to_utf8(file)), ConfigError);
    EXPECT_FALSE(fs::exists(dir / "g"));
    // The next load reads the file again (nothing of the failed one was kept)
    // and its record is the one cached from then on.
    talvern::testing::write_file(file, roots() + kTypes + "request_id_prefix: YY\n");
    ConfigPtr loaded;
    EXPECT_NO_THROW(loaded = load_config(paths::to_utf8(file)));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->request_id_prefix, "YY");
    EXPECT_EQ(loaded->contract_types.size(), 1u);
    EXPECT_TRUE(fs::is_directory(dir / "g"));
    EXPECT_TRUE(fs::is_directory(dir / "l"));
    EXPECT_EQ(load_config(paths::to_utf8(file)), loaded);
}

TEST_F(ConfigFixture, MissingFileMeansDefaultsAndFailsValidation) {
    try {
        load_config(paths::to_utf8((dir / "nope.yaml")));
        FAIL() << "expected ConfigError";
    } catch (const ConfigError& e) {
        EXPECT_EQ(e.problems().size(), 4u);
    }
}

TEST_F(ConfigFixture, UnreachableRootFailsAfterValidation) {
    fs::path blocker = dir / "file";
    talvern::testing::write_file(blocker, "x");
    fs::path file = dir / "conf.yaml";
    talvern::testing::write_file(file, "storage_root_general: \"" + paths::to_utf8((blocker / "sub")) +
                                           "\"\nstorage_root_legal_only: \"" + paths::to_utf8((dir / "l")) +
                                           "\"\nlegal_users: [a]\n" + kTypes);
    EXPECT_THROW(load_config(paths::to_utf8(file)), fs::filesystem_error);
}

TEST_F(ConfigFixture, SearchFindsFileInProgramFolder) {
    talvern::testing::write_file(dir / "prog" / CONFIG_FILE_NAME, roots() + kTypes + "request_id_prefix: PG\n");
    fs::path old = fs::current_path();
    fs::current_path(dir.path());
    ConfigPtr cfg = load_config();
    fs::current_path(old);
    EXPECT_EQ(cfg->request_id_prefix, "PG");
}

}  // namespace
