/*
 * Tests the placeholder filler and the string catalogue. fill replaces each {name} in a template
 * with the value given for that name and inserts values literally, without scanning them again.
 * The catalogue can be walked whole through entries or searched by name through find. The tests
 * fix behaviour other code relies on: unknown or malformed braces stay as written, every entry
 * appears once with non-empty text, and some entries must match exact bytes.
 */
#include "core/foundation/strings.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace talvern;

namespace {

TEST(Fill, ReplacesEveryNamedPlaceholder) {
    // Both placeholders in one template are filled from the same list, whatever order the pairs
    // are given in.
    EXPECT_EQ(fill(S::NEW_MSG_SIZE_OVER, {{"max_mb", "50"}, {"name", "見積書.pdf"}}),
              "ファイルサイズが上限 (50MB) を超えています: 見積書.pdf");
    EXPECT_EQ(fill(S::STATUS_CHANGE_NOT_ALLOWED, {{"old", "受付"}, {"new", "完了"}}),
              "「受付」から「完了」への遷移は許可されていません。");
}

TEST(Fill, EdgeCases) {
    struct Case {
        const char* tmpl;
        std::string expected;
    };
    // Every case is filled with only x set, so {y} shows what happens to a name that has no value.
    const Case cases[] = {
        // A name given no value stays as written, braces included.
        {"a {x} b {y}", "a 1 b {y}"},
        // The same placeholder twice is filled twice.
        {"{x}{x}", "11"},
        // An unclosed brace is plain text.
        {"100{ and {x}", "100{ and 1"},
        // Empty braces are not a placeholder.
        {"{}", "{}"},
        {"", ""},
    };
    // Streaming the template after the check makes a failing case name itself in the test output.
    for (const auto& c : cases) EXPECT_EQ(fill(c.tmpl, {{"x", "1"}}), c.expected) << c.tmpl;
}

TEST(Fill, ValuesAreNotScannedAgain) {
    // A value that itself looks like a placeholder is inserted literally.
    EXPECT_EQ(fill("{detail}", {{"detail", "{detail}"}, {"x", "no"}}), "{detail}");
    // The x pair changes the output only if inserted text is scanned again; the expected text
    // keeps {x}, so it is not.
    EXPECT_EQ(fill(S::ERR_CONFIG, {{"detail", "  - {x}"}, {"x", "no"}}), "設定エラー:\n  - {x}");
}

TEST(Catalogue, HasEveryEntryOnceWithAText) {
    const auto& all = S::entries();
    // The count is exact, so adding or removing a catalogue entry means updating this number.
    EXPECT_EQ(all.size(), 161u);
    std::set<std::string> names;
    for (const auto& e : all) {
        // set::insert reports false in .second when the name is already present, which flags a
        // duplicate entry.
        EXPECT_TRUE(names.insert(e.name).second) << "twice: " << e.name;
        // The ASSERT stops this test before EXPECT_STRNE could read a null pointer.
        ASSERT_NE(e.value, nullptr);
        EXPECT_STRNE(e.value, "") << e.name;
    }
    // EXPECT_STREQ compares the text, not the pointers, so find only has to return equal contents.
    EXPECT_STREQ(S::find("DISCLAIMER_BTN_OPEN_SITE"), S::DISCLAIMER_BTN_OPEN_SITE);
    // An unknown name gives nullptr, not an empty string.
    EXPECT_EQ(S::find("NO_SUCH_ENTRY"), nullptr);
}

TEST(Catalogue, ValuesOtherPartsRelyOnByteForByte) {
    struct Case {
        const char* name;
        const char* bytes;
    };
    const Case cases[] = {
        // en dash U+2013 in the window title
        {"APP_TITLE", "\xE6\xB3\x95\xE5\x8B\x99\xE4\xBE\x9D\xE9\xA0\xBC\xE5\x8F\x97\xE4\xBB\x98 \xE2\x80\x93 Mirevo"},
        // em dash U+2014 for an empty value
        {"LABEL_NONE", "\xE2\x80\x94"},
        {"ERR_CONFIG", "\xE8\xA8\xAD\xE5\xAE\x9A\xE3\x82\xA8\xE3\x83\xA9\xE3\x83\xBC:\n{detail}"},
        {"TOP_LABEL_OVERDUE", "\xE2\x9A\xA0 \xE6\x9C\x9F\xE9\x99\x90\xE8\xB6\x85\xE9\x81\x8E"},
        {"SAVING_TITLE", "\xE5\x87\xA6\xE7\x90\x86\xE4\xB8\xAD\xE2\x80\xA6"},
        {"INTEGRITY_WARN_MSG", "00_Request フォルダ内のファイルに変更が検出されました。\n\n{details}\n\nこの情報は監査ログに記録されます。"},
        {"STATUS_CHANGE_RECEIVED_TO_COMPLETED",
         "受付状態から直接「完了」に変更しようとしています。\nレビューを経ずに完了とする理由をコメント欄に記載してください。\n\n本当に完了にしますか？"},
        {"SENSITIVE_SUGGEST_MSG",
         "入力内容に機微案件の可能性があるキーワードまたは類型が検出されました。\n\n機微案件として登録すると、法務専用フォルダに保管され\n法務ユーザー以外からは案件が見えなくなります。\n\n機微案件として登録しますか？"},
        {"TOP_BTN_NEW", "＋ 新規依頼"},
        {"MENU_DISCLAIMER", "免責事項"},
        {"DISCLAIMER_TITLE", "免責事項"},
    };
    for (const auto& c : cases) {
        const char* v = S::find(c.name);
        ASSERT_NE(v, nullptr) << c.name;
        // Comparing as std::string checks every byte, including newlines and punctuation written
        // as escapes.
        EXPECT_EQ(std::string(v), std::string(c.bytes)) << c.name;
    }
}

TEST(Catalogue, DisclaimerHasHeadingAndFiveClausesInOrder) {
    const std::string text = S::DISCLAIMER_TEXT;
    // rfind with a start position of 0 returns 0 only when the text begins with the given prefix.
    EXPECT_EQ(text.rfind("【ご利用にあたって】\n本ソフトウェアは Mirevo です。", 0), 0u);
    size_t pos = 0;
    for (const char* heading : {"\n\n1. 利用者の責任\n", "\n\n2. 正確性・完全性の不保証\n", "\n\n3. 損害の免責\n",
                                "\n\n4. 秘密情報・個人情報の取扱い\n", "\n\n5. 専門家への相談\n"}) {
        // Each search starts just after the previous heading's start, so the five headings must
        // appear in this order.
        size_t at = text.find(heading, pos);
        ASSERT_NE(at, std::string::npos) << heading;
        pos = at + 1;
    }
    // The website entry takes its address from a url placeholder.
    EXPECT_EQ(fill(S::DISCLAIMER_WEBSITE, {{"url", "https://example.jp/"}}), "Web サイト: https://example.jp/");
}

}  // namespace
