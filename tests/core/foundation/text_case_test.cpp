// Lower case for every letter, and the values the program lower-cases with
// it: legal users and extensions of the configuration, the account name.
#include "core/access/auth_service.h"
#include "core/foundation/config.h"
#include "core/foundation/text_case.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

using namespace talvern;

namespace {

TEST(TextCase, EveryLetterIsLowered) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"Tanaka", "tanaka"},
        {"Ｔａｎａｋａ", "ｔａｎａｋａ"},    // full-width Latin
        {"ＴＡＮＡＫＡ", "ｔａｎａｋａ"},
        {"ÉMILE Ærø", "émile ærø"},        // Latin-1
        {"ŁUKASZ ĲSSEL", "łukasz ĳssel"},  // Latin Extended-A, every other code point
        {"İstanbul", "istanbul"},          // simple mapping: one character
        {"ΣΩΚΡΆΤΗΣ Москва", "σωκράτησ москва"},
        {"Ⅻ Ⓐ", "ⅻ ⓐ"},                      // letter-like symbols with a lower case
        {"田中 ×÷ ß ｶﾀｶﾅ 1234", "田中 ×÷ ß ｶﾀｶﾅ 1234"},  // nothing to lower
        {"A\xff" "B\xe3\x81", "a\xff" "b\xe3\x81"},       // broken UTF-8 passes through
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(to_lower(std::string(c.in)), c.out);
    }
}

// The configuration's legal users and extensions and the account name are
// lowered alike, so a full-width or accented name finds itself.
TEST(TextCase, LegalUsersExtensionsAndAccountNamesLowerEveryLetter) {
    talvern::testing::TempDir dir;
    std::string yaml = talvern::testing::valid_config_yaml(dir.path());
    yaml = yaml.substr(0, yaml.find("legal_users:")) + "legal_users: [Ｔａｎａｋａ, Émile]\n" +
           yaml.substr(yaml.find('\n', yaml.find("legal_users:")) + 1);
    yaml += "accepted_extensions: [.DOCX, .ＰＤＦ]\n";
    AppConfig cfg = parse_config_text(yaml);
    EXPECT_EQ(cfg.legal_users, (std::vector<std::string>{"ｔａｎａｋａ", "émile"}));
    EXPECT_EQ(cfg.accepted_extensions, (std::vector<std::string>{".docx", ".ｐｄｆ"}));
    EXPECT_EQ(normalize_account_name(" CORP\\ＴＡＮＡＫＡ "), "ｔａｎａｋａ");
    EXPECT_TRUE(is_legal_user(cfg, std::string("CORP\\ＴａＮａＫａ")));
    EXPECT_TRUE(is_legal_user(cfg, std::string("ÉMILE")));
    EXPECT_FALSE(is_legal_user(cfg, std::string("tanaka")));  // half-width is another name
}

}  // namespace
